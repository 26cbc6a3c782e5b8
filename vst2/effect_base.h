// EffectBase: the root of every effect object.
//
// It owns the AEffect record the host holds, turns the basic dispatcher
// opcodes 0 to 24 into virtual operations with harmless defaults, wraps the
// basic requests an effect may send to the host, and offers the value-to-text
// conversions that parameter displays use. A concrete effect derives from it
// (through EffectBaseExt) and overrides what it serves; only `process` has no
// default.
//
// The record stores `this` in its `object` field, so an EffectBase is never
// copied or moved. Objects are created with `new` and destroyed by the record's
// dispatcher when the host sends effClose.
//
// What stays: every virtual operation of EffectBase and EffectBaseExt, in the
// order declared. Effects compiled separately derive from these classes and
// call through their virtual tables, so an operation is never reordered,
// added or dropped here, even where Vrel itself does not use it.
#pragma once

#include <memory>

#include "vst2/aeffect.h"

// An editor window, attached to an effect by a derived class that has one.
// The effect owns it and forwards the editor opcodes to it. Vrel has none.
class EffectEditor {
public:
    virtual ~EffectEditor() = default;
    // effEditGetRect: `ptr` is where the editor stores its rectangle.
    virtual VstInt32 editGetRect(void* ptr) = 0;
    // effEditOpen: `ptr` is the host's parent window.
    virtual VstInt32 editOpen(void* ptr) = 0;
    // effEditClose.
    virtual void editClose() = 0;
    // effEditIdle: time for the editor on the host's UI thread.
    virtual void editIdle() = 0;
};

class EffectBase {
public:
    // Keeps the host callback (may be null: every host request then gives its
    // default) and fills in the record. Calls nothing of the host.
    EffectBase(audioMasterCallback host, VstInt32 programs, VstInt32 params) noexcept;
    EffectBase(const EffectBase&) = delete;
    EffectBase& operator=(const EffectBase&) = delete;

    // Destroys the attached editor, if any. Sends nothing to the host.
    virtual ~EffectBase();

    // The record to hand to the host.
    AEffect* getAeffect() noexcept { return &record; }

    // The object that owns a record this library filled in.
    static EffectBase* fromRecord(AEffect* effect) noexcept {
        return static_cast<EffectBase*>(effect->object);
    }

    // ---- Parameters --------------------------------------------------------
    // Called by the host (any thread) through the record's function pointers.
    virtual void setParameter(VstInt32 index, float value) noexcept;
    virtual float getParameter(VstInt32 index) noexcept;
    // Sets the parameter, then tells the host the effect changed it itself.
    virtual void automateParameter(VstInt32 index, float value) noexcept;

    // ---- Audio -------------------------------------------------------------
    // Called by the host's audio thread. `process` adds into the outputs,
    // `processReplacing` writes over them.
    virtual void process(float** inputs, float** outputs, VstInt32 frameCount) noexcept = 0;
    virtual void processReplacing(float** inputs, float** outputs, VstInt32 frameCount) noexcept;

