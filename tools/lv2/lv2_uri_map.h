// urid:map and urid:unmap over one table. The ids live as long as the table:
// an instance keeps the numbers it was given. A plug-in may map from any of
// its threads.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <lv2/urid/urid.h>

namespace hosttool {

class Lv2UriMap {
public:
    LV2_URID operator()(const char* uri) { return map(this, uri); }
    LV2_URID_Map* mapFeature() { return &map_; }
    LV2_URID_Unmap* unmapFeature() { return &unmap_; }

private:
    static LV2_URID map(LV2_URID_Map_Handle handle, const char* uri) {
        auto* self = static_cast<Lv2UriMap*>(handle);
        const std::lock_guard<std::mutex> held(self->lock_);
        auto& ids = self->ids_;
        const auto found = ids.find(uri);
        if (found != ids.end()) return found->second;
        const auto id = static_cast<LV2_URID>(ids.size() + 1);
        const auto placed = ids.emplace(uri, id).first;
        self->uris_.push_back(&placed->first);
        return id;
    }
    static const char* unmap(LV2_URID_Unmap_Handle handle, LV2_URID id) {
        auto* self = static_cast<Lv2UriMap*>(handle);
        const std::lock_guard<std::mutex> held(self->lock_);
        return id >= 1 && id <= self->uris_.size() ? self->uris_[id - 1]->c_str() : nullptr;
    }

    std::mutex lock_;
    std::map<std::string, LV2_URID> ids_;
    std::vector<const std::string*> uris_;  // by id - 1; a map's keys stay where they are
    LV2_URID_Map map_{this, &Lv2UriMap::map};
    LV2_URID_Unmap unmap_{this, &Lv2UriMap::unmap};
};

}  // namespace hosttool
