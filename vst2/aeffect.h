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

// The calling convention of every function that crosses the interface: the
// five functions of the record, the host's callback and the entry point.
// 32-bit x86 Windows knows several conventions and VST 2 hosts there call with
// cdecl, so it is written out rather than left to the compiler's default (which
// a switch such as MSVC's /Gz would change). Every other target has one C
// convention, and the macro is empty. Every function stored in the record or
// passed as a callback carries it, so its type matches the pointer type.
#if defined(_WIN32) && !defined(_WIN64)
#define VREL_CALLBACK __cdecl
#else
#define VREL_CALLBACK
#endif

// The host's callback. The plug-in calls it, on whatever thread the plug-in
// itself was called on, to ask the host something (`audioMaster...` requests).
// Arguments: the caller's record (null only for the version query in `main`),
// the request number, then index, value, pointer and float as the request
// defines them. The host's answer is returned.
using audioMasterCallback = VstIntPtr(VREL_CALLBACK*)(AEffect* effect, VstInt32 opcode,
                                                      VstInt32 index, VstIntPtr value, void* ptr,
                                                      float opt);

// Called by the host, on its UI or audio thread, with an `eff...` opcode; the
// opcode list below gives each one's arguments, answer and thread.
using AEffectDispatcherProc = VstIntPtr(VREL_CALLBACK*)(AEffect* effect, VstInt32 opcode,
                                                        VstInt32 index, VstIntPtr value, void* ptr,
                                                        float opt);
// Called by the host's audio thread with arrays of `numInputs` input and
// `numOutputs` output channel pointers and the number of frames per channel.
using AEffectProcessProc = void(VREL_CALLBACK*)(AEffect* effect, float** inputs, float** outputs,
                                                VstInt32 frameCount);
// Called by the host, from any thread, to set a normalised parameter value.
using AEffectSetParameterProc = void(VREL_CALLBACK*)(AEffect* effect, VstInt32 index, float value);
// Called by the host, from any thread, to read a normalised parameter value.
using AEffectGetParameterProc = float(VREL_CALLBACK*)(AEffect* effect, VstInt32 index);

// The plug-in's entry point, exported under the symbol name `main`. The host
// calls it on its UI thread, once per effect it creates.
using VstPluginMainProc = AEffect*(VREL_CALLBACK*)(audioMasterCallback host);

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
    VstInt32 magic;                             // kEffectMagic
    AEffectDispatcherProc dispatcher;           // opcode entry (effOpen, effClose, ...)
    AEffectProcessProc process;                 // accumulating processing: adds into outputs
    AEffectSetParameterProc setParameter;       // set parameter `index` to a value from 0 to 1
    AEffectGetParameterProc getParameter;       // read parameter `index`, from 0 to 1
    VstInt32 numPrograms;                       // number of programs
    VstInt32 numParams;                         // number of parameters
    VstInt32 numInputs;                         // number of audio input channels
    VstInt32 numOutputs;                        // number of audio output channels
    VstInt32 flags;                             // capability bits, effFlags...
    VstIntPtr resvd1;                           // reserved, always 0
    VstIntPtr resvd2;                           // reserved, always 0
    VstInt32 initialDelay;                      // processing latency in samples
    VstInt32 realQualities;                     // real-time qualities (unused, 0)
    VstInt32 offQualities;                      // offline qualities (unused, 0)
    float ioRatio;                              // output to input sample ratio, 1.0
    void* object;                               // the effect object that owns this record
    void* user;                                 // free for the host; the plug-in never touches it
    VstInt32 uniqueID;                          // the plug-in's four-character identifier
    VstInt32 version;                           // the plug-in's own version number
    AEffectProcessProc processReplacing;        // replacing processing: writes over outputs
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
//
// The host sends each of them through the record's `dispatcher`. Each comment
// says what the host asks, then the arguments it uses (the others are 0 or
// null), then the answer after "->", then the host thread the call comes on:
// "UI" is the host's UI or main thread, "audio" its audio thread, and
// "suspended" means between effMainsChanged 0 and the next resume, when no
// processing runs. A yes/no answer is 1 for yes and 0 for no; text buffers
// belong to the host and get a zero-terminated ASCII text.

