// The binary interface between a VST 2 host and this plug-in.
//
// A host loads the library, calls the exported `main` with its callback and
// gets back a pointer to an `AEffect` record. From then on every call in
// either direction goes through that record: the host calls the five function
// pointers stored in it, and the plug-in calls the host through the callback,
// passing the record's address so the host knows who is asking.
//
// Widths: opcodes, indices, frame counts and the record's counters are 32-bit
// signed integers on every platform. The `value` argument and the result of
// the dispatcher and of the host callback are pointer-sized, as are the two
// reserved words of the record, because 64-bit hosts carry pointers in them.
// On a 32-bit build everything is 4 bytes wide and the record is 144 bytes;
// on a 64-bit build it is 192 bytes. Both layouts are pinned below.
#pragma once

#include <cstddef>
#include <cstdint>

using VstInt32 = std::int32_t;
// Pointer-sized signed integer: 32 bits on a 32-bit build, 64 on a 64-bit one.
using VstIntPtr = std::intptr_t;

struct AEffect;

// The host's callback. The plug-in calls it, on whatever thread the plug-in
// itself was called on, to ask the host something (`audioMaster...` requests).
// Arguments: the caller's record (null only for the version query in `main`),
// the request number, then index, value, pointer and float as the request
// defines them. The host's answer is returned.
using audioMasterCallback = VstIntPtr (*)(AEffect* effect, VstInt32 opcode, VstInt32 index,
                                          VstIntPtr value, void* ptr, float opt);

// Called by the host, on its UI or audio thread, with an `eff...` opcode.
using AEffectDispatcherProc = VstIntPtr (*)(AEffect* effect, VstInt32 opcode, VstInt32 index,
                                            VstIntPtr value, void* ptr, float opt);
// Called by the host's audio thread with arrays of `numInputs` input and
// `numOutputs` output channel pointers and the number of frames per channel.
using AEffectProcessProc = void (*)(AEffect* effect, float** inputs, float** outputs,
                                    VstInt32 frameCount);
// Called by the host, from any thread, to set a normalised parameter value.
using AEffectSetParameterProc = void (*)(AEffect* effect, VstInt32 index, float value);
// Called by the host, from any thread, to read a normalised parameter value.
using AEffectGetParameterProc = float (*)(AEffect* effect, VstInt32 index);

// The plug-in's entry point, exported under the symbol name `main`.
using VstPluginMainProc = AEffect* (*)(audioMasterCallback host);

// Four-character codes hold the first character in the most significant byte.
constexpr VstInt32 fourCharCode(char a, char b, char c, char d) noexcept {
    return static_cast<VstInt32>((static_cast<std::uint32_t>(static_cast<unsigned char>(a)) << 24) |
                                 (static_cast<std::uint32_t>(static_cast<unsigned char>(b)) << 16) |
                                 (static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << 8) |
                                 static_cast<std::uint32_t>(static_cast<unsigned char>(d)));
}

// Identifies a valid record; a host refuses a record without it.
inline constexpr VstInt32 kEffectMagic = fourCharCode('V', 's', 't', 'P');
static_assert(kEffectMagic == 0x56737450);

// Size of the reserved tail of the record: it pads the record to 144 bytes on
// 32-bit builds and to 192 bytes on 64-bit builds.
inline constexpr std::size_t kAEffectFutureBytes = sizeof(void*) == 8 ? 64 : 60;

// The record the host holds. It is embedded in the effect object and filled in
// by the effect's constructor; the host reads the fields whenever it likes.
struct AEffect {
    VstInt32 magic;                          // kEffectMagic
    AEffectDispatcherProc dispatcher;        // opcode entry (effOpen, effClose, ...)
    AEffectProcessProc process;              // accumulating processing: adds into outputs
    AEffectSetParameterProc setParameter;    // set parameter `index` to a value from 0 to 1
    AEffectGetParameterProc getParameter;    // read parameter `index`, from 0 to 1
    VstInt32 numPrograms;                    // number of programs
    VstInt32 numParams;                      // number of parameters
    VstInt32 numInputs;                      // number of audio input channels
    VstInt32 numOutputs;                     // number of audio output channels
    VstInt32 flags;                          // capability bits, effFlags...
    VstIntPtr resvd1;                        // reserved, always 0
    VstIntPtr resvd2;                        // reserved, always 0
    VstInt32 initialDelay;                   // processing latency in samples
    VstInt32 realQualities;                  // real-time qualities (unused, 0)
    VstInt32 offQualities;                   // offline qualities (unused, 0)
    float ioRatio;                           // output to input sample ratio, 1.0
    void* object;                            // the effect object that owns this record
    void* user;                              // free for the host; the plug-in never touches it
    VstInt32 uniqueID;                       // the plug-in's four-character identifier
    VstInt32 version;                        // the plug-in's own version number
    AEffectProcessProc processReplacing;     // replacing processing: writes over outputs
    unsigned char future[kAEffectFutureBytes];  // reserved, all zero
};

