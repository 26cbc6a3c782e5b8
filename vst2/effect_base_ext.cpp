/*
 * Extends the base dispatcher with the version-2 opcodes. Each case unpacks index, value, ptr and
 * opt into the argument types of one virtual operation and converts its answer back to the integer
 * the host expects; any opcode not listed falls through to EffectBase::dispatcher. The default
 * operations refuse or answer zero, so a derived effect serves an opcode only by overriding its
 * operation. Each host request sends one message through request and turns the integer answer into
 * a bool, a 32-bit number or a pointer, keeping nothing; hostGetSampleRate and hostGetBlockSize
 * instead return the stored fields after their request.
 */
#include "vst2/effect_base_ext.h"

namespace {

// getNumProgramCategories answers with this: one category unless an effect overrides it.
inline constexpr VstInt32 kDefaultProgramCategories = 1;
// getVstVersion answers with this, and so does effGetVstVersion.
inline constexpr VstInt32 kInterfaceVersion = 2;

// Turns a bool into 1 or 0, the success value the host reads.
VstIntPtr asResult(bool b) noexcept { return b ? 1 : 0; }
// Hands a pointer to the host as the integer result, so null becomes 0.
VstIntPtr asResult(const void* p) noexcept { return reinterpret_cast<VstIntPtr>(p); }
// Converts a pointer-sized value to 32 bits; a value outside the 32-bit range does not keep its
// value.
VstInt32 narrow(VstIntPtr v) noexcept { return static_cast<VstInt32>(v); }
template <typename T>
T* asPointer(VstIntPtr v) noexcept {
    return reinterpret_cast<T*>(v);
}

}  // namespace

EffectBaseExt::~EffectBaseExt() = default;

// ---------------------------------------------------------------------------
// Dispatcher for the version-2 opcodes
// ---------------------------------------------------------------------------

VstIntPtr EffectBaseExt::dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                    float opt) noexcept {
    // The string opcodes read ptr as a text buffer; the other opcodes pass it on untouched.
    char* text = static_cast<char*>(ptr);
    switch (opcode) {
        // The event block at ptr goes on unchecked, and the answer is processEvents's own number.
        case effProcessEvents: return processEvents(ptr);
        case effCanBeAutomated: return asResult(canBeAutomated(index));
        case effString2Parameter: return asResult(stringToParameter(index, text));
        case effGetNumProgramCategories: return getNumProgramCategories();
        case effGetProgramNameIndexed:
            // value is handed on as the first argument and index as the second.
            return asResult(getProgramNameIndexed(narrow(value), index, text));
        case effCopyProgram: return asResult(copyProgram(index));
        // The connection state is value != 0. Both connect opcodes always answer 1, whatever the
        // override does.
        case effConnectInput: connectInput(index, value != 0); return 1;
        case effConnectOutput: connectOutput(index, value != 0); return 1;
        case effGetInputProperties: return asResult(getInputProperties(index, ptr));
        case effGetOutputProperties: return asResult(getOutputProperties(index, ptr));
        case effGetPlugCategory: return getPlugCategory();
        case effGetCurrentPosition: return getCurrentPosition();
        case effGetDestinationBuffer: return asResult(getDestinationBuffer());
        // value goes as the second argument, and a nonzero index becomes the flag.
        case effOfflineNotify: return asResult(offlineNotify(ptr, narrow(value), index != 0));
        case effOfflinePrepare: return asResult(offlinePrepare(ptr, narrow(value)));
        case effOfflineRun: return asResult(offlineRun(ptr, narrow(value)));
        case effProcessVarIo: return asResult(processVarIo(ptr));
        case effSetSpeakerArrangement:
            // value carries the first pointer and ptr carries the second.
            return asResult(setSpeakerArrangement(asPointer<void>(value), ptr));
        // value is the block size and opt the sample rate; the answer is always 1.
        case effSetBlockSizeAndSampleRate: setBlockSizeAndSampleRate(narrow(value), opt); return 1;
        case effSetBypass: return asResult(setBypass(value != 0));
        case effGetEffectName: return asResult(getEffectName(text));
        case effGetErrorText: return asResult(getErrorText(text));
        case effGetVendorString: return asResult(getVendorString(text));
        case effGetProductString: return asResult(getProductString(text));
        case effGetVendorVersion: return getVendorVersion();
        // All four arguments are passed through, and the answer is returned unchanged.
        case effVendorSpecific: return vendorSpecific(index, value, ptr, opt);
        // The keyword text is passed on as is. A default effect answers 0 to every keyword,
        // including those in kPlugCanDoKeywords.
        case effCanDo: return canDo(text);
        case effGetTailSize: return getTailSize();
        case effIdle: return idle();
        case effGetIcon: return asResult(getIcon());
        case effSetViewPosition: return asResult(setViewPosition(index, narrow(value)));
        case effGetParameterProperties: return asResult(getParameterProperties(index, ptr));
        // The answer runs opposite to the operation: keysRequired returning false makes the
        // dispatcher answer 1, and true makes it answer 0.
        case effKeysRequired: return keysRequired() ? 0 : 1;
        case effGetVstVersion: return getVstVersion();
        // EffectBase::dispatcher serves every opcode not listed here, including the basic ones,
        // and answers 0 to any it does not know either.
        default: return EffectBase::dispatcher(opcode, index, value, ptr, opt);
    }
}

