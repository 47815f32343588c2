// Real-time regions as the stand-ins of forbidden_calls.cpp see them, per thread.
#pragma once

extern "C" {
// From the RealtimeSanitizer runtime: switches its checks off for good.
void __rtsan_off();
}

namespace realtime {

void enterRegion();
void exitRegion();
bool inRegion();

}  // namespace realtime
