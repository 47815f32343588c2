// The frame loop keeps the state that every frame changes in locals, so that
// it stays in registers instead of being reloaded after every store through a
// channel or ring pointer. Anything that reads the members (logging, the rare
// state changes of capture, cue and release) is preceded by storeRunning and
// followed by loadRunning, and the block ends with storeRunning.
#pragma once

#include <cstdint>

#include "engine/block.h"
#include "engine/grain_render.h"

struct Morrowvane::Running {
    std::int64_t frame;
    std::int64_t lastSignal;
    std::int64_t takeStart;
    std::int64_t retainedStart;
    std::int64_t nextStatusFrame;
    std::int32_t historyWriteIndex;
    std::int32_t loopFrames;
    std::int32_t retainedFrames;
    CueState cueState;
    bool useResizeFallback;
    float inputPeak;
    float envelope;
    float noiseFloor;
    float wetMix;
    float loopGain;
    double beatPhase;
    double loopPhase;
    double gatePhase;
    StereoFrame lastLoopOut;
    grains::TakeFrames take;  // where the retained take lies; follows retainedStart
};

struct Morrowvane::FrameConstants {
    std::int32_t ringLength;
    StereoFrame* history;
    StereoFrame* preserve;
    bool armed;
    float envelopeDecay;
    float floorCoefficient;
    float smoothing;
    float releaseStep;
    StereoFrame resizeFallback;
    double liveStartAfter;  // the live path reads the history only past this frame
    // The channels, resolved once: a missing input steps nowhere.
    const float* inLeft;
    const float* inRight;
    std::int32_t leftStep;
    std::int32_t rightStep;
    float* outLeft;   // null: not written
    float* outRight;  // null: not written
    std::int32_t numFrames;
    std::int64_t statusInterval;  // frames between "status" events
};

inline Morrowvane::Running Morrowvane::loadRunning(const Block& block) const {
    const std::int32_t ringLength = ringFrames();
    return Running{frame,
                   lastSignal,
                   takeStart,
                   retainedStart,
                   nextStatusFrame,
                   historyWriteIndex,
                   loopFrames,
                   retainedFrames,
                   cueState,
                   useResizeFallback,
                   inputPeak,
                   envelope,
                   noiseFloor,
                   wetMix,
                   loopGain,
                   beatPhase,
                   loopPhase,
                   block.gatePhase,
                   lastLoopOut,
                   grains::TakeFrames(historyRing.data(), preserveRing.data(), ringLength, frame, retainedStart)};
}

inline void Morrowvane::storeRunning(const Running& r, Block& block) {
    frame = r.frame;
    lastSignal = r.lastSignal;
    takeStart = r.takeStart;
    retainedStart = r.retainedStart;
    nextStatusFrame = r.nextStatusFrame;
    historyWriteIndex = r.historyWriteIndex;
    loopFrames = r.loopFrames;
    retainedFrames = r.retainedFrames;
    cueState = r.cueState;
    useResizeFallback = r.useResizeFallback;
    inputPeak = r.inputPeak;
    envelope = r.envelope;
    noiseFloor = r.noiseFloor;
    wetMix = r.wetMix;
    loopGain = r.loopGain;
    beatPhase = r.beatPhase;
    loopPhase = r.loopPhase;
    block.gatePhase = r.gatePhase;
    lastLoopOut = r.lastLoopOut;
}
