// What the effect is doing, as a player reads it: taken between blocks from
// the state the engine already keeps, and never written back. A host with no
// log reader shows it (the LV2 build's output ports).
#pragma once

#include <cstdint>
#include <iterator>

#include "engine/morrowvane.h"

namespace morrowvane {

// One value for both machines, the cue's states where a player must act on
// them. The numbers are what hosts show and record: never renumbered.
enum class Activity : std::uint32_t {
    Listening = 0,     // nothing armed, no loop: takes are still found in the input
    TakeSounding = 1,  // as Listening while a take sounds; 0.18 s of silence ends it
    ArmedWaiting = 2,  // "Time" armed with nothing heard: the next take is captured when it ends
    ArmedTake = 3,     // armed, and the take sounding now is captured when it ends
    LoopPlaying = 4,
    LoopFading = 5,    // "Time" back on "Release": the loop fades out over 12 ms
    CueMenu = 6,       // "Grab Division" on "Full" while looping: the next division chosen is the cue's length
    CueWaiting = 7,    // the cue's length chosen: the next take's onset starts recording it
    CueRecording = 8,  // until the cue's length has been recorded
    CueReady = 9,      // the next arm loads it in place of the loop
};

inline constexpr const char* kActivityLabels[] = {
    "Listening",          "Take in progress", "Armed, waiting for audio", "Armed, take in progress",
    "Loop playing",       "Loop fading out",  "Cue: choose its length",   "Cue waiting for audio",
    "Cue recording",      "Cue ready",
};
inline constexpr std::int32_t kActivityCount = static_cast<std::int32_t>(std::size(kActivityLabels));
static_assert(static_cast<std::int32_t>(Activity::CueReady) == kActivityCount - 1);

struct EngineStatus {
    Activity activity = Activity::Listening;
    double takeSeconds = 0.0;   // the retained take; 0 = none
    double loopSeconds = 0.0;   // the playing loop; 0 = none
    double loopPosition = 0.0;  // [0, 1) of the loop's cycle; 0 without a loop
    float inputLevel = 0.0f;    // the take detector's envelope: the input's peak, falling over 8 ms
};

inline Activity activityOf(const FrameState& s, double sampleRate) {
    const CaptureMachine& cm = s.capture;
    const TakeDetector& d = s.detector;
    const bool takePresent = d.takeStart >= 0 && d.lastSignal >= d.takeStart;
    if (cm.capturing()) return takePresent ? Activity::ArmedTake : Activity::ArmedWaiting;
    if (!cm.armed && s.loop.playing()) return Activity::LoopFading;
    // A cue goes on recording after a release, for the next arm.
    if (cm.armed && cm.cueMenuOpen) return Activity::CueMenu;
    switch (cm.cueState) {
        case CueState::Waiting: return Activity::CueWaiting;
        case CueState::Recording: return Activity::CueRecording;
        case CueState::Ready: return Activity::CueReady;
        case CueState::Idle: break;
    }
    if (s.loop.playing()) return Activity::LoopPlaying;
    const auto minGapFrames = static_cast<std::int32_t>(0.18 * sampleRate);
    return d.gapOpen(s.history.frame, minGapFrames) ? Activity::Listening : Activity::TakeSounding;
}

inline EngineStatus statusOf(const Morrowvane& engine) {
    const FrameState& s = engine.state;
    const double rate = engine.preparedSampleRate;
    EngineStatus status;
    status.activity = activityOf(s, rate);
    status.takeSeconds = s.capture.take.retainedFrames / rate;
    status.loopSeconds = s.loop.loopFrames / rate;
    status.loopPosition = s.loop.playing() ? s.loop.loopPhase : 0.0;
    status.inputLevel = s.detector.envelope;
    return status;
}

}  // namespace morrowvane
