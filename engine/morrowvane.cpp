#include "engine/morrowvane.h"

#include <iterator>

#include "engine/block.h"
#include "engine/controls.h"

Morrowvane::Morrowvane() {
    effectName = morrowvane::kEffectName;
    vendorName = morrowvane::kVendorName;
    uniqueId = vstFourCC('T', 'q', '7', 's');
    version = morrowvane::kVersion;
    for (int i = 0; i < morrowvane::kParameterCount; ++i)
        addParameter(morrowvane::makeParameter(static_cast<morrowvane::ParameterIndex>(i)));
    for (const morrowvane::FactoryProgram& program : morrowvane::kFactoryPrograms)
        addProgram(program.name, {std::begin(program.values), std::end(program.values)});
}

Morrowvane::~Morrowvane() {
    releaseRings();
    debugLog.stop();
}

void Morrowvane::releaseRings() {
    std::vector<StereoFrame>().swap(preserveRing);
    std::vector<StereoFrame>().swap(historyRing);
}

void Morrowvane::log(const char* event, const Block& block) {
    DebugEvent e;
    e.event = event;
    e.frame = frame;
    e.take_start = takeStart;
    e.last_signal = lastSignal;
    e.time_index = block.timeIndex;
    e.grab_index = block.grabIndex;
    e.requested_frames = block.requestedFrames;
    e.retained_frames = retainedFrames;
    e.loop_frames = loopFrames;
    e.armed = armed ? 1 : 0;
    e.playing = block.playing ? 1 : 0;
    e.cycling = block.cycling ? 1 : 0;
    e.bpm = block.bpm;
    e.cycle_beats = block.cycleBeats;
    e.raw_time = block.rawTime;
    e.raw_grab = block.rawGrab;
    e.input_peak = inputPeak;
    debugLog.push(e);
}