    // ---- Dispatch ----------------------------------------------------------
    // One host request by opcode; see the opcode table in aeffect.h.
    virtual VstIntPtr dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                 float opt) noexcept;

    // ---- Lifecycle ---------------------------------------------------------
    virtual void open() noexcept;
    virtual void close() noexcept;

    // ---- Programs ----------------------------------------------------------
    virtual VstInt32 getProgram() noexcept;
    virtual void setProgram(VstInt32 program) noexcept;
    virtual void setProgramName(char* name) noexcept;
    virtual void getProgramName(char* name) noexcept;

    // ---- Parameter texts ---------------------------------------------------
    virtual void getParamLabel(VstInt32 index, char* label) noexcept;
    virtual void getParamDisplay(VstInt32 index, char* text) noexcept;
    virtual void getParamName(VstInt32 index, char* text) noexcept;

    // ---- Metering and state chunks -----------------------------------------
    virtual float getVu() noexcept;
    virtual VstInt32 getChunk(void** data, bool isPreset) noexcept;
    virtual VstInt32 setChunk(void* data, VstInt32 byteSize, bool isPreset) noexcept;

    // ---- Host settings -----------------------------------------------------
    virtual void setSampleRate(float rate) noexcept;
    virtual void setBlockSize(VstInt32 frames) noexcept;
    virtual void suspend() noexcept;
    virtual void resume() noexcept;

    // ---- Record setters, for derived classes -------------------------------
    virtual void setUniqueID(VstInt32 id) noexcept;
    virtual void setNumInputs(VstInt32 inputs) noexcept;
    virtual void setNumOutputs(VstInt32 outputs) noexcept;
    virtual void setHasVu(bool state) noexcept;
    virtual void setHasClip(bool state) noexcept;
    virtual void setCanMono(bool state) noexcept;
    virtual void setCanReplacing(bool state) noexcept;
    virtual void setProgramsAreChunks(bool state) noexcept;
    virtual void setRealtimeQualities(VstInt32 qualities) noexcept;
    virtual void setOfflineQualities(VstInt32 qualities) noexcept;
    virtual void setInitialDelay(VstInt32 delay) noexcept;

    // ---- Host settings as stored -------------------------------------------
    virtual float getSampleRate() noexcept;
    virtual VstInt32 getBlockSize() noexcept;

    // ---- Basic requests to the host ----------------------------------------
    // Without a host callback each gives a fixed default and sends nothing.
    virtual VstInt32 hostVersion() noexcept;  // 1 when the host answers 0
    virtual VstInt32 hostCurrentId() noexcept;
    virtual void hostIdle() noexcept;
    virtual bool isInputConnected(VstInt32 input) noexcept;    // host answers 0 = connected
    virtual bool isOutputConnected(VstInt32 output) noexcept;  // host answers 0 = connected

    // ---- Value-to-text conversions -----------------------------------------
    // Each writes at most 8 characters and a terminating zero into `text`
    // (nothing at all when `text` is null). The first three hand one number
    // to `floatToText`, so overriding it changes all four.
    virtual void dbToText(float gain, char* text) noexcept;        // 20·log10(gain) in dB
    virtual void hzToText(float samples, char* text) noexcept;     // sample rate ÷ samples
    virtual void msToText(float samples, char* text) noexcept;     // samples as milliseconds
    virtual void floatToText(float value, char* text) noexcept;    // sign, digits, point
    virtual void longToText(VstInt32 value, char* text) noexcept;  // "%7d"

protected:
    // Sends one request to the host. Callers have checked `hostCallback`.
    VstIntPtr callHost(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                       float opt) noexcept {
        return hostCallback(&record, opcode, index, value, ptr, opt);
    }
    void setFlag(VstInt32 bit, bool state) noexcept {
        record.flags = state ? (record.flags | bit) : (record.flags & ~bit);
    }

    float sampleRate;                      // Hz; written by setSampleRate
    std::unique_ptr<EffectEditor> editor;  // attached editor, or null
    audioMasterCallback hostCallback;      // the host; may be null
    VstInt32 programCount;                 // bounds effSetProgram
    VstInt32 paramCount;
    VstInt32 currentProgram;
    VstInt32 blockSize;  // largest frame count per block
    AEffect record;      // what the host holds

private:
    // The five functions stored in the record. Each finds the object through
    // `record.object` and forwards to the virtual operation of the same name.
    static VstIntPtr VREL_CALLBACK effectDispatcher(AEffect* effect, VstInt32 opcode,
                                                    VstInt32 index, VstIntPtr value, void* ptr,
                                                    float opt);
    static void VREL_CALLBACK effectProcess(AEffect* effect, float** inputs, float** outputs,
                                            VstInt32 frameCount);
    static void VREL_CALLBACK effectProcessReplacing(AEffect* effect, float** inputs,
                                                     float** outputs, VstInt32 frameCount);
    static void VREL_CALLBACK effectSetParameter(AEffect* effect, VstInt32 index, float value);
    static float VREL_CALLBACK effectGetParameter(AEffect* effect, VstInt32 index);
};

// Size of the buffer a value-to-text conversion needs: 8 characters and a
// zero. The digits are the engine's display texts (engine/display_text.h),
// whose buffers are this size.
inline constexpr int kDisplayTextSize = 9;