// Offset of a field in the layout of this build's pointer width.
constexpr std::size_t layoutOffset(std::size_t off32, std::size_t off64) noexcept {
    return sizeof(void*) == 8 ? off64 : off32;
}
static_assert(offsetof(AEffect, magic) == layoutOffset(0, 0));
static_assert(offsetof(AEffect, dispatcher) == layoutOffset(4, 8));
static_assert(offsetof(AEffect, process) == layoutOffset(8, 16));
static_assert(offsetof(AEffect, setParameter) == layoutOffset(12, 24));
static_assert(offsetof(AEffect, getParameter) == layoutOffset(16, 32));
static_assert(offsetof(AEffect, numPrograms) == layoutOffset(20, 40));
static_assert(offsetof(AEffect, numParams) == layoutOffset(24, 44));
static_assert(offsetof(AEffect, numInputs) == layoutOffset(28, 48));
static_assert(offsetof(AEffect, numOutputs) == layoutOffset(32, 52));
static_assert(offsetof(AEffect, flags) == layoutOffset(36, 56));
static_assert(offsetof(AEffect, resvd1) == layoutOffset(40, 64));
static_assert(offsetof(AEffect, resvd2) == layoutOffset(44, 72));
static_assert(offsetof(AEffect, initialDelay) == layoutOffset(48, 80));
static_assert(offsetof(AEffect, realQualities) == layoutOffset(52, 84));
static_assert(offsetof(AEffect, offQualities) == layoutOffset(56, 88));
static_assert(offsetof(AEffect, ioRatio) == layoutOffset(60, 92));
static_assert(offsetof(AEffect, object) == layoutOffset(64, 96));
static_assert(offsetof(AEffect, user) == layoutOffset(68, 104));
static_assert(offsetof(AEffect, uniqueID) == layoutOffset(72, 112));
static_assert(offsetof(AEffect, version) == layoutOffset(76, 116));
static_assert(offsetof(AEffect, processReplacing) == layoutOffset(80, 120));
static_assert(offsetof(AEffect, future) == layoutOffset(84, 128));
static_assert(sizeof(void*) == 4 || sizeof(void*) == 8, "only 32- and 64-bit pointers");
static_assert(sizeof(AEffect) == (sizeof(void*) == 8 ? 192 : 144), "AEffect size");
static_assert(sizeof(float) == 4 && sizeof(VstInt32) == 4);

// ---------------------------------------------------------------------------
// Capability bits of AEffect::flags
// ---------------------------------------------------------------------------

inline constexpr VstInt32 effFlagsHasEditor = 1;        // an editor is attached (never set by Vrel)
inline constexpr VstInt32 effFlagsHasClip = 2;          // reports clipping
inline constexpr VstInt32 effFlagsHasVu = 4;            // reports a VU level
inline constexpr VstInt32 effFlagsCanMono = 8;          // accepts one buffer fed to both inputs
inline constexpr VstInt32 effFlagsCanReplacing = 16;    // offers processReplacing
inline constexpr VstInt32 effFlagsProgramChunks = 32;   // programs are saved as chunks
inline constexpr VstInt32 effFlagsIsSynth = 256;        // an instrument, not an effect
inline constexpr VstInt32 effFlagsNoSoundInStop = 512;  // silent when the transport stops
inline constexpr VstInt32 effFlagsExtIsAsync = 1024;    // processes asynchronously
inline constexpr VstInt32 effFlagsExtHasBuffer = 2048;  // has a destination buffer

