/*
 * Implements the base effect object that sits behind the AEffect record a host holds. The
 * constructor fills the record with defaults, stores this in its object field and installs five
 * static functions. Each of those functions recovers the object with fromRecord and calls the
 * matching virtual operation, so a derived class's overrides run. The dispatcher turns the basic
 * opcodes into those virtual calls, whose defaults do nothing, answer zero or write an empty
 * string. Host requests go through callHost only after hostCallback is checked, and effClose ends
 * with the object deleting itself.
 */
#include "vst2/effect_base.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// sampleRate and blockSize hold these values until the host sets them through effSetSampleRate and
// effSetBlockSize.
inline constexpr float kDefaultSampleRate = 44100.0f;
inline constexpr VstInt32 kDefaultBlockSize = 1024;
// The record reports this identifier until a derived class calls setUniqueID.
inline constexpr VstInt32 kDefaultUniqueId = fourCharCode('N', 'o', 'E', 'f');
inline constexpr VstInt32 kDefaultVersion = 1;
inline constexpr double kVuScale = 32767.0;  // effGetVu answers the level times this

// Truncates toward zero like a plain conversion, but gives 0 for a NaN and the
// nearest limit for a value out of range, where the plain conversion would be
// undefined.
VstInt32 truncateToInt32(double value) noexcept {
    // Checked first because every comparison with NaN is false, so a NaN would otherwise pass both
    // range tests and reach the cast.
    if (std::isnan(value)) return 0;
    // Example: 1e10 gives 2147483647 and -1e10 gives -2147483648, while 16383.5 reaches the cast
    // and gives 16383.
    if (value >= 2147483647.0) return std::numeric_limits<VstInt32>::max();
    if (value <= -2147483648.0) return std::numeric_limits<VstInt32>::min();
    return static_cast<VstInt32>(value);
}

// Makes the host's buffer an empty string and leaves a null pointer alone.
void writeEmpty(char* text) noexcept {
    if (text) text[0] = '\0';
}

}  // namespace

EffectBase::EffectBase(audioMasterCallback host, VstInt32 programs, VstInt32 params) noexcept
    : sampleRate(kDefaultSampleRate),
      editor(nullptr),
      hostCallback(host),
      programCount(programs),
      paramCount(params),
      currentProgram(0),
      blockSize(kDefaultBlockSize),
      record{} {
    // Zeroes every field, so the fields not assigned below start at 0, among them realQualities,
    // offQualities and initialDelay.
    std::memset(&record, 0, sizeof record);
    record.magic = kEffectMagic;
    record.dispatcher = &EffectBase::effectDispatcher;
    record.process = &EffectBase::effectProcess;
    record.setParameter = &EffectBase::effectSetParameter;
    record.getParameter = &EffectBase::effectGetParameter;
    record.numPrograms = programs;
    record.numParams = params;
    // The record reports one input and two outputs until a derived class calls setNumInputs or
    // setNumOutputs.
    record.numInputs = 1;
    record.numOutputs = 2;
    // No capability flags are set yet; the flag setters add them through setFlag.
    record.flags = 0;
    record.ioRatio = 1.0f;
    // fromRecord reads this pointer back, so every call the host makes through the record reaches
    // this object.
    record.object = this;
    record.user = nullptr;
    record.uniqueID = kDefaultUniqueId;
    record.version = kDefaultVersion;
    record.processReplacing = &EffectBase::effectProcessReplacing;
}

EffectBase::~EffectBase() = default;  // the unique_ptr destroys the editor, if any

// ---------------------------------------------------------------------------
// The functions stored in the record
// ---------------------------------------------------------------------------

VstIntPtr VREL_CALLBACK EffectBase::effectDispatcher(AEffect* effect, VstInt32 opcode,
                                                     VstInt32 index, VstIntPtr value, void* ptr,
                                                     float opt) {
    EffectBase* object = fromRecord(effect);
    // effClose is handled here rather than in dispatcher because the object is deleted, and the
    // record inside it goes with it, so the host must not use the record after this returns.
    if (opcode == effClose) {
        // Ordinary close handling first, then the object goes, record and all.
        if (object) {
            // The most derived dispatcher runs first, so close() and any override still see the
            // whole object before delete runs the destructors.
            object->dispatcher(opcode, index, value, ptr, opt);
            delete object;
        }
        // Answers 1 even when the record held no object.
        return 1;
    }
    // Every other opcode goes to the most derived dispatcher override.
    return object->dispatcher(opcode, index, value, ptr, opt);
}

