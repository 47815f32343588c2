// --info as text, as a user reads it: the whole listing of the probe, and the
// labelled pins of the built plug-in, line for line.
#include <gtest/gtest.h>

#include "tools/host_run.h"

using namespace hosttest;

namespace {

// The whole output is compared, so a line added, dropped or spaced differently fails here, not
// just a wrong value.
TEST(InfoText, TheProbesListingLineForLine) {
    TempFolder folder;
    const HostRun run = runProbe(folder, {"--info"});
    ASSERT_EQ(run.code, 0) << run.err;
    // Starting from a std::string makes each + a string append, since two literals cannot be
    // added. The unique id is the four characters' bytes read as one number: 0x50726231 is
    // 1349673521. The flags value 48 is 16 + 32, one bit for each name listed after it.
    const std::string expected = std::string("Probe\n") +
        "  file         " + MORROWVANE_PROBE_PLUGIN_PATH + "\n"
        "  vendor       Test Bench\n"
        "  product      Probe (vendor version 7)\n"
        "  unique id    'Prb1' (1349673521), version 3, VST 2400\n"
        "  category     effect (1)\n"
        "  flags        48: replacing, program chunks\n"
        "  audio        2 in, 2 out; latency 0 frames, tail 0 frames\n"
        "  MIDI         0 channels in, 0 out\n"
        "  can do       bypass: don't know, midiProgramNames: don't know, noRealTime: don't know, "
        "offline: don't know, receiveVstEvents: don't know, receiveVstMidiEvent: don't know, "
        "receiveVstTimeInfo: yes, sendVstEvents: don't know, sendVstMidiEvent: don't know\n"
        "parameters (4)\n"
        "    0  Level = -30.0 dB  [0.5000]  automatable\n"
        "    1  Mode = Clean  [0.0000]  automatable, integer range, integer steps, 0..2\n"
        "       choices: Clean | Warm | Hot\n"
        "    2  Depth = 25 %  [0.2500]  automatable\n"
        "    3  Dry/Wet = 100 %  [1.0000]  automatable\n"
        "programs (3)\n"
        "    0  Init  (current)\n"
        "    1  Warm Room\n"
        "    2  Hot Wire\n";
    EXPECT_EQ(run.out, expected);
}

TEST(InfoText, TheBuiltPlugInsPinsShowTheirStereoPairs) {
    const HostRun run = runHost({MORROWVANE_PLUGIN_PATH, "--info"});
    ASSERT_EQ(run.code, 0) << run.err;
    // The searched text spans three whole lines, so the pins must follow the audio line directly,
    // and the pair label stands on the first pin of a pair only. The rest of the listing is left
    // unchecked.
    EXPECT_NE(run.out.find("\n  audio        2 in, 2 out; latency 0 frames, tail 0 frames\n"
                           "  inputs       In 1 (stereo pair), In 2\n"
                           "  outputs      Out 1 (stereo pair), Out 2\n"),
              std::string::npos)
        << run.out;
}

}  // namespace
