// The VST 2.4 plug-in interface as this project speaks it: the records, callback
// types, opcodes and constants, laid out as the published interface defines them
// for each pointer size. Written from the interface's published facts; the
// static_asserts below pin every layout a host relies on. Both sides include
// it: the plug-in's VST layer (host/) and the host tool's adapter (tools/vst/).
#pragma once

#include <cstddef>
#include <cstdint>

#include "framework/four_cc.h"

extern "C" {

// Declared ahead because the function types below take an AEffect pointer, while the record itself
// holds members of those types.
struct AEffect;

using VstIntPtr = std::intptr_t;
using VstInt32 = std::int32_t;

using audioMasterCallback = VstIntPtr (*)(AEffect* effect, VstInt32 opcode, VstInt32 index,
                                          VstIntPtr value, void* ptr, float opt);
using AEffectDispatcherProc = VstIntPtr (*)(AEffect* effect, VstInt32 opcode, VstInt32 index,
                                            VstIntPtr value, void* ptr, float opt);
using AEffectProcessProc = void (*)(AEffect* effect, float** inputs, float** outputs,
                                    VstInt32 sampleFrames);
using AEffectProcessDoubleProc = void (*)(AEffect* effect, double** inputs, double** outputs,
                                          VstInt32 sampleFrames);
using AEffectSetParameterProc = void (*)(AEffect* effect, VstInt32 index, float parameter);
using AEffectGetParameterProc = float (*)(AEffect* effect, VstInt32 index);

// The record a plug-in's entry point hands to the host. The host reads the counts and flags
// directly and makes its calls through the function pointers, passing this same record back as the
// first argument. Member order and widths are the binary contract between separately built
// modules, so nothing may be inserted, reordered or resized.
struct AEffect {
    VstInt32 magic;
    AEffectDispatcherProc dispatcher;
    AEffectProcessProc process;  // accumulating call of old hosts; never offered
    AEffectSetParameterProc setParameter;
    AEffectGetParameterProc getParameter;
    VstInt32 numPrograms;
    VstInt32 numParams;
    VstInt32 numInputs;
    VstInt32 numOutputs;
    // A set of effFlags bits. With 8-byte pointers it ends at offset 60 and four bytes of padding
    // follow, which puts resvd1 at 64; with 4-byte pointers resvd1 follows directly at 40.
    VstInt32 flags;
    VstIntPtr resvd1;
    VstIntPtr resvd2;
    VstInt32 initialDelay;
    VstInt32 realQualities;
    VstInt32 offQualities;
    float ioRatio;
    // For the plug-in's own use: the calls are plain C functions that receive only the record, so
    // this is where they can find the object behind it.
    void* object;
    void* user;
    // A four-character code packed into an integer; the host tool turns it back into text to
    // identify the plug-in.
    VstInt32 uniqueID;
    VstInt32 version;
    AEffectProcessProc processReplacing;
    AEffectProcessDoubleProc processDoubleReplacing;
    // Reserved space that completes the record: 136 + 56 = 192 bytes with 8-byte pointers, 88 + 56
    // = 144 with 4-byte ones.
    char future[56];
};

// Transport and musical time for one block. Most fields mean something only when their bit in
// flags is set, so a reader checks the bit first; samplePos and sampleRate have no such bit. The
// eight doubles come first, so the record has no padding and is 64 + 24 = 88 bytes for both
// pointer sizes.
struct VstTimeInfo {
    double samplePos;
    double sampleRate;
    double nanoSeconds;
    // Counted in quarter notes, as are barStartPos and the two cycle positions. In 4/4 a bar spans
    // 4.0, so a ppqPos of 9.5 belongs to a barStartPos of 8.0.
    double ppqPos;
    double tempo;
    double barStartPos;
    double cycleStartPos;
    double cycleEndPos;
    VstInt32 timeSigNumerator;
    VstInt32 timeSigDenominator;
    VstInt32 smpteOffset;
    VstInt32 smpteFrameRate;
    VstInt32 samplesToNextClock;
    VstInt32 flags;
};

// The general form of an event. The first four members are common to every kind, and type tells
// the reader which record the pointer really leads to before data is interpreted.
struct VstEvent {
    VstInt32 type;
    VstInt32 byteSize;
    // Offset in frames from the start of the block the event belongs to, not an absolute time.
    VstInt32 deltaFrames;
    VstInt32 flags;
    char data[16];
};

// The MIDI form of VstEvent, with the same first 16 bytes and the same total of 32. A pointer to
// it can therefore travel in VstEvents::events and be cast back once type reads kVstMidiType.
struct VstMidiEvent {
    VstInt32 type;
    VstInt32 byteSize;
    VstInt32 deltaFrames;
    VstInt32 flags;
    VstInt32 noteLength;
    VstInt32 noteOffset;
    char midiData[4];
    char detune;
    char noteOffVelocity;
    char reserved1;
    char reserved2;
};

// The interface declares two event pointers; hosts allocate as many as they send.
struct VstEvents {
    // The number of pointers really present, which may exceed the declared two, so loops go by
    // this and never by the array's bound. An allocation for five events with 8-byte pointers
    // needs 16 + 5 * 8 = 56 bytes, more than sizeof(VstEvents).
    VstInt32 numEvents;
    VstIntPtr reserved;
    VstEvent* events[2];
};

// Describes one input or output channel. It holds no pointers, so its 128 bytes are laid out alike
// for both pointer sizes.
struct VstPinProperties {
    char label[64];
    VstInt32 flags;
    VstInt32 arrangementType;
    char shortLabel[8];
    char future[48];
};

// Optional details of one parameter. The flags say which of the step, integer range and display
// members are filled in; the others are not to be read.
struct VstParameterProperties {
    float stepFloat;
    float smallStepFloat;
    float largeStepFloat;
    char label[64];
    VstInt32 flags;
    VstInt32 minInteger;
    VstInt32 maxInteger;
    VstInt32 stepInteger;
    VstInt32 largeStepInteger;
    char shortLabel[8];
    // Four 16-bit members in a row fill offsets 104 to 111, so categoryLabel starts at 112 without
    // padding. Widening one of them would shift everything after it.
    std::int16_t displayIndex;
    std::int16_t category;
    std::int16_t numParametersInCategory;
    std::int16_t reserved;
    char categoryLabel[24];
    char future[16];
};

// Pointer sizes 4 (armhf) and 8 (arm64, x86_64) are the only ones built.
static_assert(sizeof(void*) == 4 || sizeof(void*) == 8);
// Chooses the expected sizes and offsets in the assertions below, so one header checks both
// layouts at compile time.
constexpr bool kVstIs64Bit = sizeof(void*) == 8;

// A failure here means that the compiler's layout no longer matches the interface. The record is
// what has to change then, not the number, since modules built elsewhere use these offsets.
static_assert(sizeof(AEffect) == (kVstIs64Bit ? 192 : 144));
static_assert(offsetof(AEffect, dispatcher) == (kVstIs64Bit ? 8 : 4));
static_assert(offsetof(AEffect, process) == (kVstIs64Bit ? 16 : 8));
static_assert(offsetof(AEffect, setParameter) == (kVstIs64Bit ? 24 : 12));
static_assert(offsetof(AEffect, getParameter) == (kVstIs64Bit ? 32 : 16));
static_assert(offsetof(AEffect, numPrograms) == (kVstIs64Bit ? 40 : 20));
static_assert(offsetof(AEffect, numParams) == (kVstIs64Bit ? 44 : 24));
static_assert(offsetof(AEffect, numInputs) == (kVstIs64Bit ? 48 : 28));
static_assert(offsetof(AEffect, numOutputs) == (kVstIs64Bit ? 52 : 32));
static_assert(offsetof(AEffect, flags) == (kVstIs64Bit ? 56 : 36));
static_assert(offsetof(AEffect, resvd1) == (kVstIs64Bit ? 64 : 40));
static_assert(offsetof(AEffect, resvd2) == (kVstIs64Bit ? 72 : 44));
static_assert(offsetof(AEffect, initialDelay) == (kVstIs64Bit ? 80 : 48));
static_assert(offsetof(AEffect, realQualities) == (kVstIs64Bit ? 84 : 52));
static_assert(offsetof(AEffect, offQualities) == (kVstIs64Bit ? 88 : 56));
static_assert(offsetof(AEffect, ioRatio) == (kVstIs64Bit ? 92 : 60));
static_assert(offsetof(AEffect, object) == (kVstIs64Bit ? 96 : 64));
static_assert(offsetof(AEffect, user) == (kVstIs64Bit ? 104 : 68));
static_assert(offsetof(AEffect, uniqueID) == (kVstIs64Bit ? 112 : 72));
static_assert(offsetof(AEffect, version) == (kVstIs64Bit ? 116 : 76));
static_assert(offsetof(AEffect, processReplacing) == (kVstIs64Bit ? 120 : 80));
static_assert(offsetof(AEffect, processDoubleReplacing) == (kVstIs64Bit ? 128 : 84));
static_assert(offsetof(AEffect, future) == (kVstIs64Bit ? 136 : 88));

static_assert(sizeof(VstTimeInfo) == 88);
static_assert(offsetof(VstTimeInfo, ppqPos) == 24);
static_assert(offsetof(VstTimeInfo, tempo) == 32);
static_assert(offsetof(VstTimeInfo, barStartPos) == 40);
static_assert(offsetof(VstTimeInfo, cycleStartPos) == 48);
static_assert(offsetof(VstTimeInfo, cycleEndPos) == 56);
static_assert(offsetof(VstTimeInfo, timeSigNumerator) == 64);
static_assert(offsetof(VstTimeInfo, timeSigDenominator) == 68);
static_assert(offsetof(VstTimeInfo, samplesToNextClock) == 80);
static_assert(offsetof(VstTimeInfo, flags) == 84);

static_assert(sizeof(VstEvent) == 32);
// Equal to sizeof(VstEvent) on purpose: both kinds are reached through the same event pointers.
static_assert(sizeof(VstMidiEvent) == 32);
static_assert(offsetof(VstMidiEvent, deltaFrames) == 8);
static_assert(offsetof(VstMidiEvent, noteLength) == 16);
static_assert(offsetof(VstMidiEvent, midiData) == 24);
static_assert(offsetof(VstMidiEvent, detune) == 28);
static_assert(offsetof(VstMidiEvent, reserved2) == 31);

static_assert(sizeof(VstEvents) == (kVstIs64Bit ? 32 : 16));
static_assert(offsetof(VstEvents, reserved) == (kVstIs64Bit ? 8 : 4));
static_assert(offsetof(VstEvents, events) == (kVstIs64Bit ? 16 : 8));

static_assert(sizeof(VstPinProperties) == 128);
static_assert(offsetof(VstPinProperties, flags) == 64);
static_assert(offsetof(VstPinProperties, arrangementType) == 68);
static_assert(offsetof(VstPinProperties, shortLabel) == 72);

static_assert(sizeof(VstParameterProperties) == 152);
static_assert(offsetof(VstParameterProperties, label) == 12);
static_assert(offsetof(VstParameterProperties, flags) == 76);
static_assert(offsetof(VstParameterProperties, minInteger) == 80);
static_assert(offsetof(VstParameterProperties, largeStepInteger) == 92);
static_assert(offsetof(VstParameterProperties, shortLabel) == 96);
static_assert(offsetof(VstParameterProperties, displayIndex) == 104);
static_assert(offsetof(VstParameterProperties, categoryLabel) == 112);
static_assert(offsetof(VstParameterProperties, future) == 136);

}  // extern "C"

