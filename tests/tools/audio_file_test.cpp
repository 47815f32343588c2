// Input files whose header claims a rate no audio hardware runs at are refused
// before anything is read or prepared at that rate.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "support/temp_folder.h"
#include "tools/core/audio_file.h"
#include "tools/core/host_error.h"

namespace {

// A 16-bit stereo PCM file of four silent frames at `rate`.
std::vector<std::uint8_t> wavAt(std::uint32_t rate) {
    std::vector<std::uint8_t> b;
    // Takes exactly four characters, so a literal's terminating zero stays out of the file.
    auto text = [&](const char* t) { b.insert(b.end(), t, t + 4); };
    auto u32 = [&](std::uint32_t v) {
        // WAV numbers are stored lowest byte first; the shifts do this on any machine.
        for (int s = 0; s < 32; s += 8) b.push_back(static_cast<std::uint8_t>(v >> s));
    };
    auto u16 = [&](std::uint32_t v) {
        b.push_back(static_cast<std::uint8_t>(v));
        b.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    // Four frames of two channels at two bytes each: 16 bytes.
    const std::uint32_t dataBytes = 4 * 2 * 2;
    text("RIFF");
    // The RIFF size leaves out its own 8-byte header: 36 + 16 = 52 in a file of 60 bytes.
    u32(36 + dataBytes);
    text("WAVE");
    text("fmt ");
    u32(16);
    u16(1);
    u16(2);
    u32(rate);
    // Bytes per second, at 4 bytes a frame: 192000 for 48000 Hz.
    u32(rate * 4);
    u16(4);
    u16(16);
    text("data");
    u32(dataBytes);
    b.insert(b.end(), dataBytes, 0);
    return b;
}

TEST(AudioFileRate, AHeaderAboveTheHighestRealRateIsRefused) {
    // 768000 and 768001 pin the highest accepted rate to the hertz; the larger ones show that
    // refusal holds well beyond it.
    const struct {
        std::uint32_t rate;
        bool accepted;
    } cases[] = {{48000, true}, {768000, true}, {768001, false}, {4000000, false}, {16000000, false}};
    testing_host::TempFolder temp;
    for (const auto& c : cases) {
        const std::string path = temp.path() + "/in-" + std::to_string(c.rate) + ".wav";
        const std::vector<std::uint8_t> bytes = wavAt(c.rate);
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before it is read.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
        try {
            const hosttool::Audio audio = hosttool::readAudioFile(path);
            EXPECT_TRUE(c.accepted) << c.rate << " Hz was read";
            // Reached only when reading succeeded, so a refused rate that gets through fails on
            // the line above.
            EXPECT_EQ(audio.sampleRate, c.rate);
        } catch (const hosttool::HostError& e) {
            EXPECT_FALSE(c.accepted) << c.rate << " Hz: " << e.what();
            EXPECT_EQ(e.code(), hosttool::ExitCode::File);
            // The message has to name the claimed rate, so a refusal for some other reason does
            // not pass for this one.
            EXPECT_NE(std::string(e.what()).find(std::to_string(c.rate) + " Hz"), std::string::npos) << e.what();
        }
    }
}

}  // namespace
