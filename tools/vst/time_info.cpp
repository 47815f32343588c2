/*
 * Translates one transport state into the VST structure, setting flags that tell the plug-in which
 * fields it may use.
 */
#include "tools/vst/time_info.h"

namespace hosttool {

VstTimeInfo vstTimeInfo(const TransportState& t) {
    VstTimeInfo info{};
    info.samplePos = t.songFrames;
    info.sampleRate = t.sampleRate;
    // Derived from frame, not from the song position: 24000 frames at 48000 Hz give 5e8. The
    // sample rate must not be zero.
    info.nanoSeconds = static_cast<double>(t.frame) / t.sampleRate * 1e9;
    info.ppqPos = t.songQuarters;
    info.tempo = t.tempo;
    info.barStartPos = t.barStartQuarters;
    info.timeSigNumerator = t.timeSigNumerator;
    info.timeSigDenominator = t.timeSigDenominator;
    info.samplesToNextClock = t.framesToNextClock;
    info.flags = kVstNanosValid | kVstPpqPosValid | kVstTempoValid | kVstBarsValid | kVstTimeSigValid | kVstClockValid;
    if (t.playing) info.flags |= kVstTransportPlaying;
    if (t.changed) info.flags |= kVstTransportChanged;
    if (t.cycle) {
        info.cycleStartPos = t.cycle->first;
        info.cycleEndPos = t.cycle->second;
        info.flags |= kVstTransportCycleActive | kVstCyclePosValid;
    }
    return info;
}

}  // namespace hosttool