// Four-character codes pack the first character into the most significant byte.
constexpr VstInt32 vstFourCC(char a, char b, char c, char d) { return zrn::fourCC(a, b, c, d); }

// The characters are 0x56, 0x73, 0x74 and 0x50, which gives the value asserted below. A host
// compares AEffect::magic with it before relying on the rest of the record.
constexpr VstInt32 kEffectMagic = vstFourCC('V', 's', 't', 'P');
static_assert(kEffectMagic == 0x56737450);

// Host opcodes (audioMaster...).
enum : VstInt32 {
    // Sent by the plug-in through the audioMasterCallback. These numbers overlap the effect
    // opcodes, as 1 is audioMasterVersion here and effClose there; only the function being called
    // tells them apart. Gaps in the numbering must stay, because the values cross the binary
    // boundary.
    audioMasterAutomate = 0,
    audioMasterVersion = 1,
    audioMasterCurrentId = 2,
    audioMasterIdle = 3,
    audioMasterWantMidi = 6,
    audioMasterGetTime = 7,
    audioMasterProcessEvents = 8,
    audioMasterIOChanged = 13,
    audioMasterSizeWindow = 15,
    audioMasterGetSampleRate = 16,
    audioMasterGetBlockSize = 17,
    audioMasterGetInputLatency = 18,
    audioMasterGetOutputLatency = 19,
    audioMasterGetCurrentProcessLevel = 23,
    audioMasterGetAutomationState = 24,
    audioMasterGetVendorString = 32,
    audioMasterGetProductString = 33,
    audioMasterGetVendorVersion = 34,
    audioMasterVendorSpecific = 35,
    audioMasterCanDo = 37,
    audioMasterGetLanguage = 38,
    audioMasterGetDirectory = 41,
    audioMasterUpdateDisplay = 42,
    audioMasterBeginEdit = 43,
    audioMasterEndEdit = 44,
};

