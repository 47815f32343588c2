// The capture and cue machine, transition by transition: from a state, one
// input, to the state it leaves, the events it reports (with what the log
// records of each) and what it has the loop player do. The scenarios in
// capture_test.cpp drive the same transitions through the engine with audio.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <vector>

#include "engine/capture_machine.h"

// Found by argument-dependent lookup, so in the types' namespace.
namespace morrowvane {

// GoogleTest calls this when a comparison of two machines fails; without it the message would be a
// dump of raw bytes. The take prints as start+length, so the looping fixture below shows "armed 1,
// armFrame 5000, take 100+4900". The cue state prints as its number, through the cast. A field
// added to the machine needs a place here too, or two machines that differ only in it print alike.
static void PrintTo(const CaptureMachine& m, std::ostream* os) {
    *os << "{armed " << m.armed << ", armFrame " << m.armFrame << ", take " << m.take.retainedStart << "+"
        << m.take.retainedFrames << ", cue " << static_cast<int>(m.cueState) << " menu " << m.cueMenuOpen
        << " deadline " << m.cueDeadline << " start " << m.cueStart << " frames " << m.cueFrames << ", regrab "
        << m.regrabFrames << ", loopGrabIndex " << m.loopGrabIndex << "}";
}

// Prints the name the log uses, then the values recorded with the event, so a failed row reads
// like "captured {armed 1, retained 9000, loop 1000}".
static void PrintTo(const CaptureEvent& e, std::ostream* os) {
    *os << e.name() << " {armed " << e.armed << ", retained " << e.retainedFrames << ", loop " << e.loopFrames << "}";
}

static void PrintTo(const LoopAction& a, std::ostream* os) {
    // The action's kind is itself the index, so these strings must stand in the order of the
    // enumerators' values, and a new kind needs an entry here before it can be printed.
    static const char* const kinds[] = {"none", "start", "resize", "stop"};
    *os << kinds[a.kind] << " " << a.frames;
}

}  // namespace morrowvane

using namespace morrowvane;

