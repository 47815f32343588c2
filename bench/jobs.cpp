#include <stdexcept>
#include <utility>

#include "bench/floor_jobs.h"
#include "bench/job.h"
#include "bench/library_jobs.h"
#include "bench/morrowvane_jobs.h"
#include "bench/peer_jobs.h"
#include "framework/flush_to_zero.h"

namespace bench {

// The scope object needs a name and must precede processBlock(); an unnamed temporary would be
// destroyed before the processing began.
void Job::callback() {
    const zrn::FlushToZeroScope flushToZero;
    processBlock();
}

const std::vector<JobKind>& jobKinds() {
    static const std::vector<JobKind> kinds = {
        {"morrowvane-bypass", "Morrowvane, nothing processed (history and take detection)"},
        {"morrowvane-live", "Morrowvane, live path: Pitch +7, Grain 60 ms"},
        {"morrowvane-loop", "Morrowvane, 1-bar loop over 2 bars, live path off"},
        {"morrowvane-everything", "Morrowvane, live + loop + Gate 1/16 + LFO 35 %"},
        {"morrowvane-worst-voices", "Morrowvane, everything with grain lengths that stack voices"},
        {"morrowvane-armed", "Morrowvane, bypass's settings armed before the take: recording"},
        {"morrowvane-adversarial", "Morrowvane, every host event at random, every block"},
        {"vst-bypass", "the VST library's processReplacing, nothing processed"},
        {"vst-live", "the VST library's processReplacing, live path"},
        {"vst-loop", "the VST library's processReplacing, loop"},
        {"vst-everything", "the VST library's processReplacing, everything"},
        {"lv2-bypass", "the LV2 library's run, nothing processed"},
        {"lv2-live", "the LV2 library's run, live path"},
        {"lv2-loop", "the LV2 library's run, loop"},
        {"lv2-everything", "the LV2 library's run, everything"},
        {"floor-history", "floor: input, take detection, ring write, output"},
        {"floor-live", "floor: + two voices over the history"},
        {"floor-loop", "floor: + preserve test, two voices over the take"},
        {"floor-everything", "floor: both tables, LFO and gate"},
        {"soundtouch-stretch", "SoundTouch, 2x stretch"},
        {"soundtouch-octave", "SoundTouch, octave up"},
        {"rubberband-faster-stretch", "Rubber Band real-time, faster engine, 2x stretch"},
        {"rubberband-faster-octave", "Rubber Band real-time, faster engine, octave up"},
        {"rubberband-finer-stretch", "Rubber Band real-time, finer engine, 2x stretch"},
        {"rubberband-finer-octave", "Rubber Band real-time, finer engine, octave up"},
    };
    return kinds;
}

std::unique_ptr<Job> makeJob(const std::string& name, double sampleRate, std::int32_t blockFrames) {
    const auto morrowvane = [&](Scenario s) { return std::make_unique<MorrowvaneJob>(s, sampleRate, blockFrames); };
    const auto floor = [&](FloorShape s) { return makeFloorJob(s, sampleRate, blockFrames); };
    if (name == "morrowvane-bypass") return morrowvane(Scenario::Bypass);
    if (name == "morrowvane-live") return morrowvane(Scenario::Live);
    if (name == "morrowvane-loop") return morrowvane(Scenario::Loop);
    if (name == "morrowvane-everything") return morrowvane(Scenario::Everything);
    if (name == "morrowvane-worst-voices") return morrowvane(Scenario::WorstVoices);
    if (name == "morrowvane-armed") return morrowvane(Scenario::Armed);
    if (name == "morrowvane-adversarial") return morrowvane(Scenario::Adversarial);
    const std::pair<const char*, PluginFormat> formats[] = {{"vst-", PluginFormat::Vst}, {"lv2-", PluginFormat::Lv2}};
    const std::pair<const char*, Scenario> scenarios[] = {
        {"bypass", Scenario::Bypass}, {"live", Scenario::Live}, {"loop", Scenario::Loop},
        {"everything", Scenario::Everything}};
    for (const auto& [prefix, format] : formats)
        for (const auto& [suffix, scenario] : scenarios)
            if (name == std::string(prefix) + suffix) return makeLibraryJob(format, scenario, sampleRate, blockFrames);
    if (name == "floor-history") return floor(FloorShape::History);
    if (name == "floor-live") return floor(FloorShape::Live);
    if (name == "floor-loop") return floor(FloorShape::Loop);
    if (name == "floor-everything") return floor(FloorShape::Everything);
    if (name == "soundtouch-stretch") return makeSoundTouchJob(PeerJob::Stretch, sampleRate, blockFrames);
    if (name == "soundtouch-octave") return makeSoundTouchJob(PeerJob::Octave, sampleRate, blockFrames);
    if (name == "rubberband-faster-stretch") return makeRubberBandJob(false, PeerJob::Stretch, sampleRate, blockFrames);
    if (name == "rubberband-faster-octave") return makeRubberBandJob(false, PeerJob::Octave, sampleRate, blockFrames);
    if (name == "rubberband-finer-stretch") return makeRubberBandJob(true, PeerJob::Stretch, sampleRate, blockFrames);
    if (name == "rubberband-finer-octave") return makeRubberBandJob(true, PeerJob::Octave, sampleRate, blockFrames);
    return nullptr;
}

}  // namespace bench