// ---------------------------------------------------------------------------
// Defaults: operations the host reaches through the dispatcher
// ---------------------------------------------------------------------------

VstInt32 EffectBaseExt::processEvents(void*) noexcept { return 0; }
// Every parameter is reported as automatable unless a derived effect overrides this.
bool EffectBaseExt::canBeAutomated(VstInt32) noexcept { return true; }
bool EffectBaseExt::stringToParameter(VstInt32, char*) noexcept { return false; }
float EffectBaseExt::getIndexedValue(VstInt32, VstInt32) noexcept { return 0.0f; }
VstInt32 EffectBaseExt::getNumProgramCategories() noexcept { return kDefaultProgramCategories; }
bool EffectBaseExt::getProgramNameIndexed(VstInt32, VstInt32, char*) noexcept { return false; }
bool EffectBaseExt::copyProgram(VstInt32) noexcept { return false; }
void EffectBaseExt::connectInput(VstInt32, bool) noexcept {}
void EffectBaseExt::connectOutput(VstInt32, bool) noexcept {}
bool EffectBaseExt::getInputProperties(VstInt32, void*) noexcept { return false; }
bool EffectBaseExt::getOutputProperties(VstInt32, void*) noexcept { return false; }
VstInt32 EffectBaseExt::getPlugCategory() noexcept {
    // Follows the effFlagsIsSynth bit that setIsSynth sets: with the bit set the category is
    // kPlugCategSynth, and without it the category is kPlugCategUnknown.
    return (record.flags & effFlagsIsSynth) ? kPlugCategSynth : kPlugCategUnknown;
}
VstInt32 EffectBaseExt::getCurrentPosition() noexcept { return 0; }
float* EffectBaseExt::getDestinationBuffer() noexcept { return nullptr; }
bool EffectBaseExt::offlineNotify(void*, VstInt32, bool) noexcept { return false; }
bool EffectBaseExt::offlinePrepare(void*, VstInt32) noexcept { return false; }
bool EffectBaseExt::offlineRun(void*, VstInt32) noexcept { return false; }
VstInt32 EffectBaseExt::getOfflineValue1() noexcept { return 0; }
VstInt32 EffectBaseExt::getOfflineValue2() noexcept { return 0; }
bool EffectBaseExt::processVarIo(void*) noexcept { return false; }
bool EffectBaseExt::setSpeakerArrangement(void*, void*) noexcept { return false; }

void EffectBaseExt::setBlockSizeAndSampleRate(VstInt32 frames, float rate) noexcept {
    // Written directly: overrides of setBlockSize and setSampleRate do not see it.
    blockSize = frames;
    sampleRate = rate;
}