void VREL_CALLBACK EffectBase::effectProcess(AEffect* effect, float** inputs, float** outputs,
                                             VstInt32 frameCount) {
    // Forwards to the pure virtual process, so the concrete effect's own version runs.
    fromRecord(effect)->process(inputs, outputs, frameCount);
}

void VREL_CALLBACK EffectBase::effectProcessReplacing(AEffect* effect, float** inputs,
                                                      float** outputs, VstInt32 frameCount) {
    fromRecord(effect)->processReplacing(inputs, outputs, frameCount);
}

void VREL_CALLBACK EffectBase::effectSetParameter(AEffect* effect, VstInt32 index, float value) {
    // A change made by the host is not reported back to the host.
    fromRecord(effect)->setParameter(index, value);
}

float VREL_CALLBACK EffectBase::effectGetParameter(AEffect* effect, VstInt32 index) {
    return fromRecord(effect)->getParameter(index);
}

// ---------------------------------------------------------------------------
// The basic dispatcher
// ---------------------------------------------------------------------------

VstIntPtr EffectBase::dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                 float opt) noexcept {
    char* text = static_cast<char*>(ptr);
    switch (opcode) {
        case effOpen: open(); break;
        case effClose: close(); break;
        case effSetProgram:
            // Only values below programCount change the program. With 4 programs, for example, 3
            // is accepted and 4 is ignored.
            if (value < programCount) setProgram(static_cast<VstInt32>(value));
            break;
        case effGetProgram: return getProgram();
        case effSetProgramName: setProgramName(text); break;
        case effGetProgramName: getProgramName(text); break;
        case effGetParamLabel: getParamLabel(index, text); break;
        case effGetParamDisplay: getParamDisplay(index, text); break;
        case effGetParamName: getParamName(index, text); break;
        // Example: a level of 0.5 gives 0.5 × 32767 = 16383.5, which truncates to 16383, and a
        // level of 2 gives 65534.
        case effGetVu: return truncateToInt32(static_cast<double>(getVu()) * kVuScale);
        case effSetSampleRate: setSampleRate(opt); break;
        case effSetBlockSize: setBlockSize(static_cast<VstInt32>(value)); break;
        // A value of 0 calls suspend and any other value calls resume.
        case effMainsChanged:
            if (value == 0)
                suspend();
            else
                resume();
            break;
        // Without an attached editor, the editor opcodes answer 0 and do nothing.
        case effEditGetRect: return editor ? editor->editGetRect(ptr) : 0;
        case effEditOpen: return editor ? editor->editOpen(ptr) : 0;
        case effEditClose:
            if (editor) editor->editClose();
            break;
        case effEditIdle:
            if (editor) editor->editIdle();
            break;
        case effIdentify: return kEffectIdentify;
        // A nonzero index selects the preset form. The answer is whatever getChunk returns, which
        // is 0 by default.
        case effGetChunk: return getChunk(static_cast<void**>(ptr), index != 0);
        // value carries the byte size of the chunk at ptr, and a nonzero index again selects the
        // preset form.
        case effSetChunk: return setChunk(ptr, static_cast<VstInt32>(value), index != 0);
        default: break;  // effEditDraw, effEditMouse, effEditKey, effEditTop, effEditSleep
    }
    // Opcodes that only set something, and opcodes not listed, answer 0.
    return 0;
}

// ---------------------------------------------------------------------------
// Defaults: parameters, audio, lifecycle
// ---------------------------------------------------------------------------

void EffectBase::setParameter(VstInt32, float) noexcept {}
float EffectBase::getParameter(VstInt32) noexcept { return 0.0f; }

void EffectBase::automateParameter(VstInt32 index, float value) noexcept {
    setParameter(index, value);  // the effect's state changes before the host hears of it
    if (hostCallback) callHost(audioMasterAutomate, index, 0, nullptr, value);
}

void EffectBase::processReplacing(float**, float**, VstInt32) noexcept {}
void EffectBase::open() noexcept {}
void EffectBase::close() noexcept {}

// ---------------------------------------------------------------------------
// Defaults: programs and parameter texts
// ---------------------------------------------------------------------------

