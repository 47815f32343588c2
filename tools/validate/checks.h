// The battery: each check drives fresh effects of the plug-in through one kind
// of abuse a strict host or a real one deals out, and says what it found
// through its context's reporter.
#pragma once

#include <functional>
#include <vector>

#include "tools/validate/check_context.h"

namespace hosttool {

struct ValidationCheck {
    const char* name;
    const char* description;
    std::function<void(CheckContext&)> run;
    // Why the check does not apply to an LV2 plug-in; null when it does.
    const char* notForLv2 = nullptr;
};

// In the order they run; "load" comes first, and a plug-in that fails it is
// not checked further.
const std::vector<ValidationCheck>& validationChecks();

// Lifecycle: loading, cycles, the orders of setup, suspend and resume, closing.
void checkLoad(CheckContext& context);
void checkCycles(CheckContext& context);
void checkSetupOrder(CheckContext& context);
void checkNeverResumed(CheckContext& context);
void checkSuspendUnresumed(CheckContext& context);
void checkDoubleResume(CheckContext& context);
void checkStorms(CheckContext& context);
void checkCloseEarly(CheckContext& context);

// Audio: block sizes, rates, threads, buffers, time information, input.
void checkBlockSizes(CheckContext& context);
void checkOddBlocks(CheckContext& context);
void checkZeroFrames(CheckContext& context);
void checkSampleRates(CheckContext& context);
void checkAudioThreadSwitch(CheckContext& context);
void checkForeignThread(CheckContext& context);
void checkInPlace(CheckContext& context);
void checkTimeInfo(CheckContext& context);
void checkGarbageInput(CheckContext& context);

// Parameters and programs, also from a second thread.
void checkParameters(CheckContext& context);
void checkParameterFlip(CheckContext& context);
void checkPrograms(CheckContext& context);
void checkThreadedControls(CheckContext& context);

// Saved state.
void checkChunkFromOtherThread(CheckContext& context);
void checkStateBeforeBlocks(CheckContext& context);
void checkStateUntouched(CheckContext& context);
void checkStateRoundTrip(CheckContext& context);

}  // namespace hosttool