bool EffectBaseExt::setBypass(bool) noexcept { return false; }
bool EffectBaseExt::getEffectName(char*) noexcept { return false; }
bool EffectBaseExt::getErrorText(char*) noexcept { return false; }
bool EffectBaseExt::getVendorString(char*) noexcept { return false; }
bool EffectBaseExt::getProductString(char*) noexcept { return false; }
VstInt32 EffectBaseExt::getVendorVersion() noexcept { return 0; }
VstIntPtr EffectBaseExt::vendorSpecific(VstInt32, VstIntPtr, void*, float) noexcept { return 0; }
VstInt32 EffectBaseExt::canDo(char*) noexcept { return 0; }
void* EffectBaseExt::getIcon() noexcept { return nullptr; }
bool EffectBaseExt::setViewPosition(VstInt32, VstInt32) noexcept { return false; }
VstInt32 EffectBaseExt::getTailSize() noexcept { return 0; }
VstInt32 EffectBaseExt::idle() noexcept { return 0; }
bool EffectBaseExt::getParameterProperties(VstInt32, void*) noexcept { return false; }
bool EffectBaseExt::keysRequired() noexcept { return false; }
VstInt32 EffectBaseExt::getVstVersion() noexcept { return kInterfaceVersion; }

// ---------------------------------------------------------------------------
// Flag setters
// ---------------------------------------------------------------------------

void EffectBaseExt::setIsSynth(bool state) noexcept { setFlag(effFlagsIsSynth, state); }
void EffectBaseExt::setNoSoundInStop(bool state) noexcept { setFlag(effFlagsNoSoundInStop, state); }
void EffectBaseExt::setExtIsAsync(bool state) noexcept { setFlag(effFlagsExtIsAsync, state); }
void EffectBaseExt::setExtHasBuffer(bool state) noexcept { setFlag(effFlagsExtHasBuffer, state); }

// ---------------------------------------------------------------------------
// Requests to the host. One request per call, nothing cached.
// ---------------------------------------------------------------------------

void EffectBaseExt::hostWantMidi(VstInt32 filter) noexcept {
    // filter travels as the value argument, and the host's answer is dropped.
    request(0, audioMasterWantMidi, 0, filter);
}
void* EffectBaseExt::hostGetTime(VstInt32 filter) noexcept {
    // The host's answer is read as a pointer, so an answer of 0 gives null.
    return asPointer<void>(request(0, audioMasterGetTime, 0, filter));
}
bool EffectBaseExt::hostProcessEvents(void* events) noexcept {
    // Only an answer of exactly 1 counts as handled; any other answer, nonzero ones included,
    // gives false.
    return request(0, audioMasterProcessEvents, 0, 0, events) == 1;
}
VstInt32 EffectBaseExt::hostTempoAt(VstInt32 position) noexcept {
    // position travels as the value argument, and the answer is narrowed to 32 bits.
    return narrow(request(0, audioMasterTempoAt, 0, position));
}
VstInt32 EffectBaseExt::hostGetNumAutomatableParameters() noexcept {
    return narrow(request(0, audioMasterGetNumAutomatableParameters));
}
VstInt32 EffectBaseExt::hostGetParameterQuantization() noexcept {
    return narrow(request(0, audioMasterGetParameterQuantization));
}
bool EffectBaseExt::hostIOChanged() noexcept { return request(0, audioMasterIOChanged) != 0; }
bool EffectBaseExt::hostNeedIdle() noexcept { return request(0, audioMasterNeedIdle) != 0; }
bool EffectBaseExt::hostSizeWindow(VstInt32 width, VstInt32 height) noexcept {
    // width goes as index and height as value; any nonzero answer counts as accepted.
    return request(0, audioMasterSizeWindow, width, height) != 0;
}

float EffectBaseExt::hostGetSampleRate() noexcept {
    // The host answers by setting the rate through the dispatcher, if at all;
    // the field is read after the call returns.
    request(0, audioMasterGetSampleRate);
    return sampleRate;
}
VstInt32 EffectBaseExt::hostGetBlockSize() noexcept {
    // Works like hostGetSampleRate: the request's own answer is dropped and the stored blockSize
    // is returned.
    request(0, audioMasterGetBlockSize);
    return blockSize;
}

