/*
 * Ties the name and description of a check to the function that carries it out, in one table that
 * is handed out by reference. Each function gets a context when it is called and reports what it
 * found through that, so the table itself holds no results. The rows run from the top, so moving
 * one changes the order of the run. A new check needs its declaration in checks.h and a row here.
 */
#include "tools/validate/checks.h"

namespace hosttool {

// Each call returns the same rows, so a caller may keep a pointer to one of them until the program
// ends.
const std::vector<ValidationCheck>& validationChecks() {
    // Built on the first call; a second thread that calls meanwhile waits until it is complete.
    // The braces fill ValidationCheck in member order: name, description, run and, in some rows,
    // notForLv2. A row with three entries leaves that last one null, which means that the check
    // applies to LV2 too. The text in the "threaded-controls" row also keeps a precondition, as
    // that check uses vst() without a null test.
    static const std::vector<ValidationCheck> checks = {
        {"load", "the entry point gives a plausible VST 2.4 record, twice over; effOpen and effClose alone",
         checkLoad},
        {"cycles", "create, prepare, process and close cycles at varying rates and block sizes; nothing leaks",
         checkCycles},
        {"block-sizes", "random blocks of 1 to 8192 frames, many larger than the announced block size",
         checkBlockSizes},
        {"odd-blocks", "blocks of 752 and 272 frames between blocks of 1024", checkOddBlocks},
        {"zero-frames", "a first block of 0 frames, and more of them between blocks", checkZeroFrames},
        {"sample-rates", "sample-rate changes from 8000 to 192000 Hz, with and without suspend", checkSampleRates},
        {"setup-order", "rate and block size set before effOpen, after it, and again while resumed",
         checkSetupOrder},
        {"never-resumed", "blocks for effects never resumed, with and without a rate and block size",
         checkNeverResumed, "LV2 forbids run() before activate()"},
        {"suspend-unresumed", "suspend sent to an effect never resumed, with no rate or block size set",
         checkSuspendUnresumed, "LV2 forbids deactivate() before activate()"},
        {"double-resume", "two resumes in a row and two suspends in a row, as on reopening a project",
         checkDoubleResume, "LV2 forbids activate() twice, or deactivate() twice, in a row"},
        {"storms", "suspend and resume three times in a row, then in storms between blocks", checkStorms},
        {"audio-thread-switch", "suspend and resume sent on the audio thread between its blocks",
         checkAudioThreadSwitch},
        {"foreign-thread", "9999 blocks from a thread that did not create the effect", checkForeignThread},
        {"in-place", "inputs and outputs given as the very same pointer array", checkInPlace},
        {"time-info", "no time information at all, and time information without tempo or position flags",
         checkTimeInfo},
        {"parameters", "every parameter set to 0, 1 and values between; values and display texts read back",
         checkParameters},
        {"parameter-flip", "parameter 0 flipped to 0 and 1 and back on every prepare", checkParameterFlip},
        {"programs", "every program selected, named and processed", checkPrograms},
        {"garbage-input", "NaN, infinities, denormals, full-scale squares and DC; finite output for finite input",
         checkGarbageInput},
        {"threaded-controls",
         "parameter sets, program selections, chunk loads and display texts from a second thread while the "
         "first processes",
         checkThreadedControls,
         "LV2 hosts set control ports between blocks, and restore state or presets only while run() is not running"},
        {"chunk-other-thread", "state saved from another thread while blocks are processed; the bytes never change",
         checkChunkFromOtherThread},
        {"state-before-blocks", "state asked for before any block; the same bytes after preparing and processing",
         checkStateBeforeBlocks},
        {"state-untouched", "state saved, blocks processed, state saved again: the same bytes", checkStateUntouched},
        {"state-round-trip",
         "state saved mid-stream, restored while resumed into the same and into new instances, saved again: the "
         "same bytes",
         checkStateRoundTrip},
        {"close-early", "closed right after open, after resume and after the first block; no thread left running",
         checkCloseEarly},
    };
    return checks;
}

}  // namespace hosttool
