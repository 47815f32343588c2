// One diagnostics record. Its fields, in this order, are the columns of the CSV
// log; the audio thread copies values raw and the writer thread formats them.
#pragma once

#include <cstdint>

struct DebugEvent {
    const char* event = "";  // always a string literal: the writer prints it later
    std::int64_t frame = 0;
    std::int64_t take_start = -1;
    std::int64_t last_signal = -1;
    std::int32_t time_index = 0;
    std::int32_t grab_index = 0;
    std::int32_t requested_frames = 0;
    std::int32_t retained_frames = 0;
    std::int32_t loop_frames = 0;
    std::int32_t armed = 0;
    std::int32_t playing = 0;
    std::int32_t cycling = 0;
    double bpm = 120.0;
    double cycle_beats = 0.0;
    double raw_time = 0.0;
    double raw_grab = 0.0;
    double input_peak = 0.0;
};