// Plug-in categories answered to effGetPlugCategory.
inline constexpr VstInt32 kPlugCategUnknown = 0;
inline constexpr VstInt32 kPlugCategSynth = 2;

// ---------------------------------------------------------------------------
// Dispatcher opcodes: requests from the host to the plug-in
// ---------------------------------------------------------------------------

// Basic opcodes, served by EffectBase.
inline constexpr VstInt32 effOpen = 0;              // the host is done setting up the effect
inline constexpr VstInt32 effClose = 1;             // the host is done with the effect: destroy it
inline constexpr VstInt32 effSetProgram = 2;        // value: program number
inline constexpr VstInt32 effGetProgram = 3;        // answer: program number
inline constexpr VstInt32 effSetProgramName = 4;    // ptr: zero-terminated name
inline constexpr VstInt32 effGetProgramName = 5;    // ptr: buffer for the program name
inline constexpr VstInt32 effGetParamLabel = 6;     // index, ptr: buffer for the unit label
inline constexpr VstInt32 effGetParamDisplay = 7;   // index, ptr: buffer for the value text
inline constexpr VstInt32 effGetParamName = 8;      // index, ptr: buffer for the name
inline constexpr VstInt32 effGetVu = 9;             // answer: VU level times 32767
inline constexpr VstInt32 effSetSampleRate = 10;    // opt: sample rate in Hz
inline constexpr VstInt32 effSetBlockSize = 11;     // value: largest frame count per block
inline constexpr VstInt32 effMainsChanged = 12;     // value: 0 suspends, anything else resumes
inline constexpr VstInt32 effEditGetRect = 13;      // ptr: where the editor stores its rectangle
inline constexpr VstInt32 effEditOpen = 14;         // ptr: the parent window
inline constexpr VstInt32 effEditClose = 15;        // close the editor
inline constexpr VstInt32 effEditDraw = 16;         // unused
inline constexpr VstInt32 effEditMouse = 17;        // unused
inline constexpr VstInt32 effEditKey = 18;          // unused
inline constexpr VstInt32 effEditIdle = 19;         // give the editor time
inline constexpr VstInt32 effEditTop = 20;          // unused
inline constexpr VstInt32 effEditSleep = 21;        // unused
inline constexpr VstInt32 effIdentify = 22;         // answer: 'NvEf'
inline constexpr VstInt32 effGetChunk = 23;         // ptr: where to store the chunk's address
inline constexpr VstInt32 effSetChunk = 24;         // ptr: chunk data, value: its size

// Version-2 opcodes, served by EffectBaseExt.
inline constexpr VstInt32 effProcessEvents = 25;
inline constexpr VstInt32 effCanBeAutomated = 26;
inline constexpr VstInt32 effString2Parameter = 27;
inline constexpr VstInt32 effGetNumProgramCategories = 28;
inline constexpr VstInt32 effGetProgramNameIndexed = 29;
inline constexpr VstInt32 effCopyProgram = 30;
inline constexpr VstInt32 effConnectInput = 31;
inline constexpr VstInt32 effConnectOutput = 32;
inline constexpr VstInt32 effGetInputProperties = 33;
inline constexpr VstInt32 effGetOutputProperties = 34;
inline constexpr VstInt32 effGetPlugCategory = 35;
inline constexpr VstInt32 effGetCurrentPosition = 36;
inline constexpr VstInt32 effGetDestinationBuffer = 37;
inline constexpr VstInt32 effOfflineNotify = 38;
inline constexpr VstInt32 effOfflinePrepare = 39;
inline constexpr VstInt32 effOfflineRun = 40;
inline constexpr VstInt32 effProcessVarIo = 41;
inline constexpr VstInt32 effSetSpeakerArrangement = 42;
inline constexpr VstInt32 effSetBlockSizeAndSampleRate = 43;
inline constexpr VstInt32 effSetBypass = 44;
inline constexpr VstInt32 effGetEffectName = 45;
inline constexpr VstInt32 effGetErrorText = 46;
inline constexpr VstInt32 effGetVendorString = 47;
inline constexpr VstInt32 effGetProductString = 48;
inline constexpr VstInt32 effGetVendorVersion = 49;
inline constexpr VstInt32 effVendorSpecific = 50;
inline constexpr VstInt32 effCanDo = 51;
inline constexpr VstInt32 effGetTailSize = 52;
inline constexpr VstInt32 effIdle = 53;
inline constexpr VstInt32 effGetIcon = 54;
inline constexpr VstInt32 effSetViewPosition = 55;
inline constexpr VstInt32 effGetParameterProperties = 56;
inline constexpr VstInt32 effKeysRequired = 57;
inline constexpr VstInt32 effGetVstVersion = 58;

