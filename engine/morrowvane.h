// The Morrowvane effect: a 128-second input history, take detection and
// capture, a granular loop in tempo with the host, a gate and an automatic
// crossfade back to the dry input.
//
// A captured take is never copied: it stays where it lies in historyRing, and
// only those of its frames that the history is about to overwrite are saved,
// at the same slot, into preserveRing.
#pragma once

#include <cstdint>
#include <vector>

#include "diagnostics/debug_log.h"
#include "engine/choices.h"
#include "engine/cue_state.h"
#include "engine/grain_engine.h"
#include "engine/stereo_frame.h"
#include "framework/plugin.h"

class Morrowvane final : public zrn::Plugin {
public:
    Morrowvane();
    ~Morrowvane() override;

    void prepare(std::int32_t maxBlockSize, double sampleRate) override;
    void reset() override;
    void process(ProcessContext& context) override;

    // Frees both rings' memory; an engine without rings does nothing per block.
    void releaseRings();

    // One output frame of a grain table: live grains read the history, take
    // grains the retained take.
    StereoFrame renderGrains(GrainVoiceTable& table, bool fromTake, std::int32_t ringLength,
                             std::int32_t grainLength, double increment, double startPosition,
                             float fallbackLeft, float fallbackRight);

    std::int32_t ringFrames() const { return static_cast<std::int32_t>(historyRing.size()); }

    GrainVoiceTable liveGrains;
    GrainVoiceTable takeGrains;
    CueState cueState = CueState::Idle;
    bool cueMenuOpen = false;       // grab knob turned to "Full" while a loop plays
    std::int64_t cueDeadline = 0;   // frame at which the chosen cue division applies; 0 = none
    std::int64_t cueStart = 0;      // onset frame of the cue recording
    std::int32_t cueFrames = 0;     // length the cue records
    std::int32_t regrabFrames = 0;  // loop length kept for a later re-arm
    DebugLog debugLog;
    std::int64_t nextStatusFrame = 0;
    std::int32_t loggedTimeIndex = -1;
    std::int32_t loggedGrabIndex = -1;
    bool loggedPlaying = false;
    bool resetPending = true;
    float inputPeak = 0.0f;  // largest input magnitude since the last "status"
    float envelope = 0.0f;   // peak-hold follower of the input magnitude
    float noiseFloor = 0.0f;  // slow follower of the quiet envelope
    float envelopeDecay = 0.0f;
    float floorCoefficient = 0.0f;
    float releaseStep = 0.0f;
    std::vector<StereoFrame> historyRing;
    std::vector<StereoFrame> preserveRing;
    float grainWindow[kGrainWindowSize] = {};
    std::int64_t frame = 0;          // frames written to the history since the last reset
    std::int64_t retainedStart = 0;  // first frame of the retained take
    std::int64_t lastSignal = -1;    // last frame above the threshold; -1 = none yet
    std::int64_t armFrame = 0;       // -1 = wait for the take to end before capturing
    std::int64_t takeStart = -1;     // onset of the current take; -1 = none yet
    std::int32_t historyWriteIndex = 0;  // always frame mod ringFrames()
    std::int32_t loopFrames = 0;         // 0 = the loop path is silent
    std::int32_t retainedFrames = 0;     // 0 = no take retained
    std::int32_t lastTimeIndex = morrowvane::labelIndex(morrowvane::kTimeChoices, "1 bar");     // last "Time" division other than "Release"
    std::int32_t loopGrabIndex = morrowvane::kGrabFull;     // grab index the loop length was last derived from
    bool armed = false;
    double preparedSampleRate = 44100.0;
    double loopPhase = 0.0;  // [0, 1) of the loop
    double beatPhase = 0.0;  // [0, 4) quarter notes
    float wetMix = 0.0f;     // smoothed crossfade from dry input to processed signal
    float loopGain = 0.0f;   // fade of the loop over the live path
    float smoothing = 0.0f;
    StereoFrame lastLoopOut;
    StereoFrame resizeFallback;
    bool useResizeFallback = false;

    // Values derived at the start of a block (engine/block.h).
    struct Block;
    // The state every frame changes, held in locals through a block (engine/running.h).
    struct Running;
    // What the frame stages read that stays fixed through a block (engine/running.h).
    struct FrameConstants;

private:
    Block beginBlock(const ProcessContext& context);
    void logBlockEvents(const Block& block, const ProcessContext& context);
    void applyControls(const Block& block, std::int32_t previousGrab);
    void restartLoop(const Block& block);
    void runFrames(const ProcessContext& context, Block& block);
    template <bool Live, bool Gate>
    void frameLoop(Block& block, const FrameConstants& constants);
    Running loadRunning(const Block& block) const;
    void storeRunning(const Running& running, Block& block);
    bool detectFrame(Running& running, Block& block, const FrameConstants& constants, float left,
                     float right);
    template <bool Live, bool Gate>
    StereoFrame outputFrame(Running& running, Block& block, const FrameConstants& constants, float left,
                            float right, float dryLeft, float dryRight);
    void startTake(const Block& block);
    void capture(const Block& block, bool loud);
    void advanceCue(const Block& block);
    void endRelease(const Block& block);
    void log(const char* event, const Block& block);
};