namespace {

using E = CaptureEvent;
using Change = std::function<void(CaptureMachine&)>;
using Input = std::function<CaptureOutcome(CaptureMachine&)>;

// At 1000 Hz and 120 bpm: "1/2" grabs 1000 frames, "1 bar" 2000.
constexpr std::int32_t kTimeRelease = 0, kTimeBar = 5;
// The index and the frame count it asks for reach the machine as separate arguments, and the
// machine is not asked to derive one from the other. "Full" goes with a request of 0 frames, which
// means the whole take: a captured take of 9000 frames then loops all 9000.
constexpr std::int32_t kGrabEighth = 3, kGrabQuarter = 4, kGrabHalf = 5, kGrabBar = 6, kGrab16Bars = 10,
                       kGrabFull = 11;
// It differs from the arm frame 5000 in the fixtures, so a row can tell a fresh arm, which moves
// armFrame to 10000, from a regrab, which leaves it at 5000.
constexpr std::int64_t kFrame = 10000;  // where the controls run
// Filled by position, and the capture rows sit on both sides of each value. Last loud 180 frames
// ago, an already heard take still ends at the current frame; at 181 it ends just after that loud
// frame. A take awaited since arming is captured once more than 500 frames have passed since its
// last loud one: 20736 - 20236 = 500 still waits, 20737 captures. 128000 is the longest take kept
// and also the age a ready cue may reach.
constexpr TakeLimits kLimits{180, 500, 128000};

// Takes the machine by value, so the shared constant fixtures are never altered. It serves twice:
// to derive a starting state from a fixture, and in the test to derive the expected state from the
// starting one.
CaptureMachine with(CaptureMachine m, const Change& change) {
    change(m);
    return m;
}

// Nothing armed, nothing kept.
const CaptureMachine kFree{};
// Armed after a take was heard: it is captured at once.
const CaptureMachine kCapturingHeard{.armed = true, .armFrame = kFrame, .take = {}};
// Armed before any take: the next one is captured once it has ended.
const CaptureMachine kCapturingWaiting{.armed = true, .armFrame = -1, .take = {}};
// Looping the first 1000 frames ("1/2") of a 4900-frame take from frame 100.
const CaptureMachine kLooping{.armed = true, .armFrame = 5000, .take = {100, 4900}, .loopGrabIndex = kGrabHalf};
// That loop released, fading out.
const CaptureMachine kReleasing{
    .armFrame = 5000, .take = {100, 4900}, .regrabFrames = 1000, .loopGrabIndex = kGrabHalf};

// The same with a cue of 2000 frames: Waiting, or Recording or Ready from frame 9000.
CaptureMachine withCue(CaptureMachine m, CueState state) {
    m.cueState = state;
    // A waiting cue has no start until an onset gives it one. The 9000 fixes the frames the
    // progress rows use: a recording cue of 2000 frames is ready at 11000, and a ready one expires
    // after 9000 + 128000 = 137000.
    m.cueStart = state == CueState::Waiting ? 0 : 9000;
    // Set for a waiting cue as well, because the length is already decided when the menu closes,
    // before any onset arrives.
    m.cueFrames = 2000;
    return m;
}
// Looping with the cue menu open, its deadline (0: no division chosen yet) and
// the grab index last chosen.
CaptureMachine withMenu(std::int64_t deadline, std::int32_t loopGrabIndex) {
    // Starts from the looping fixture, so the machine is armed and holds the 4900-frame take, with
    // no cue under way.
    CaptureMachine m = kLooping;
    m.cueMenuOpen = true;
    // Measured against kFrame, where the controls run: a deadline of 10000 has come and turns the
    // choice into a waiting cue, while 10001 has not. A 0 must not count as a deadline long past,
    // or the menu would close before a division was chosen.
    m.cueDeadline = deadline;
    m.loopGrabIndex = loopGrabIndex;
    return m;
}

// For rows whose input must leave every field as it was. It has to stay above the table: objects
// at namespace scope in one file are initialised in order of definition, and the table copies this
// function while it is built.
const Change unchanged = [](CaptureMachine&) {};

// One block of knob positions. A previousGrab of -1 stands for the first block, where no earlier
// position exists, so "Full" then resizes without opening the cue menu. The heard flag decides
// whether arming takes the current frame or -1, and loopFrames is the length now playing, 0 when
// no loop sounds.
Input controls(std::int32_t time, std::int32_t grab, std::int32_t previousGrab, std::int32_t requested, bool heard,
               std::int32_t loopFrames) {
    // Captures by value because the function is stored in the table and runs long after these
    // parameters have gone; references would dangle. The same holds for the builders below.
    return [=](CaptureMachine& m) {
        // The 350 is the delay from choosing a division in the menu to the cue's deadline: chosen
        // at 10000, the deadline is 10350.
        return m.controls({time, grab, previousGrab, requested, 350}, kFrame, heard, loopFrames);
    };
}
// The frame matters only to a waiting cue, which takes it as its start; an arm not yet captured
// goes back to -1 instead, to wait for the new take to end.
Input onset(std::int64_t frame, std::int32_t loopFrames) {
    return [=](CaptureMachine& m) { return m.onset(frame, loopFrames); };
}
// The braces in the rows give, in order, the current frame, the take's start (-1 before any take),
// its last loud frame and whether it still sounds. Note that the requested frames come before the
// grab index here, the reverse of controls(): both are 32-bit integers, so swapped arguments would
// compile.
Input capture(TakeSoFar now, std::int32_t requested, std::int32_t grab) {
    return [=](CaptureMachine& m) { return m.capture(now, kLimits, requested, grab); };
}
// Of the limits, only the longest take matters to a cue, as the age past which a ready one
// expires. Age is counted from the cue's start, not from when it became ready.
Input advanceCue(std::int64_t frame, std::int32_t loopFrames) {
    return [=](CaptureMachine& m) { return m.advanceCue(frame, kLimits.maxTakeFrames, loopFrames); };
}
// Needs no arguments: the loop has already faded out, so what is left is to stop the player and
// decide whether the take is kept. A pending or ready cue keeps it; without one the retained
// length drops to 0.
Input endRelease() {
    return [](CaptureMachine& m) { return m.endRelease(); };
}

// One row of the table and one test. The input runs on a copy of the starting state, and
// everything it leaves, reports and asks for is compared.
struct Transition {
    const char* name;
    CaptureMachine from;
    Input input;
    // Written as a change and not as a full state, so a row names just the fields that move, and
    // every other field is checked to have kept its value.
    Change to;  // what the input changes of `from`
    // In the order reported, which is part of what is checked: a release must come before the
    // cancel it causes.
    std::vector<CaptureEvent> events;
    LoopAction action;
};

// Keeps GoogleTest from printing a row as raw bytes, which would include pointers and differ from
// run to run.
void PrintTo(const Transition& t, std::ostream* os) { *os << t.name; }

// Each event holds its kind, armed, the retained frames and the loop frames as they stood when it
// was reported, not as the call leaves them. So a release reports armed as true though the machine
// ends disarmed, and "Full" on a playing loop reports the menu with the old 1000 frames and then
// the resize with the new 4900.
const Transition kTransitions[] = {
    // Arm: "Time" turned from "Release" to a division.
    {"ArmBeforeAnyTakeWaitsForAudio", kFree, controls(kTimeBar, kGrabHalf, kGrabHalf, 1000, false, 0),
     [](CaptureMachine& m) { m.armed = true; m.armFrame = -1; },
     {{E::ArmedWaitingForAudio, true, 0, 0}}, {}},
    {"ArmAfterATakeCapturesItAtOnce", kFree, controls(kTimeBar, kGrabHalf, kGrabHalf, 1000, true, 0),
     [](CaptureMachine& m) { m.armed = true; m.armFrame = kFrame; },
     {{E::ArmedWithHistory, true, 0, 0}}, {}},
    {"ArmWithinTheFadeStopsTheLoopAndDropsTheTake", kReleasing,
     controls(kTimeBar, kGrabHalf, kGrabHalf, 1000, true, 1000),
     [](CaptureMachine& m) { m.armed = true; m.armFrame = kFrame; m.take.retainedFrames = 0; },
     {{E::ArmedWithHistory, true, 0, 0}}, {LoopAction::Stop, 0}},
    {"ArmLoadsAReadyCue",
     withCue(kReleasing, CueState::Ready),
     controls(kTimeBar, kGrabBar, kGrabBar, 2000, true, 1000),
     [](CaptureMachine& m) {
         // armFrame is not touched: loading a cue replays recorded material, so it keeps the 5000
         // of the earlier arm.
         m.armed = true;
         // Only the state is reset. cueStart and cueFrames keep 9000 and 2000, and the comparison
         // would fail if the machine cleared them.
         m.cueState = CueState::Idle;
         // The cue's start and length become the take, replacing the released one of 4900 frames.
         m.take = {9000, 2000};
         // The loop now started is the one a later regrab would replay, so its 2000 frames replace
         // the 1000 of the loop fading out.
         m.regrabFrames = 2000;
         m.loopGrabIndex = kGrabBar;
     },
     {{E::CueLoaded, true, 2000, 1000}}, {LoopAction::Start, 2000}},
    {"ArmLoadsAReadyCueAndFullOpensTheMenuOnIt",
     withCue(kReleasing, CueState::Ready),
     controls(kTimeBar, kGrabFull, kGrabHalf, 0, true, 0),
     [](CaptureMachine& m) {
         m.armed = true;
         m.cueState = CueState::Idle;
         // Loading the cue starts a loop within this same call, and the knob has just moved from
         // "1/2" to "Full", so the menu opens at once, without waiting for another block.
         m.cueMenuOpen = true;
         m.take = {9000, 2000};
         // The request is 0 here, so the length comes from the whole loaded take. The menu event
         // therefore already reports a loop of 2000 frames, where the load before it still reports
         // 0.
         m.regrabFrames = 2000;
         m.loopGrabIndex = kGrabFull;
     },
     {{E::CueLoaded, true, 2000, 0}, {E::CueMenu, true, 2000, 2000}}, {LoopAction::Start, 2000}},
    {"ArmWhileTheCueWaitsReplaysTheReleasedLoop",
     withCue(kReleasing, CueState::Waiting),
     controls(kTimeBar, kGrabQuarter, kGrabQuarter, 250, true, 0),
     [](CaptureMachine& m) { m.armed = true; m.loopGrabIndex = kGrabQuarter; },
     {{E::CuePendingRegrab, true, 4900, 0}}, {LoopAction::Start, 1000}},
    {"ArmWhileTheCueRecordsReplaysTheReleasedLoop",
     withCue(kReleasing, CueState::Recording),
     controls(kTimeBar, kGrabHalf, kGrabHalf, 1000, true, 0),
     [](CaptureMachine& m) { m.armed = true; },
     {{E::CuePendingRegrab, true, 4900, 0}}, {LoopAction::Start, 1000}},
    {"ArmWithACuePendingButNoTakeArmsAfresh",
     with(kReleasing, [](CaptureMachine& m) { m.take.retainedFrames = 0; m.cueState = CueState::Waiting; }),
     controls(kTimeBar, kGrabHalf, kGrabHalf, 1000, false, 0),
     [](CaptureMachine& m) { m.armed = true; m.armFrame = -1; },
     {{E::ArmedWaitingForAudio, true, 0, 0}}, {}},
    {"ArmWithACuePendingButNoLoopLengthArmsAfresh",
     with(kReleasing, [](CaptureMachine& m) { m.regrabFrames = 0; m.cueState = CueState::Recording; }),
     controls(kTimeBar, kGrabHalf, kGrabHalf, 1000, true, 0),
     [](CaptureMachine& m) { m.armed = true; m.armFrame = kFrame; m.take.retainedFrames = 0; },
     {{E::ArmedWithHistory, true, 0, 0}}, {}},

    // Release: "Time" on "Release".
    {"ReleaseCancelsACaptureNotYetMade", kCapturingWaiting, controls(kTimeRelease, kGrabHalf, kGrabHalf, 1000, true, 0),
     [](CaptureMachine& m) { m.armed = false; },
     {{E::ReleaseRequested, true, 0, 0}, {E::ArmCancelled, true, 0, 0}}, {}},
    {"ReleaseOfALoopKeepsItsLengthForARegrab", kLooping, controls(kTimeRelease, kGrabHalf, kGrabHalf, 1000, true, 1000),
     [](CaptureMachine& m) { m.armed = false; m.regrabFrames = 1000; },
     {{E::ReleaseRequested, true, 4900, 1000}}, {}},
    {"ReleaseClosesTheCueMenu",
     withMenu(10200, kGrabBar),
     controls(kTimeRelease, kGrabBar, kGrabBar, 2000, true, 4900),
     [](CaptureMachine& m) { m.armed = false; m.cueMenuOpen = false; m.regrabFrames = 4900; },
     {{E::ReleaseRequested, true, 4900, 4900}}, {}},
    {"EveryReleasedBlockKeepsTheFadingLoopsLength", with(kReleasing, [](CaptureMachine& m) { m.regrabFrames = 0; }),
     controls(kTimeRelease, kGrabHalf, kGrabHalf, 1000, true, 1000),
     [](CaptureMachine& m) { m.regrabFrames = 1000; }, {}, {}},
    {"ReleasedAndSilentStaysSo", kFree, controls(kTimeRelease, kGrabBar, kGrabHalf, 2000, true, 0), unchanged, {}, {}},

    // The cue menu, on "Grab Division" while a loop plays.
    {"FullWhileLoopingOpensTheMenuAndPlaysTheWholeTake", kLooping,
     controls(kTimeBar, kGrabFull, kGrabHalf, 0, true, 1000),
     [](CaptureMachine& m) { m.cueMenuOpen = true; m.loopGrabIndex = kGrabFull; },
     {{E::CueMenu, true, 4900, 1000}, {E::Resized, true, 4900, 4900}}, {LoopAction::Resize, 4900}},
    {"FullOnTheFirstBlockOpensNoMenu", kLooping, controls(kTimeBar, kGrabFull, -1, 0, true, 1000),
     [](CaptureMachine& m) { m.loopGrabIndex = kGrabFull; },
     {{E::Resized, true, 4900, 4900}}, {LoopAction::Resize, 4900}},
    {"ADivisionChosenInTheMenuSetsTheCueDeadlineWithoutResizing",
     withMenu(0, kGrabFull),
     controls(kTimeBar, kGrabBar, kGrabFull, 2000, true, 4900),
     [](CaptureMachine& m) { m.cueDeadline = kFrame + 350; m.loopGrabIndex = kGrabBar; }, {}, {}},
    {"TheCueWaitsForAnOnsetOnceTheDeadlineComes",
     withMenu(kFrame, kGrabBar),
     controls(kTimeBar, kGrabBar, kGrabBar, 2000, true, 4900),
     [](CaptureMachine& m) { m.cueMenuOpen = false; m.cueState = CueState::Waiting; m.cueFrames = 2000; },
     {{E::CueWaiting, true, 4900, 4900}}, {}},
    {"TheMenuStaysOpenBeforeTheDeadline",
     withMenu(kFrame + 1, kGrabBar),
     controls(kTimeBar, kGrabBar, kGrabBar, 2000, true, 4900), unchanged, {}, {}},
    {"TheMenuStaysOpenUntilADivisionIsChosen",
     withMenu(0, kGrabFull),
     controls(kTimeBar, kGrabFull, kGrabFull, 0, true, 4900), unchanged, {}, {}},

    // Resize, on "Grab Division" while a loop plays and the menu is closed.
    {"ADivisionResizesTheLoop", kLooping, controls(kTimeBar, kGrabEighth, kGrabHalf, 500, true, 1000),
     [](CaptureMachine& m) { m.loopGrabIndex = kGrabEighth; },
     {{E::Resized, true, 4900, 500}}, {LoopAction::Resize, 500}},
    {"ADivisionLongerThanTheTakeLeavesTheWholeTake",
     with(kLooping, [](CaptureMachine& m) { m.loopGrabIndex = kGrabFull; }),
     controls(kTimeBar, kGrab16Bars, kGrabFull, 32000, true, 4900),
     [](CaptureMachine& m) { m.loopGrabIndex = kGrab16Bars; },
     {{E::ResizeUnchanged, true, 4900, 4900}}, {}},
    {"NoResizeBeforeATakeIsCaptured", with(kCapturingHeard, [](CaptureMachine& m) { m.loopGrabIndex = kGrabFull; }),
     controls(kTimeBar, kGrabHalf, kGrabFull, 1000, true, 0), unchanged, {}, {}},
    {"AnUnchangedKnobChangesNothing", kLooping, controls(kTimeBar, kGrabHalf, kGrabHalf, 1000, true, 1000), unchanged,
     {}, {}},

    // Onsets.
    {"AnOnsetMakesAnUncapturedArmWaitForItsTake", kCapturingHeard, onset(12000, 0),
     [](CaptureMachine& m) { m.armFrame = -1; },
     {{E::NewTake, true, 0, 0}}, {}},
    {"AnOnsetWhileLoopingKeepsTheArmFrame", kLooping, onset(12000, 1000), unchanged,
     {{E::NewTake, true, 4900, 1000}}, {}},
    {"AnOnsetStartsRecordingAWaitingCue",
     withCue(kLooping, CueState::Waiting), onset(12000, 1000),
     [](CaptureMachine& m) { m.cueState = CueState::Recording; m.cueStart = 12000; },
     {{E::NewTake, true, 4900, 1000}, {E::CueRecording, true, 4900, 1000}}, {}},
    {"AnOnsetLeavesARecordingCueAlone",
     withCue(kLooping, CueState::Recording),
     onset(12000, 1000), unchanged,
     {{E::NewTake, true, 4900, 1000}}, {}},

    // Capture, with its take's end exclusive.
    {"ArmedAfterATakeCapturesUpToTheCurrentFrame", kCapturingHeard,
     capture({kFrame, 1000, kFrame - 1, true}, 1000, kGrabHalf),
     [](CaptureMachine& m) { m.take = {1000, 9000}; m.loopGrabIndex = kGrabHalf; },
     {{E::Captured, true, 9000, 1000}}, {LoopAction::Start, 1000}},
    {"FullLoopsTheWholeCapturedTake", kCapturingHeard,
     capture({kFrame, 1000, kFrame - 1, true}, 0, kGrabFull),
     [](CaptureMachine& m) { m.take = {1000, 9000}; m.loopGrabIndex = kGrabFull; },
     {{E::Captured, true, 9000, 9000}}, {LoopAction::Start, 9000}},
    {"QuietWithinTheGapEndsTheTakeAtTheCurrentFrame", kCapturingHeard,
     capture({kFrame, 1000, kFrame - 180, false}, 0, kGrabFull),
     [](CaptureMachine& m) { m.take = {1000, 9000}; m.loopGrabIndex = kGrabFull; },
     {{E::Captured, true, 9000, 9000}}, {LoopAction::Start, 9000}},
    {"QuietPastTheGapEndsTheTakeAfterItsLastLoudFrame", kCapturingHeard,
     capture({kFrame, 1000, kFrame - 181, false}, 0, kGrabFull),
     [](CaptureMachine& m) { m.take = {1000, 8820}; m.loopGrabIndex = kGrabFull; },
     {{E::Captured, true, 8820, 8820}}, {LoopAction::Start, 8820}},
    {"ArmedBeforeATakeLetsItSoundOn", kCapturingWaiting,
     capture({kFrame, 1000, kFrame - 1, true}, 1000, kGrabHalf),
     unchanged, {}, {}},
    {"ArmedBeforeATakeCapturesItOnceItHasEnded", kCapturingWaiting,
     capture({20737, 4000, 20236, false}, 2000, kGrabBar),
     [](CaptureMachine& m) { m.take = {4000, 16237}; m.loopGrabIndex = kGrabBar; },
     {{E::Captured, true, 16237, 2000}}, {LoopAction::Start, 2000}},
    {"ArmedBeforeATakeWaitsOutTheEndGap", kCapturingWaiting,
     capture({20736, 4000, 20236, false}, 2000, kGrabBar),
     unchanged, {}, {}},
    {"ATakeLongerThanTheHistoryKeepsItsLastFrames", kCapturingWaiting,
     capture({134000, 100, 133999, true}, 2000, kGrabBar),
     [](CaptureMachine& m) { m.take = {6000, 128000}; m.loopGrabIndex = kGrabBar; },
     {{E::Captured, true, 128000, 2000}}, {LoopAction::Start, 2000}},
    {"ATakeAsLongAsTheHistoryIsCapturedWhole", kCapturingWaiting,
     capture({128100, 100, 128099, true}, 2000, kGrabBar),
     [](CaptureMachine& m) { m.take = {100, 128000}; m.loopGrabIndex = kGrabBar; },
     {{E::Captured, true, 128000, 2000}}, {LoopAction::Start, 2000}},
    {"ATakeShorterThanTheHistorySoundsOn", kCapturingWaiting,
     capture({128099, 100, 128098, true}, 2000, kGrabBar),
     unchanged, {}, {}},
    {"ATakeOfOneFrameIsNotCaptured", kCapturingHeard,
     capture({1001, 1000, 1000, true}, 1000, kGrabHalf), unchanged,
     {}, {}},
    {"ATakeOfTwoFramesIsCaptured", kCapturingHeard,
     capture({1002, 1000, 1001, true}, 1000, kGrabHalf),
     [](CaptureMachine& m) { m.take = {1000, 2}; m.loopGrabIndex = kGrabHalf; },
     {{E::Captured, true, 2, 2}}, {LoopAction::Start, 2}},
    {"NothingToCaptureBeforeAnyTake", kCapturingHeard,
     capture({kFrame, -1, -1, false}, 1000, kGrabHalf), unchanged,
     {}, {}},
    {"NothingToCaptureOnAnOnsetNotYetWritten", kCapturingHeard,
     capture({kFrame, kFrame, 9000, true}, 1000, kGrabHalf),
     unchanged, {}, {}},
    {"NothingIsCapturedWhileLooping", kLooping,
     capture({kFrame, 1000, kFrame - 1, true}, 1000, kGrabHalf), unchanged,
     {}, {}},
    {"NothingIsCapturedWhenReleased", kFree,
     capture({kFrame, 1000, kFrame - 1, true}, 1000, kGrabHalf), unchanged,
     {}, {}},

    // The cue's progress.
    {"ARecordingCueIsReadyAfterItsLength",
     withCue(kLooping, CueState::Recording),
     advanceCue(11000, 1000), [](CaptureMachine& m) { m.cueState = CueState::Ready; },
     {{E::CueReady, true, 4900, 1000}}, {}},
    {"ARecordingCueRecordsUntilThen",
     withCue(kLooping, CueState::Recording),
     advanceCue(10999, 1000), unchanged, {}, {}},
    {"AReadyCueExpiresAndTakesTheSilentTakeWithIt",
     withCue(kReleasing, CueState::Ready),
     advanceCue(9000 + 128001, 0),
     [](CaptureMachine& m) { m.cueState = CueState::Idle; m.take.retainedFrames = 0; },
     {{E::CueExpired, false, 0, 0}}, {}},
    {"AReadyCueExpiresBesideALoopThatPlaysOn",
     withCue(kLooping, CueState::Ready),
     advanceCue(9000 + 128001, 1000), [](CaptureMachine& m) { m.cueState = CueState::Idle; },
     {{E::CueExpired, true, 4900, 1000}}, {}},
    {"AReadyCueExpiresBesideALoopFadingOut",
     withCue(kReleasing, CueState::Ready),
     advanceCue(9000 + 128001, 1000), [](CaptureMachine& m) { m.cueState = CueState::Idle; },
     {{E::CueExpired, false, 4900, 1000}}, {}},
    {"AReadyCueLastsAsLongAsTheHistory",
     withCue(kReleasing, CueState::Ready),
     advanceCue(9000 + 128000, 0), unchanged, {}, {}},
    {"AWaitingCueWaitsForItsOnset",
     withCue(kLooping, CueState::Waiting),
     advanceCue(200000, 1000), unchanged, {}, {}},

    // The end of a release, when the fade reaches silence.
    {"TheFadeEndsAndFreesTheTake", kReleasing, endRelease(),
     [](CaptureMachine& m) { m.take.retainedFrames = 0; },
     {{E::Released, false, 0, 0}}, {LoopAction::Stop, 0}},
    {"TheFadeEndsAndAWaitingCueKeepsTheTake",
     withCue(kReleasing, CueState::Waiting), endRelease(),
     unchanged, {{E::Released, false, 4900, 0}}, {LoopAction::Stop, 0}},
    {"TheFadeEndsAndAReadyCueKeepsTheTake",
     withCue(kReleasing, CueState::Ready),
     endRelease(), unchanged, {{E::Released, false, 4900, 0}}, {LoopAction::Stop, 0}},
};

// Holds no state of its own; it only ties the row type to the test below.
class CaptureTransition : public ::testing::TestWithParam<Transition> {};

TEST_P(CaptureTransition, LeavesItsStateEventsAndLoopAction) {
    const Transition& t = GetParam();
    // A copy, since the input changes the machine in place while the row's starting state is still
    // needed for the expected result.
    CaptureMachine machine = t.from;
    const CaptureOutcome outcome = t.input(machine);
    // Compares whole machines, so a field changed by accident fails the row even when the row
    // never mentions it. The three checks are expectations and not assertions, so one run shows
    // every part that differs.
    EXPECT_EQ(machine, with(t.from, t.to)) << "the state left";
    // Copied into a vector so that number, order and contents are compared together, and a failure
    // prints each event.
    EXPECT_EQ(std::vector<CaptureEvent>(outcome.begin(), outcome.end()), t.events) << "the events";
    EXPECT_EQ(outcome.action, t.action) << "what the loop player does";
}

// The row's name becomes the end of the test's name, so a single row can be run with a filter.
// GoogleTest therefore needs the names to be unique and made of letters, digits and underscores
// only.
INSTANTIATE_TEST_SUITE_P(Table, CaptureTransition, ::testing::ValuesIn(kTransitions),
                         [](const ::testing::TestParamInfo<Transition>& info) { return std::string(info.param.name); });

// The log's names, one per kind: what the diagnostics log and its readers key on.
TEST(CaptureEvents, NamedAsTheLogWritesThem) {
    // Spelled out here and not taken from the code under test, so a changed name fails. A new kind
    // is not found by itself: it needs a pair of its own.
    const std::pair<E::Kind, const char*> names[] = {
        {E::ReleaseRequested, "release_requested"},
        {E::ArmCancelled, "arm_cancelled"},
        {E::CueLoaded, "cue_loaded"},
        {E::CuePendingRegrab, "cue_pending_regrab"},
        {E::ArmedWithHistory, "armed_with_history"},
        {E::ArmedWaitingForAudio, "armed_waiting_for_audio"},
        {E::CueMenu, "cue_menu"},
        {E::CueWaiting, "cue_waiting"},
        {E::Resized, "resized"},
        {E::ResizeUnchanged, "resize_unchanged"},
        {E::NewTake, "new_take"},
        {E::CueRecording, "cue_recording"},
        {E::Captured, "captured"},
        {E::CueReady, "cue_ready"},
        {E::CueExpired, "cue_expired"},
        {E::Released, "released"},
    };
    // The extra parentheses keep the macro from splitting its argument at the commas inside the
    // braces. EXPECT_STREQ compares the text; comparing the two pointers would say nothing about
    // the names.
    for (const auto& [kind, name] : names) EXPECT_STREQ((CaptureEvent{kind, false, 0, 0}.name()), name) << name;
}

}  // namespace