VstInt32 EffectBaseExt::hostGetInputLatency() noexcept {
    return narrow(request(0, audioMasterGetInputLatency));
}
VstInt32 EffectBaseExt::hostGetOutputLatency() noexcept {
    return narrow(request(0, audioMasterGetOutputLatency));
}
AEffect* EffectBaseExt::hostGetPreviousPlug(VstInt32) noexcept {
    return asPointer<AEffect>(request(0, audioMasterGetPreviousPlug));
}
AEffect* EffectBaseExt::hostGetNextPlug(VstInt32) noexcept {
    return asPointer<AEffect>(request(0, audioMasterGetNextPlug));
}
VstInt32 EffectBaseExt::hostWillReplaceOrAccumulate() noexcept {
    return narrow(request(0, audioMasterWillReplaceOrAccumulate));
}
VstInt32 EffectBaseExt::hostGetCurrentProcessLevel() noexcept {
    return narrow(request(0, audioMasterGetCurrentProcessLevel));
}
VstInt32 EffectBaseExt::hostGetAutomationState() noexcept {
    return narrow(request(0, audioMasterGetAutomationState));
}
bool EffectBaseExt::hostOfflineRead(void* offline, VstInt32 option, bool readSource) noexcept {
    // readSource becomes index 1 or 0, option becomes the value, and the offline block becomes the
    // ptr argument.
    return request(0, audioMasterOfflineRead, readSource ? 1 : 0, option, offline) != 0;
}
bool EffectBaseExt::hostOfflineWrite(void* offline, VstInt32 option) noexcept {
    return request(0, audioMasterOfflineWrite, 0, option, offline) != 0;
}
bool EffectBaseExt::hostOfflineStart(void* files, VstInt32 numAudioFiles,
                                     VstInt32 numNewAudioFiles) noexcept {
    // numNewAudioFiles goes as index and numAudioFiles as value, the opposite of their order in
    // the signature.
    return request(0, audioMasterOfflineStart, numNewAudioFiles, numAudioFiles, files) != 0;
}
VstInt32 EffectBaseExt::hostOfflineGetCurrentPass() noexcept {
    // Any nonzero answer is reported as 1; hostOfflineGetCurrentMetaPass below does the same.
    return request(0, audioMasterOfflineGetCurrentPass) != 0 ? 1 : 0;
}
VstInt32 EffectBaseExt::hostOfflineGetCurrentMetaPass() noexcept {
    return request(0, audioMasterOfflineGetCurrentMetaPass) != 0 ? 1 : 0;
}
void EffectBaseExt::hostSetOutputSampleRate(float rate) noexcept {
    // The rate travels in the float argument, while index, value and ptr are 0.
    request(0, audioMasterSetOutputSampleRate, 0, 0, nullptr, rate);
}
bool EffectBaseExt::hostGetSpeakerArrangement(void* input, void* output) noexcept {
    // The input pointer travels as an integer in value, and the output pointer travels in ptr.
    return request(0, audioMasterGetSpeakerArrangement, 0, asResult(input), output) != 0;
}
bool EffectBaseExt::hostGetVendorString(char* text) noexcept {
    return request(0, audioMasterGetVendorString, 0, 0, text) != 0;
}
bool EffectBaseExt::hostGetProductString(char* text) noexcept {
    return request(0, audioMasterGetProductString, 0, 0, text) != 0;
}
VstInt32 EffectBaseExt::hostGetVendorVersion() noexcept {
    return narrow(request(0, audioMasterGetVendorVersion));
}
VstIntPtr EffectBaseExt::hostVendorSpecific(VstInt32 index, VstIntPtr value, void* ptr,
                                            float opt) noexcept {
    return request(0, audioMasterVendorSpecific, index, value, ptr, opt);
}
VstInt32 EffectBaseExt::hostCanDo(const char* keyword) noexcept {
    // The const_cast is needed because the ptr argument is not const. Any nonzero answer becomes
    // 1.
    return request(0, audioMasterCanDo, 0, 0, const_cast<char*>(keyword)) != 0 ? 1 : 0;
}
VstInt32 EffectBaseExt::hostGetLanguage() noexcept {
    return narrow(request(0, audioMasterGetLanguage));
}
void* EffectBaseExt::hostOpenWindow(void* window) noexcept {
    // The host's answer is read as a pointer, so 0 gives null.
    return asPointer<void>(request(0, audioMasterOpenWindow, 0, 0, window));
}
bool EffectBaseExt::hostCloseWindow(void* window) noexcept {
    return request(0, audioMasterCloseWindow, 0, 0, window) != 0;
}
void* EffectBaseExt::hostGetDirectory() noexcept {
    return asPointer<void>(request(0, audioMasterGetDirectory));
}
bool EffectBaseExt::hostUpdateDisplay() noexcept {
    // Any nonzero answer counts as success.
    return request(0, audioMasterUpdateDisplay) != 0;
}
