// Morrowvane through the libraries it ships as: the VST plug-in and the LV2
// bundle's library, each loaded with dlopen and called as its host calls it,
// so that the two formats' audio entries are counted over the same scenario
// and the same transport. What the host does before a call (the transport,
// the input) happens in beforeCallback, outside the count; the VST time
// request is answered inside the call, as a VST host must.
#pragma once

#include <cstdint>
#include <memory>

#include "bench/job.h"
#include "bench/morrowvane_jobs.h"

namespace bench {

enum class PluginFormat { Vst, Lv2 };

// Scenario::WorstVoices needs the engine's grain state and is not offered.
std::unique_ptr<Job> makeLibraryJob(PluginFormat format, Scenario scenario, double sampleRate,
                                    std::int32_t blockFrames);

}  // namespace bench