// Basic opcodes, served by EffectBase.

// The host has set up the record and may now call anything. -> 0. UI, once, right after main.
inline constexpr VstInt32 effOpen = 0;
// The host is done: the effect is destroyed, the record with it. -> 1. UI, the last call.
inline constexpr VstInt32 effClose = 1;
// value: program number; ignored unless below numPrograms. -> 0. UI.
inline constexpr VstInt32 effSetProgram = 2;
// -> the current program number. UI.
inline constexpr VstInt32 effGetProgram = 3;
// ptr: the new name of the current program, zero-terminated. -> 0. UI.
inline constexpr VstInt32 effSetProgramName = 4;
// ptr: buffer for the current program's name. -> 0. UI.
inline constexpr VstInt32 effGetProgramName = 5;
// index: parameter, ptr: buffer for its unit label ("dB"). -> 0. UI.
inline constexpr VstInt32 effGetParamLabel = 6;
// index: parameter, ptr: buffer for its value as text, at most 8 characters. -> 0. UI.
inline constexpr VstInt32 effGetParamDisplay = 7;
// index: parameter, ptr: buffer for its name. -> 0. UI.
inline constexpr VstInt32 effGetParamName = 8;
// -> the VU level (getVu) times 32767, truncated toward zero. UI.
inline constexpr VstInt32 effGetVu = 9;
// opt: the sample rate in Hz (value stays 0). -> 0. UI, suspended.
inline constexpr VstInt32 effSetSampleRate = 10;
// value: the largest frame count the host will pass to one processing call. -> 0. UI, suspended.
inline constexpr VstInt32 effSetBlockSize = 11;
// value: 0 suspends (processing stops), anything else resumes (it may start). -> 0. UI.
inline constexpr VstInt32 effMainsChanged = 12;
// ptr: where the editor stores the address of its rectangle. -> the editor's answer, 0 without. UI.
inline constexpr VstInt32 effEditGetRect = 13;
// ptr: the parent window. -> the editor's answer, 0 without one. UI.
inline constexpr VstInt32 effEditOpen = 14;
// Close the editor. -> 0. UI.
inline constexpr VstInt32 effEditClose = 15;
// Redraw the editor; an old call that nothing here serves. -> 0. UI.
inline constexpr VstInt32 effEditDraw = 16;
// A mouse event for the editor; an old call that nothing here serves. -> 0. UI.
inline constexpr VstInt32 effEditMouse = 17;
// A key event for the editor; an old call that nothing here serves. -> 0. UI.
inline constexpr VstInt32 effEditKey = 18;
// Give the open editor time, repeatedly. -> 0. UI.
inline constexpr VstInt32 effEditIdle = 19;
// The editor's window came to the front; an old call that nothing here serves. -> 0. UI.
inline constexpr VstInt32 effEditTop = 20;
// The editor's window went to the back; an old call that nothing here serves. -> 0. UI.
inline constexpr VstInt32 effEditSleep = 21;
// Are you a plug-in of this interface? -> kEffectIdentify ('NvEf'), whatever the arguments. UI.
inline constexpr VstInt32 effIdentify = 22;
// ptr: where to store the chunk's address, index: 1 current program, 0 bank. -> its size. UI.
inline constexpr VstInt32 effGetChunk = 23;
// ptr: chunk data, value: its size in bytes, index: 1 program, 0 bank. -> the plug-in's result. UI.
inline constexpr VstInt32 effSetChunk = 24;

// Version-2 opcodes, served by EffectBaseExt.

