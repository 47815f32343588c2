/*
 * Keeps the live hosts as a stack linked through previous_, because the callback gets no pointer
 * to a host of its own and so serves the newest one. Hosts must be destroyed in reverse order of
 * creation, or newestHost is left pointing at the wrong one.
 */
#include "support/recording_host.h"

#include <algorithm>

namespace testing_host {

namespace {
RecordingHost* newestHost = nullptr;
}

RecordingHost::RecordingHost() : previous_(newestHost) { newestHost = this; }
RecordingHost::~RecordingHost() { newestHost = previous_; }

audioMasterCallback RecordingHost::callback() { return &RecordingHost::dispatch; }

int RecordingHost::countOf(VstInt32 opcode) const {
    return static_cast<int>(std::count_if(calls.begin(), calls.end(),
                                          [&](const HostCall& c) { return c.opcode == opcode; }));
}

VstIntPtr RecordingHost::dispatch(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                                  void* ptr, float opt) {
    RecordingHost* host = newestHost;
    if (host == nullptr) return 0;
    // Recorded before the handler runs, so requests it answers are counted too.
    host->calls.push_back({effect == nullptr, opcode, index, value, ptr == nullptr, opt});
    VstIntPtr answer = 0;
    if (host->handler && host->handler(effect, opcode, index, value, ptr, opt, answer)) return answer;
    switch (opcode) {
        case audioMasterVersion:
            return host->versionAnswer;
        case audioMasterGetTime:
            return reinterpret_cast<VstIntPtr>(host->timeInfo);
        default:
            return 0;
    }
}

}  // namespace testing_host
