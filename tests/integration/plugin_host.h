// A small test host: loads the built plug-in as a host does and drives each
// effect only through the exported `main` and the record it returns.
#pragma once

#include <string>
#include <vector>

#include "tests/host_call.h"
#include "tools/plugin_loader.h"
#include "vst2/aeffect.h"

namespace vrel::test {

// The plug-in file under test, loaded once for the whole test program.
VstPluginMainProc pluginMain();

// What the test host's callback has been asked, and what it answers to the
// version query (other requests get 0).
struct HostLog {
    std::vector<HostCall> requests;
    VstIntPtr versionAnswer = 2400;
};
HostLog& hostLog();
VstIntPtr VREL_CALLBACK testHostCallback(AEffect* effect, VstInt32 opcode, VstInt32 index,
                                         VstIntPtr value, void* ptr, float opt);

// One effect, opened through `main` and closed with effClose.
class Instance {
public:
    Instance();
    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    AEffect* record() const { return effect_; }
    AEffect* operator->() const { return effect_; }

    VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0,
                       void* ptr = nullptr, float opt = 0.0f) const;
    // effClose; the instance is gone afterwards. Returns the answer.
    VstIntPtr close();

    void setParameter(VstInt32 index, float value) const;
    float getParameter(VstInt32 index) const;
    // A text opcode's answer as a string, from a zero-filled 64-byte buffer.
    std::string text(VstInt32 opcode, VstInt32 index = 0) const;

    void processReplacing(float* inL, float* inR, float* outL, float* outR, VstInt32 n) const;
    void process(float* inL, float* inR, float* outL, float* outR, VstInt32 n) const;

private:
    AEffect* effect_ = nullptr;
};

}  // namespace vrel::test
