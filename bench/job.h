// One thing a benchmark measures: an effect with its settings, set up and
// brought to its steady state when made, then run one audio callback at a
// time. Morrowvane, the floor kernels and the peers all look like this, so that
// every figure comes from the same signal, block size and loop.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace bench {

class Job {
public:
    virtual ~Job() = default;
    // What a host does before it calls in: puts the block's input, transport
    // and events where the plug-in reads them. Outside the counted callback.
    virtual void beforeCallback() {}
    // One callback as a host makes it, with denormals flushed to zero for its
    // duration as Morrowvane's own process entry does.
    void callback();
    // `blockFrames` new output frames of both channels.
    virtual void processBlock() = 0;
    // Output of the last callback.
    virtual const float* outputLeft() const = 0;
    virtual const float* outputRight() const = 0;
};

struct JobKind {
    const char* name;     // e.g. "morrowvane-loop"
    const char* summary;  // one line for the tables
};

// Every job the benchmarks know, in table order.
const std::vector<JobKind>& jobKinds();

// Makes the named job at that rate and callback size and brings it to its
// steady state; null for an unknown name.
std::unique_ptr<Job> makeJob(const std::string& name, double sampleRate, std::int32_t blockFrames);

}  // namespace bench
