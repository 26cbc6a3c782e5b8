// EffectBaseExt: the version-2 half of the interface, between EffectBase and
// a concrete effect.
//
// It serves dispatcher opcodes 25 to 58 through virtual operations of its own
// and hands every other opcode to EffectBase. It also wraps the version-2
// requests to the host (6 to 42) and sets the flag bits 8 to 11. It holds no
// data of its own, and every default is harmless: it answers 0, false, null or
// a fixed number, does nothing, touches one flag bit, or sends one request.
//
// Pointers that the interface carries in an integer (the value of
// effSetSpeakerArrangement and of audioMasterGetSpeakerArrangement, several
// answers and results) travel at full width through the pointer-sized value
// and result.
//
// Its virtual operations stay as declared, in this order, none added or
// dropped: see effect_base.h.
#pragma once

#include "vst2/can_do.h"
#include "vst2/effect_base.h"

class EffectBaseExt : public EffectBase {
public:
    EffectBaseExt(audioMasterCallback host, VstInt32 programs, VstInt32 params) noexcept
        : EffectBase(host, programs, params) {}
    ~EffectBaseExt() override;

    // Serves opcodes 25 to 58; all others go to EffectBase's own dispatching.
    VstIntPtr dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                         float opt) noexcept override;

    // Keywords of the capability queries: what a host may offer (asked with
    // hostCanDo) and what an effect may offer (asked by the host with effCanDo).
    static constexpr const auto& hostCanDoKeywords = kHostCanDoKeywords;
    static constexpr const auto& plugCanDoKeywords = kPlugCanDoKeywords;

    // Sends audioMasterProcessEvents; true only when the host answers exactly 1.
    bool hostProcessEvents(void* events) noexcept;

    // The virtual operations below keep this order: it is the order of the
    // virtual table that derived classes extend. Operations named host...
    // send one request each (number in the comment) and give a fixed default
    // without a host callback.

    virtual void hostWantMidi(VstInt32 filter) noexcept;                  // 6
    virtual void* hostGetTime(VstInt32 filter) noexcept;                  // 7
    virtual VstInt32 hostTempoAt(VstInt32 position) noexcept;             // 10
    virtual VstInt32 processEvents(void* events) noexcept;                // effProcessEvents
    virtual VstInt32 hostGetNumAutomatableParameters() noexcept;          // 11
    virtual VstInt32 hostGetParameterQuantization() noexcept;             // 12
    virtual bool canBeAutomated(VstInt32 index) noexcept;                 // effCanBeAutomated
    virtual bool stringToParameter(VstInt32 index, char* text) noexcept;  // effString2Parameter
    virtual float getIndexedValue(VstInt32 index, VstInt32 valueIndex) noexcept;
    virtual VstInt32 getNumProgramCategories() noexcept;  // effGetNumProgramCategories
    virtual bool getProgramNameIndexed(VstInt32 category, VstInt32 index,
                                       char* text) noexcept;  // effGetProgramNameIndexed
    virtual bool copyProgram(VstInt32 destination) noexcept;  // effCopyProgram
    virtual bool hostIOChanged() noexcept;                    // 13
    virtual bool hostNeedIdle() noexcept;                     // 14
    virtual bool hostSizeWindow(VstInt32 width, VstInt32 height) noexcept;  // 15
    virtual float hostGetSampleRate() noexcept;                             // 16
    virtual VstInt32 hostGetBlockSize() noexcept;                           // 17
    virtual VstInt32 hostGetInputLatency() noexcept;                        // 18
    virtual VstInt32 hostGetOutputLatency() noexcept;                       // 19
    virtual AEffect* hostGetPreviousPlug(VstInt32 input) noexcept;          // 20
    virtual AEffect* hostGetNextPlug(VstInt32 output) noexcept;             // 21
    virtual void connectInput(VstInt32 index, bool state) noexcept;         // effConnectInput
    virtual void connectOutput(VstInt32 index, bool state) noexcept;        // effConnectOutput
    virtual bool getInputProperties(VstInt32 index, void* properties) noexcept;
    virtual bool getOutputProperties(VstInt32 index, void* properties) noexcept;
    virtual VstInt32 getPlugCategory() noexcept;              // effGetPlugCategory
    virtual VstInt32 hostWillReplaceOrAccumulate() noexcept;  // 22
    virtual VstInt32 hostGetCurrentProcessLevel() noexcept;   // 23
    virtual VstInt32 hostGetAutomationState() noexcept;       // 24
    virtual void setExtIsAsync(bool state) noexcept;          // flag bit 10
    virtual void setExtHasBuffer(bool state) noexcept;        // flag bit 11
    virtual VstInt32 getCurrentPosition() noexcept;           // effGetCurrentPosition
    virtual float* getDestinationBuffer() noexcept;           // effGetDestinationBuffer
    virtual bool hostOfflineRead(void* offline, VstInt32 option, bool readSource) noexcept;  // 26
    virtual bool hostOfflineWrite(void* offline, VstInt32 option) noexcept;                  // 27
    virtual bool hostOfflineStart(void* files, VstInt32 numAudioFiles,
                                  VstInt32 numNewAudioFiles) noexcept;  // 25
    virtual VstInt32 hostOfflineGetCurrentPass() noexcept;              // 28
    virtual VstInt32 hostOfflineGetCurrentMetaPass() noexcept;          // 29
    virtual bool offlineNotify(void* files, VstInt32 numAudioFiles, bool start) noexcept;
    virtual bool offlinePrepare(void* offline, VstInt32 count) noexcept;  // effOfflinePrepare
    virtual bool offlineRun(void* offline, VstInt32 count) noexcept;      // effOfflineRun
    virtual VstInt32 getOfflineValue1() noexcept;
    virtual VstInt32 getOfflineValue2() noexcept;
    virtual void hostSetOutputSampleRate(float rate) noexcept;                   // 30
    virtual bool hostGetSpeakerArrangement(void* input, void* output) noexcept;  // 31
    virtual bool hostGetVendorString(char* text) noexcept;                       // 32
    virtual bool hostGetProductString(char* text) noexcept;                      // 33
    virtual VstInt32 hostGetVendorVersion() noexcept;                            // 34
    virtual VstIntPtr hostVendorSpecific(VstInt32 index, VstIntPtr value, void* ptr,
                                         float opt) noexcept;  // 35
    virtual VstInt32 hostCanDo(const char* keyword) noexcept;  // 37
    virtual void setIsSynth(bool state) noexcept;              // flag bit 8
    virtual void setNoSoundInStop(bool state) noexcept;        // flag bit 9
    virtual VstInt32 hostGetLanguage() noexcept;               // 38
    virtual void* hostOpenWindow(void* window) noexcept;       // 39
    virtual bool hostCloseWindow(void* window) noexcept;       // 40
    virtual void* hostGetDirectory() noexcept;                 // 41
    virtual bool hostUpdateDisplay() noexcept;                 // 42
    virtual bool processVarIo(void* varIo) noexcept;           // effProcessVarIo
    virtual bool setSpeakerArrangement(void* input,
                                       void* output) noexcept;  // effSetSpeakerArrangement
    virtual void setBlockSizeAndSampleRate(VstInt32 frames, float rate) noexcept;
    virtual bool setBypass(bool state) noexcept;         // effSetBypass
    virtual bool getEffectName(char* text) noexcept;     // effGetEffectName
    virtual bool getErrorText(char* text) noexcept;      // effGetErrorText
    virtual bool getVendorString(char* text) noexcept;   // effGetVendorString
    virtual bool getProductString(char* text) noexcept;  // effGetProductString
    virtual VstInt32 getVendorVersion() noexcept;        // effGetVendorVersion
    virtual VstIntPtr vendorSpecific(VstInt32 index, VstIntPtr value, void* ptr,
                                     float opt) noexcept;           // effVendorSpecific
    virtual VstInt32 canDo(char* keyword) noexcept;                 // effCanDo
    virtual void* getIcon() noexcept;                               // effGetIcon
    virtual bool setViewPosition(VstInt32 x, VstInt32 y) noexcept;  // effSetViewPosition
    virtual VstInt32 getTailSize() noexcept;                        // effGetTailSize
    virtual VstInt32 idle() noexcept;                               // effIdle
    virtual bool getParameterProperties(VstInt32 index, void* properties) noexcept;
    virtual bool keysRequired() noexcept;       // effKeysRequired, inverted
    virtual VstInt32 getVstVersion() noexcept;  // effGetVstVersion

private:
    // Sends a request with a null record check; `fallback` without a host.
    VstIntPtr request(VstIntPtr fallback, VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0,
                      void* ptr = nullptr, float opt = 0.0f) noexcept {
        return hostCallback ? callHost(opcode, index, value, ptr, opt) : fallback;
    }
};
