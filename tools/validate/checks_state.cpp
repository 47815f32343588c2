// Saved state: asked for early, from other threads and mid-stream, restored
// into the same and into new instances; processing must never change it.
#include <atomic>

#include "tools/validate/check_helpers.h"
#include "tools/validate/checks.h"

namespace hosttool {

namespace {

// Draws from cx.random, so it belongs on the check's own thread. The audio thread below calls
// randomBlock with its own generator instead.
void someBlocks(CheckContext& cx, Instance& instance, int count, int blockSize) {
    for (int i = 0; i < count; ++i)
        randomBlock(instance, cx.random, blockSize);
}

}  // namespace

// Saves over and over on this thread while another one processes. No parameter is set in that
// time, so each save must give the same bytes as the one taken before the thread started.
void checkChunkFromOtherThread(CheckContext& cx) {
    auto instance = startInstance(cx, 44100, 256);
    // Moves the parameters off their opening values, so the saved bytes are not just the defaults.
    instance->randomiseParameters(cx.random);
    someBlocks(cx, *instance, 4, 256);
    const std::vector<std::uint8_t> before = instance->saveState();
    expectState(cx, *instance, before, "after a few blocks");
    const int blocks = cx.scaled(400, 2000, 10000);
    const std::int64_t minimum = cx.scaled(200, 1000, 5000);
    std::atomic<bool> finished{false};
    Random random(cx.random.next());
    CheckThread audio([&] {
        struct Finished {
            std::atomic<bool>& flag;
            // Runs even if a block throws. The saving loop waits for this flag and would not end
            // without it.
            ~Finished() { flag = true; }
        } marksEnd{finished};
        for (int i = 0; i < blocks; ++i) randomBlock(*instance, random, 256);
    });
    cx.report.stage("saving state while another thread processes");
    std::int64_t saves = 0;
    // Goes on until the audio thread is done and the minimum is reached. If the blocks end after
    // 150 saves and 200 are asked for, the last 50 are taken from an idle effect.
    while (!finished.load() || saves < minimum) {
        expectSameState(cx, *instance, before, instance->saveState(), "state saved while blocks ran on another thread");
        ++saves;
    }
    audio.join();
    // Compared once more after the join, when no block can be running, to catch a change left
    // behind by the last blocks.
    expectSameState(cx, *instance, before, instance->saveState(), "state saved after the blocks");
    instance->suspend();
    cx.report.add(kThreadOperations, saves);
    cx.report.summary(std::to_string(saves) + " saves during " + std::to_string(blocks) +
                      " blocks on another thread, all the same bytes");
}

// Takes the state right after opening, before a rate, a block size or a resume. Those same bytes
// are the reference for a second effect and for the first one once it has run.
void checkStateBeforeBlocks(CheckContext& cx) {
    Instance first(cx);
    first.open();
    cx.report.stage("state of an effect that has processed nothing");
    const std::vector<std::uint8_t> early = first.saveState();
    expectState(cx, first, early, "before any block");
    {
        // The inner block ends this effect before the first one is prepared. It is never
        // configured or resumed, so the restore too has to work without preparation.
        Instance second(cx);
        second.open();
        second.restoreState(early);
        expectSameState(cx, second, early, second.saveState(), "the early state restored into a new effect and saved");
    }
    cx.report.stage("the same effect prepared and processed");
    first.configure(48000, 512);
    first.resume();
    someBlocks(cx, first, 16, 512);
    expectSameState(cx, first, early, first.saveState(), "state after preparing and processing, with no parameter changed");
    first.suspend();
    expectSameState(cx, first, early, first.saveState(), "state after suspend");
    cx.report.summary("state before any block (" + std::to_string(early.size()) +
                      " bytes) restores into a new effect and stays the same through preparing and processing");
}

// Compares bank bytes, program bytes and parameter values after each stretch of processing.
// Nothing sets a parameter after the references are taken, so any difference comes from processing
// or preparing.
void checkStateUntouched(CheckContext& cx) {
    auto instance = startInstance(cx, 44100, 512);
    instance->randomiseParameters(cx.random);
    someBlocks(cx, *instance, 4, 512);
    const std::vector<std::uint8_t> bank = instance->saveState(true);
    const std::vector<std::uint8_t> program = instance->saveState(false);
    expectState(cx, *instance, bank, "after a few blocks");
    const std::vector<float> values = instance->values();
    const int stretches = cx.scaled(6, 20, 80);
    for (int s = 0; s < stretches; ++s) {
        cx.report.stage("stretch " + std::to_string(s + 1));
        // True for stretches 3, 6, 9 and so on, so six stretches include two new rates and the
        // others run on without a break.
        if (s % 3 == 2) {
            // A new rate in between: preparing again must not change the state either.
            instance->suspend();
            instance->setSampleRate(everydayRate(cx.random));
            instance->resume();
        }
        someBlocks(cx, *instance, cx.random.between(10, 40), 512);
        // Compared with the first save, not with the previous stretch, so a slow drift cannot pass
        // as a series of small steps.
        expectSameState(cx, *instance, bank, instance->saveState(true), "state saved again after blocks");
        expectSameState(cx, *instance, program, instance->saveState(false), "program saved again after blocks");
        expectSameValues(cx, values, instance->values(), "values after blocks");
    }
    instance->suspend();
    cx.report.summary("bank and program state, " + std::to_string(bank.size()) + " and " +
                      std::to_string(program.size()) + " bytes, the same after " + std::to_string(stretches) +
                      " stretches of blocks and new rates");
}

// Restores one mid-stream save into the effect it came from, a running effect and one that never
// processes, then saves again each time and expects the original bytes.
void checkStateRoundTrip(CheckContext& cx) {
    auto first = startInstance(cx, 48000, 512);
    first->randomiseParameters(cx.random);
    someBlocks(cx, *first, 8, 512);
    cx.report.stage("saving mid-stream");
    const std::vector<std::uint8_t> saved = first->saveState(true);
    // Taken with no block or parameter change since the bank save, so both describe the same
    // moment.
    const std::vector<std::uint8_t> program = first->saveState(false);
    expectState(cx, *first, saved, "mid-stream");
    const std::vector<float> values = first->values();
    someBlocks(cx, *first, 8, 512);
    // Moves the parameters away from the saved ones. Otherwise a restore that did nothing would
    // pass the comparison below.
    first->randomiseParameters(cx.random);
    someBlocks(cx, *first, 8, 512);

    cx.report.stage("restoring into the same effect while resumed");
    first->restoreState(saved);
    // Blocks run between restore and save, so a state that processing alters or takes over late
    // shows up as well.
    someBlocks(cx, *first, 8, 512);
    expectSameState(cx, *first, saved, first->saveState(true), "state restored while resumed and saved again");
    expectSameValues(cx, values, first->values(), "values restored while resumed");

    cx.report.stage("restoring into a new effect that is processing");
    {
        // Rate and block size differ from those the state was saved at, 44100 and 256 against
        // 48000 and 512, so bytes that depend on either would not match.
        auto second = startInstance(cx, 44100, 256);
        someBlocks(cx, *second, 8, 256);
        second->restoreState(saved);
        someBlocks(cx, *second, 8, 256);
        expectSameState(cx, *second, saved, second->saveState(true), "state restored into a new effect and saved again");
        expectSameValues(cx, values, second->values(), "values restored into a new effect");
        // The second argument marks the bytes as a single program, and the save that follows asks
        // for the same kind. Comparing against a bank save would mix two formats.
        second->restoreState(program, false);
        expectSameState(cx, *second, program, second->saveState(false), "program restored into a new effect and saved again");
        second->suspend();
    }
    cx.report.stage("save, restore and save again in a fresh effect");
    {
        Instance third(cx);
        third.open();
        third.restoreState(saved);
        const std::vector<std::uint8_t> again = third.saveState(true);
        expectSameState(cx, third, saved, again, "state restored into a fresh effect and saved");
        // Feeds the effect's own output back to it and compares with the first save again, so a
        // change that appears only on the second pass is found.
        third.restoreState(again);
        expectSameState(cx, third, saved, third.saveState(true), "the same state restored and saved once more");
    }
    first->suspend();
    cx.report.summary(std::to_string(saved.size()) +
                      "-byte state restored mid-stream into the same effect and two new ones; every save the same");
}

}  // namespace hosttool