// Effect opcodes (eff...), numbered as the interface publishes them.
enum : VstInt32 {
    // Sent by the host through AEffect::dispatcher. What index, value, ptr and opt carry, and what
    // the result means, depends on the opcode.
    effOpen = 0,
    effClose = 1,
    effSetProgram = 2,
    effGetProgram = 3,
    effSetProgramName = 4,
    effGetProgramName = 5,
    effGetParamLabel = 6,
    effGetParamDisplay = 7,
    effGetParamName = 8,
    effGetVu = 9,
    effSetSampleRate = 10,
    effSetBlockSize = 11,
    effMainsChanged = 12,
    effEditGetRect = 13,
    effEditOpen = 14,
    effEditClose = 15,
    effEditIdle = 19,
    effIdentify = 22,
    // The plug-in stores the address of its own data through ptr and returns the size in bytes.
    // Index 0 asks for the whole bank and 1 for the current program; effSetChunk uses the same
    // index and takes the size in value.
    effGetChunk = 23,
    effSetChunk = 24,
    effProcessEvents = 25,
    effCanBeAutomated = 26,
    effString2Parameter = 27,
    effGetNumProgramCategories = 28,
    effGetProgramNameIndexed = 29,
    effGetInputProperties = 33,
    effGetOutputProperties = 34,
    effGetPlugCategory = 35,
    effSetSpeakerArrangement = 42,
    effSetBlockSizeAndSampleRate = 43,
    effSetBypass = 44,
    effGetEffectName = 45,
    effGetErrorText = 46,
    effGetVendorString = 47,
    effGetProductString = 48,
    effGetVendorVersion = 49,
    effVendorSpecific = 50,
    effCanDo = 51,
    effGetTailSize = 52,
    effIdle = 53,
    effGetParameterProperties = 56,
    effKeysRequired = 57,
    effGetVstVersion = 58,
    effBeginSetProgram = 67,
    effEndSetProgram = 68,
    effGetSpeakerArrangement = 69,
    effStartProcess = 71,
    effStopProcess = 72,
    effSetProcessPrecision = 77,
    effGetNumMidiInputChannels = 78,
    effGetNumMidiOutputChannels = 79,
};

