// The URI map the LV2 fuzz targets offer the plug-in, as a host keeps one: the
// same id for the same URI for the whole run, from 1 up. One thread only.
#pragma once

#include <map>
#include <string>

#include <lv2/urid/urid.h>

namespace fuzz {

inline LV2_URID_Map& lv2UriMap() {
    static std::map<std::string, LV2_URID> ids;
    static LV2_URID_Map map{nullptr, [](LV2_URID_Map_Handle, const char* uri) -> LV2_URID {
                                const auto found = ids.find(uri);
                                if (found != ids.end()) return found->second;
                                const auto id = static_cast<LV2_URID>(ids.size() + 1);
                                ids.emplace(uri, id);
                                return id;
                            }};
    return map;
}

}  // namespace fuzz