VstInt32 EffectBase::getProgram() noexcept { return currentProgram; }
// Stores the number unchecked, since the dispatcher has already compared it with programCount.
void EffectBase::setProgram(VstInt32 program) noexcept { currentProgram = program; }
void EffectBase::setProgramName(char* name) noexcept { writeEmpty(name); }
void EffectBase::getProgramName(char* name) noexcept { writeEmpty(name); }
void EffectBase::getParamLabel(VstInt32, char* label) noexcept { writeEmpty(label); }
void EffectBase::getParamDisplay(VstInt32, char* text) noexcept { writeEmpty(text); }
void EffectBase::getParamName(VstInt32, char* text) noexcept { writeEmpty(text); }

// ---------------------------------------------------------------------------
// Defaults: metering and chunks
// ---------------------------------------------------------------------------

float EffectBase::getVu() noexcept { return 0.0f; }
VstInt32 EffectBase::getChunk(void**, bool) noexcept { return 0; }
VstInt32 EffectBase::setChunk(void*, VstInt32, bool) noexcept { return 0; }

// ---------------------------------------------------------------------------
// Defaults: host settings and record setters
// ---------------------------------------------------------------------------

void EffectBase::setSampleRate(float rate) noexcept { sampleRate = rate; }
// These are plain stores that tell the host nothing. hostGetSampleRate and hostGetBlockSize in the
// extended class read the same fields.
void EffectBase::setBlockSize(VstInt32 frames) noexcept { blockSize = frames; }
void EffectBase::suspend() noexcept {}
void EffectBase::resume() noexcept {}

void EffectBase::setUniqueID(VstInt32 id) noexcept { record.uniqueID = id; }
void EffectBase::setNumInputs(VstInt32 inputs) noexcept { record.numInputs = inputs; }
void EffectBase::setNumOutputs(VstInt32 outputs) noexcept { record.numOutputs = outputs; }
// Each flag setter sets or clears one bit of record.flags and keeps the others. For example, flags
// 0b0101 with bit 0b0100 cleared become 0b0001.
void EffectBase::setHasVu(bool state) noexcept { setFlag(effFlagsHasVu, state); }
void EffectBase::setHasClip(bool state) noexcept { setFlag(effFlagsHasClip, state); }
void EffectBase::setCanMono(bool state) noexcept { setFlag(effFlagsCanMono, state); }
void EffectBase::setCanReplacing(bool state) noexcept { setFlag(effFlagsCanReplacing, state); }
void EffectBase::setProgramsAreChunks(bool state) noexcept {
    setFlag(effFlagsProgramChunks, state);
}
// Written straight into the record fields the host reads.
void EffectBase::setRealtimeQualities(VstInt32 q) noexcept { record.realQualities = q; }
void EffectBase::setOfflineQualities(VstInt32 q) noexcept { record.offQualities = q; }
void EffectBase::setInitialDelay(VstInt32 delay) noexcept { record.initialDelay = delay; }

float EffectBase::getSampleRate() noexcept { return sampleRate; }
VstInt32 EffectBase::getBlockSize() noexcept { return blockSize; }

// ---------------------------------------------------------------------------
// Basic requests to the host
// ---------------------------------------------------------------------------

VstInt32 EffectBase::hostVersion() noexcept {
    // Without a host, or when the host answers 0, the reported version is 1; any other answer,
    // such as 2, is passed on unchanged.
    if (!hostCallback) return 1;
    const auto answer = static_cast<VstInt32>(callHost(audioMasterVersion, 0, 0, nullptr, 0.0f));
    return answer == 0 ? 1 : answer;
}

VstInt32 EffectBase::hostCurrentId() noexcept {
    // Without a host the answer is 0.
    if (!hostCallback) return 0;
    return static_cast<VstInt32>(callHost(audioMasterCurrentId, 0, 0, nullptr, 0.0f));
}

void EffectBase::hostIdle() noexcept {
    if (hostCallback) callHost(audioMasterIdle, 0, 0, nullptr, 0.0f);
}

bool EffectBase::isInputConnected(VstInt32 input) noexcept {
    // Without a host every pin counts as connected.
    if (!hostCallback) return true;
    return callHost(audioMasterPinConnected, input, 0, nullptr, 0.0f) == 0;
}

bool EffectBase::isOutputConnected(VstInt32 output) noexcept {
    if (!hostCallback) return true;
    // Uses the same request as isInputConnected, with value 1 instead of 0 marking the index as an
    // output pin.
    return callHost(audioMasterPinConnected, output, 1, nullptr, 0.0f) == 0;
}