// AEffect::flags
enum : VstInt32 {
    // Each flag is one bit and they are combined with OR: a synth with an editor and replacing
    // processing has 1 + 16 + 256 = 273.
    effFlagsHasEditor = 1 << 0,
    effFlagsCanReplacing = 1 << 4,
    effFlagsProgramChunks = 1 << 5,
    effFlagsIsSynth = 1 << 8,
    effFlagsNoSoundInStop = 1 << 9,
    effFlagsCanDoubleReplacing = 1 << 12,
};

// VstTimeInfo::flags
enum : VstInt32 {
    // The Valid bits vouch for fields of VstTimeInfo, while the transport and automation bits are
    // states in themselves. Cycle positions can be valid without kVstTransportCycleActive, which
    // means that a range is known but looping is off.
    kVstTransportChanged = 1,
    kVstTransportPlaying = 1 << 1,
    kVstTransportCycleActive = 1 << 2,
    kVstTransportRecording = 1 << 3,
    kVstAutomationWriting = 1 << 6,
    kVstAutomationReading = 1 << 7,
    kVstNanosValid = 1 << 8,
    kVstPpqPosValid = 1 << 9,
    kVstTempoValid = 1 << 10,
    kVstBarsValid = 1 << 11,
    kVstCyclePosValid = 1 << 12,
    kVstTimeSigValid = 1 << 13,
    kVstSmpteValid = 1 << 14,
    kVstClockValid = 1 << 15,
};

