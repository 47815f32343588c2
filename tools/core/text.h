// Small text helpers the tool's parts share.
#pragma once

#include <string>

namespace hosttool {

// In lower case (ASCII letters only: names, extensions and units).
std::string lowered(std::string text);
bool equalIgnoringCase(const std::string& a, const std::string& b);
// Without spaces and tabs at either end.
std::string trimmed(const std::string& text);
bool endsWith(const std::string& text, const std::string& suffix);

}  // namespace hosttool