// ptr: the list of events (MIDI and others) for the next block. -> the plug-in's result. Audio.
inline constexpr VstInt32 effProcessEvents = 25;
// index: parameter. -> 1 when the host may automate it. UI.
inline constexpr VstInt32 effCanBeAutomated = 26;
// index: parameter, ptr: its value as text, to be parsed and set. -> 1 when taken. UI.
inline constexpr VstInt32 effString2Parameter = 27;
// -> the number of program categories. UI.
inline constexpr VstInt32 effGetNumProgramCategories = 28;
// index: program, value: category (-1 all), ptr: buffer for its name. -> 1 when written. UI.
inline constexpr VstInt32 effGetProgramNameIndexed = 29;
// index: the program to copy the current program to. -> 1 when copied. UI.
inline constexpr VstInt32 effCopyProgram = 30;
// index: input, value: not 0 when the host connected it, 0 when it disconnected it. -> 1. UI.
inline constexpr VstInt32 effConnectInput = 31;
// index: output, value: not 0 when the host connected it, 0 when it disconnected it. -> 1. UI.
inline constexpr VstInt32 effConnectOutput = 32;
// index: input, ptr: pin properties record for the plug-in to fill in. -> 1 when filled. UI.
inline constexpr VstInt32 effGetInputProperties = 33;
// index: output, ptr: pin properties record for the plug-in to fill in. -> 1 when filled. UI.
inline constexpr VstInt32 effGetOutputProperties = 34;
// -> the plug-in's category, kPlugCateg... UI.
inline constexpr VstInt32 effGetPlugCategory = 35;
// Asynchronous processing (effFlagsExtIsAsync): -> frames done of the current block. Audio.
inline constexpr VstInt32 effGetCurrentPosition = 36;
// Asynchronous processing (effFlagsExtHasBuffer): -> address of the plug-in's output. Audio.
inline constexpr VstInt32 effGetDestinationBuffer = 37;
// ptr: list of audio files, value: their number, index: 1 at the start. -> 1 when taken. UI.
inline constexpr VstInt32 effOfflineNotify = 38;
// ptr: array of offline tasks, value: their number; prepare them. -> 1 when ready. UI.
inline constexpr VstInt32 effOfflinePrepare = 39;
// ptr: array of offline tasks, value: their number; run them. -> 1 when done. UI.
inline constexpr VstInt32 effOfflineRun = 40;
// ptr: variable-rate input and output buffers, in place of process. -> 1 when processed. Audio.
inline constexpr VstInt32 effProcessVarIo = 41;
// value: input speaker arrangement (address), ptr: output one. -> 1 when accepted. UI, suspended.
inline constexpr VstInt32 effSetSpeakerArrangement = 42;
// value: block size in frames, opt: sample rate in Hz, both at once. -> 1. UI, suspended.
inline constexpr VstInt32 effSetBlockSizeAndSampleRate = 43;
// value: not 0 bypasses, 0 ends it. -> 1 when the plug-in bypasses itself. UI or audio.
inline constexpr VstInt32 effSetBypass = 44;
// ptr: buffer for the effect's name. -> 1 when written. UI.
inline constexpr VstInt32 effGetEffectName = 45;
// ptr: buffer for a text on the last error. -> 1 when written. UI.
inline constexpr VstInt32 effGetErrorText = 46;
// ptr: buffer for the vendor's name. -> 1 when written. UI.
inline constexpr VstInt32 effGetVendorString = 47;
// ptr: buffer for the product's name. -> 1 when written. UI.
inline constexpr VstInt32 effGetProductString = 48;
// -> the vendor's own version number of the plug-in. UI.
inline constexpr VstInt32 effGetVendorVersion = 49;
// index, value, ptr, opt: as a vendor defines them. -> likewise. Whichever thread the host uses.
inline constexpr VstInt32 effVendorSpecific = 50;
// ptr: a keyword of kPlugCanDoKeywords (can_do.h). -> 1 yes, -1 no, 0 don't know. UI.
inline constexpr VstInt32 effCanDo = 51;
// -> how many samples of sound follow once the input falls silent; 0 unknown. UI.
inline constexpr VstInt32 effGetTailSize = 52;
// Idle time for the plug-in, after it asked with audioMasterNeedIdle. -> its result. UI.
inline constexpr VstInt32 effIdle = 53;
// -> address of an icon for the plug-in, or 0. UI.
inline constexpr VstInt32 effGetIcon = 54;
// index: x, value: y, the new position of the editor's window. -> 1 when moved. UI.
inline constexpr VstInt32 effSetViewPosition = 55;
// index: parameter, ptr: parameter properties record to fill in. -> 1 when filled. UI.
inline constexpr VstInt32 effGetParameterProperties = 56;
// Does the editor need the keyboard? -> 0 when it does, 1 when not (inverted). UI.
inline constexpr VstInt32 effKeysRequired = 57;
// -> the version of this interface the plug-in implements: 2. UI.
inline constexpr VstInt32 effGetVstVersion = 58;