enum : VstInt32 {
    // Values of VstEvent::type. They are plain numbers, not bits, so they are compared for
    // equality.
    kVstMidiType = 1,
    kVstSysExType = 6,
};

enum : VstInt32 {
    kVstPinIsActive = 1 << 0,
    kVstPinIsStereo = 1 << 1,
    kVstPinUseSpeaker = 1 << 2,
};

enum : VstInt32 {
    // Bits of VstParameterProperties::flags, a separate set from the pin flags above although the
    // low values coincide.
    kVstParameterIsSwitch = 1 << 0,
    kVstParameterUsesIntegerMinMax = 1 << 1,
    kVstParameterUsesFloatStep = 1 << 2,
    kVstParameterUsesIntStep = 1 << 3,
    kVstParameterSupportsDisplayIndex = 1 << 4,
    kVstParameterSupportsDisplayCategory = 1 << 5,
    kVstParameterCanRamp = 1 << 6,
};

enum : VstInt32 {
    kPlugCategUnknown = 0,
    kPlugCategEffect = 1,
    kPlugCategSynth = 2,
    kPlugCategAnalysis = 3,
    kPlugCategMastering = 4,
    kPlugCategSpacializer = 5,
    kPlugCategRoomFx = 6,
    kPlugSurroundFx = 7,
    kPlugCategRestoration = 8,
    kPlugCategOfflineProcess = 9,
    kPlugCategShell = 10,
    kPlugCategGenerator = 11,
};

// Answers to audioMasterGetCurrentProcessLevel.
enum : VstInt32 {
    kVstProcessLevelUnknown = 0,
    kVstProcessLevelUser = 1,
    kVstProcessLevelRealtime = 2,
    kVstProcessLevelPrefetch = 3,
    kVstProcessLevelOffline = 4,
};

enum : VstInt32 {
    // Selects the sample type: 32 goes with the float buffers of processReplacing, 64 with the
    // double buffers of processDoubleReplacing.
    kVstProcessPrecision32 = 0,
    kVstProcessPrecision64 = 1,
};

enum : VstInt32 {
    // Published text lengths in characters. Many plug-ins write past the short ones, so a host
    // does well to pass larger buffers.
    kVstMaxProgNameLen = 24,
    kVstMaxParamStrLen = 8,
    kVstMaxEffectNameLen = 32,
    kVstMaxVendorStrLen = 64,
    kVstMaxProductStrLen = 64,
};

// Version 2.4 written as a four-digit number.
constexpr VstInt32 kVstVersion = 2400;