// Answer to effIdentify.
inline constexpr VstInt32 kEffectIdentify = fourCharCode('N', 'v', 'E', 'f');
static_assert(kEffectIdentify == 0x4E764566);

// ---------------------------------------------------------------------------
// Host requests: calls from the plug-in to the host's callback
// ---------------------------------------------------------------------------

inline constexpr VstInt32 audioMasterAutomate = 0;       // index, opt: a parameter the plug-in changed
inline constexpr VstInt32 audioMasterVersion = 1;        // answer: the host's interface version
inline constexpr VstInt32 audioMasterCurrentId = 2;      // answer: id of the plug-in being loaded
inline constexpr VstInt32 audioMasterIdle = 3;           // give the host's idle handling time
inline constexpr VstInt32 audioMasterPinConnected = 4;   // index: pin, value 0 input / 1 output; 0 = connected
inline constexpr VstInt32 audioMasterWantMidi = 6;
inline constexpr VstInt32 audioMasterGetTime = 7;
inline constexpr VstInt32 audioMasterProcessEvents = 8;
inline constexpr VstInt32 audioMasterSetTime = 9;        // never sent
inline constexpr VstInt32 audioMasterTempoAt = 10;
inline constexpr VstInt32 audioMasterGetNumAutomatableParameters = 11;
inline constexpr VstInt32 audioMasterGetParameterQuantization = 12;
inline constexpr VstInt32 audioMasterIOChanged = 13;
inline constexpr VstInt32 audioMasterNeedIdle = 14;
inline constexpr VstInt32 audioMasterSizeWindow = 15;
inline constexpr VstInt32 audioMasterGetSampleRate = 16;
inline constexpr VstInt32 audioMasterGetBlockSize = 17;
inline constexpr VstInt32 audioMasterGetInputLatency = 18;
inline constexpr VstInt32 audioMasterGetOutputLatency = 19;
inline constexpr VstInt32 audioMasterGetPreviousPlug = 20;
inline constexpr VstInt32 audioMasterGetNextPlug = 21;
inline constexpr VstInt32 audioMasterWillReplaceOrAccumulate = 22;
inline constexpr VstInt32 audioMasterGetCurrentProcessLevel = 23;
inline constexpr VstInt32 audioMasterGetAutomationState = 24;
inline constexpr VstInt32 audioMasterOfflineStart = 25;
inline constexpr VstInt32 audioMasterOfflineRead = 26;
inline constexpr VstInt32 audioMasterOfflineWrite = 27;
inline constexpr VstInt32 audioMasterOfflineGetCurrentPass = 28;
inline constexpr VstInt32 audioMasterOfflineGetCurrentMetaPass = 29;
inline constexpr VstInt32 audioMasterSetOutputSampleRate = 30;
inline constexpr VstInt32 audioMasterGetSpeakerArrangement = 31;
inline constexpr VstInt32 audioMasterGetVendorString = 32;
inline constexpr VstInt32 audioMasterGetProductString = 33;
inline constexpr VstInt32 audioMasterGetVendorVersion = 34;
inline constexpr VstInt32 audioMasterVendorSpecific = 35;
inline constexpr VstInt32 audioMasterSetIcon = 36;       // never sent
inline constexpr VstInt32 audioMasterCanDo = 37;
inline constexpr VstInt32 audioMasterGetLanguage = 38;
inline constexpr VstInt32 audioMasterOpenWindow = 39;
inline constexpr VstInt32 audioMasterCloseWindow = 40;
inline constexpr VstInt32 audioMasterGetDirectory = 41;
inline constexpr VstInt32 audioMasterUpdateDisplay = 42;