// Answer to effIdentify.
inline constexpr VstInt32 kEffectIdentify = fourCharCode('N', 'v', 'E', 'f');
static_assert(kEffectIdentify == 0x4E764566);

// ---------------------------------------------------------------------------
// Host requests: calls from the plug-in to the host's callback
// ---------------------------------------------------------------------------
//
// The plug-in sends them through the callback that `main` received, each with
// its own record (only the version query of `main` passes null). Each comment
// says what the plug-in asks or tells, then the arguments it sends (the others
// are 0, null or 0.0), then the host's answer after "->", then where it is
// sent from. A request is a plain call on the thread of the plug-in's own call
// that sends it: "audio" means from inside process or processReplacing, "UI"
// from a dispatcher call or the editor on the host's UI thread. EffectBase and
// EffectBaseExt wrap each of them in a `host...` function (automateParameter
// and is...Connected for 0 and 4); without a callback a wrapper sends nothing.

// index: parameter, opt: its new value, 0 to 1, which the plug-in set itself. -> dropped. UI.
inline constexpr VstInt32 audioMasterAutomate = 0;
// -> the host's interface version; 0 makes main refuse. Sent first, from main, on the UI thread.
inline constexpr VstInt32 audioMasterVersion = 1;
// -> the unique id of the plug-in the host is loading from this library. UI.
inline constexpr VstInt32 audioMasterCurrentId = 2;
// The plug-in is busy and lets the host run its idle handling. -> dropped. UI.
inline constexpr VstInt32 audioMasterIdle = 3;
// index: pin, value: 0 input, 1 output. -> 0 when connected (inverted). UI.
inline constexpr VstInt32 audioMasterPinConnected = 4;
// value: not 0, the plug-in wants events through effProcessEvents. -> dropped. UI.
inline constexpr VstInt32 audioMasterWantMidi = 6;
// value: flags of the time fields wanted. -> address of the host's time information, or 0. Audio.
inline constexpr VstInt32 audioMasterGetTime = 7;
// ptr: a list of events the plug-in sends out. -> 1 when the host took them. Audio.
inline constexpr VstInt32 audioMasterProcessEvents = 8;
// Set the host's transport; never sent, and no wrapper exists.
inline constexpr VstInt32 audioMasterSetTime = 9;
// value: sample position. -> the tempo there in beats per minute times 10000. Audio.
inline constexpr VstInt32 audioMasterTempoAt = 10;
// -> how many of the plug-in's parameters the host can automate. UI.
inline constexpr VstInt32 audioMasterGetNumAutomatableParameters = 11;
// -> the resolution the host automates parameters with. UI.
inline constexpr VstInt32 audioMasterGetParameterQuantization = 12;
// numInputs, numOutputs or initialDelay changed. -> not 0 when the host took it. UI.
inline constexpr VstInt32 audioMasterIOChanged = 13;
// The plug-in wants effIdle calls. -> not 0 when the host will send them. UI.
inline constexpr VstInt32 audioMasterNeedIdle = 14;
// index: width, value: height the editor's window should take, in pixels. -> not 0 when done. UI.
inline constexpr VstInt32 audioMasterSizeWindow = 15;
// -> the host's rate (dropped: a changed rate comes as effSetSampleRate during the call). UI.
inline constexpr VstInt32 audioMasterGetSampleRate = 16;
// -> the host's block size (dropped: a change comes as effSetBlockSize during the call). UI.
inline constexpr VstInt32 audioMasterGetBlockSize = 17;
// -> the input latency of the host's audio device, in samples. UI.
inline constexpr VstInt32 audioMasterGetInputLatency = 18;
// -> the output latency of the host's audio device, in samples. UI.
inline constexpr VstInt32 audioMasterGetOutputLatency = 19;
// index: input pin, always sent as 0. -> the record of the plug-in feeding it, or 0. UI.
inline constexpr VstInt32 audioMasterGetPreviousPlug = 20;
// index: output pin, always sent as 0. -> the record of the plug-in it feeds, or 0. UI.
inline constexpr VstInt32 audioMasterGetNextPlug = 21;
// -> 1 the host calls processReplacing, 2 process, 0 it cannot say. UI.
inline constexpr VstInt32 audioMasterWillReplaceOrAccumulate = 22;
// -> the kind of thread asking: 1 UI, 2 audio, 3 prefetch, 4 offline, 0 unknown. Any thread.
inline constexpr VstInt32 audioMasterGetCurrentProcessLevel = 23;
// -> the host's automation mode: 1 off, 2 read, 3 write, 4 read and write, 0 unknown. UI.
inline constexpr VstInt32 audioMasterGetAutomationState = 24;
// ptr: list of audio files, value: their number, index: how many are new. -> not 0 when begun. UI.
inline constexpr VstInt32 audioMasterOfflineStart = 25;
// ptr: offline task, value: option, index: 1 to read the source. -> not 0 on success. UI.
inline constexpr VstInt32 audioMasterOfflineRead = 26;
// ptr: offline task, value: option. -> not 0 on success. UI.
inline constexpr VstInt32 audioMasterOfflineWrite = 27;
// -> the current offline pass (the wrapper gives 1 for any answer but 0). UI.
inline constexpr VstInt32 audioMasterOfflineGetCurrentPass = 28;
// -> the current offline meta-pass (the wrapper gives 1 for any answer but 0). UI.
inline constexpr VstInt32 audioMasterOfflineGetCurrentMetaPass = 29;
// opt: the output sample rate of variable-rate processing. -> dropped. UI.
inline constexpr VstInt32 audioMasterSetOutputSampleRate = 30;
// value, ptr: where the host stores its input and output speaker arrangements. -> not 0 if so. UI.
inline constexpr VstInt32 audioMasterGetSpeakerArrangement = 31;
// ptr: buffer for the host vendor's name. -> not 0 when written. UI.
inline constexpr VstInt32 audioMasterGetVendorString = 32;
// ptr: buffer for the host's product name. -> not 0 when written. UI.
inline constexpr VstInt32 audioMasterGetProductString = 33;
// -> the host vendor's own version number of the host. UI.
inline constexpr VstInt32 audioMasterGetVendorVersion = 34;
// index, value, ptr, opt: as a host vendor defines them. -> likewise. The caller's thread.
inline constexpr VstInt32 audioMasterVendorSpecific = 35;
// Give the host an icon; never sent, and no wrapper exists.
inline constexpr VstInt32 audioMasterSetIcon = 36;
// ptr: a keyword of kHostCanDoKeywords (can_do.h). -> not 0 when the host offers it. UI.
inline constexpr VstInt32 audioMasterCanDo = 37;
// -> the language of the host's user interface (1 English, 2 German, ...). UI.
inline constexpr VstInt32 audioMasterGetLanguage = 38;
// ptr: description of a window the plug-in wants. -> its handle, or 0. UI.
inline constexpr VstInt32 audioMasterOpenWindow = 39;
// ptr: a window opened with audioMasterOpenWindow. -> not 0 when closed. UI.
inline constexpr VstInt32 audioMasterCloseWindow = 40;
// -> address of the path of the folder the plug-in was loaded from, or 0. UI.
inline constexpr VstInt32 audioMasterGetDirectory = 41;
// Parameter or program names or values changed; redraw them. -> not 0 when done. UI.
inline constexpr VstInt32 audioMasterUpdateDisplay = 42;
