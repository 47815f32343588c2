// Which plug-in format a command line names: LV2 by a bundle folder (ending
// in .lv2, or holding manifest.ttl) or a plug-in URI; anything else is a
// VST library path.
#pragma once

#include <string>

namespace hosttool {

bool isLv2Bundle(const std::string& target);
bool isLv2Target(const std::string& target);

}  // namespace hosttool
