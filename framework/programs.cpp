// Factory programs: read-only presets that write plain values into the store.
#include <utility>

#include "framework/plugin.h"

namespace zrn {

namespace {
// The one program a host sees while the table is empty.
constexpr const char* kDefaultProgramName = "Default";
}  // namespace

void Plugin::addProgram(std::string name, std::vector<float> values) {
    programs.push_back(Program{std::move(name), std::move(values)});
}

void Plugin::setProgram(std::int32_t index) {
    if (index < 0 || static_cast<std::size_t>(index) >= programs.size()) return;
    const StateWrite marked(*this);
    currentProgram = index;
    const std::vector<float>& values = programs[static_cast<std::size_t>(index)].values;
    const std::size_t count = values.size() < parameters.size() ? values.size() : parameters.size();
    for (std::size_t i = 0; i < count; ++i) setPlainValue(static_cast<std::int32_t>(i), values[i]);
    // Published after every cell, so the reset it asks for sees the whole program.
    stateChanged.store(true, std::memory_order_release);
}

const char* Plugin::currentProgramName() const {
    if (programs.empty()) return kDefaultProgramName;
    return currentProgram >= 0 && static_cast<std::size_t>(currentProgram) < programs.size()
               ? programs[static_cast<std::size_t>(currentProgram)].name.c_str()
               : "";
}

const char* Plugin::programName(std::int32_t index) const {
    if (programs.empty()) return index == 0 ? kDefaultProgramName : nullptr;
    if (index < 0 || static_cast<std::size_t>(index) >= programs.size()) return nullptr;
    return programs[static_cast<std::size_t>(index)].name.c_str();
}

}  // namespace zrn
