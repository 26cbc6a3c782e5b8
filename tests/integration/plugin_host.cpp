/*
 * Runs each effect the way a host would. pluginMain loads the plug-in library once per process and
 * returns its entry point. Instance calls that entry point with testHostCallback, keeps the
 * AEffect record it returns, and routes dispatch, parameter and audio calls through the record's
 * function pointers. The callback logs every request in the shared hostLog and answers only the
 * version query with a value tests can change. An Instance is ended with effClose, sent either by
 * close() or by the destructor.
 */
#include "tests/integration/plugin_host.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace vrel::test {

// The library is a function-local static, opened on the first call and reused after that.
// VREL_PLUGIN in the environment replaces the built-in path. A load failure aborts the whole test
// program, because no test can run without the plug-in.
VstPluginMainProc pluginMain() {
    static tools::PluginLibrary library;
    if (!library.isOpen()) {
        const char* override = std::getenv("VREL_PLUGIN");
        const std::string path = override ? override : VREL_PLUGIN_PATH;
        if (!library.open(path)) {
            ADD_FAILURE() << "cannot load " << path << ": " << library.error();
            std::abort();
        }
    }
    return library.entry();
}

HostLog& hostLog() {
    static HostLog log;
    return log;
}

// Every call is appended before it is answered, so a test that clears the log first sees only the
// calls its own actions caused.
VstIntPtr VREL_CALLBACK testHostCallback(AEffect* effect, VstInt32 opcode, VstInt32 index,
                                         VstIntPtr value, void* ptr, float opt) {
    hostLog().requests.push_back({effect, opcode, index, value, ptr, opt});
    return opcode == audioMasterVersion ? hostLog().versionAnswer : 0;
}

Instance::Instance() {
    // A null record aborts the program, because every member dereferences effect_ without checking
    // it.
    effect_ = pluginMain()(&testHostCallback);
    if (!effect_) {
        ADD_FAILURE() << "main returned no record";
        std::abort();
    }
}

// effect_ is null once close() has run, so effClose is sent only once.
Instance::~Instance() {
    if (effect_) close();
}

VstIntPtr Instance::dispatch(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                             float opt) const {
    return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
}

VstIntPtr Instance::close() {
    const VstIntPtr answer = dispatch(effClose);
    // Clearing the record makes the destructor skip effClose, and no other member may be called on
    // this instance afterwards.
    effect_ = nullptr;
    return answer;
}

void Instance::setParameter(VstInt32 index, float value) const {
    effect_->setParameter(effect_, index, value);
}

float Instance::getParameter(VstInt32 index) const { return effect_->getParameter(effect_, index); }

std::string Instance::text(VstInt32 opcode, VstInt32 index) const {
    // The buffer is zero-filled so the result ends at a terminator even when the plug-in writes
    // nothing, as for an out-of-range index; the result is then "".
    char buffer[64] = {};
    dispatch(opcode, index, 0, buffer);
    return buffer;
}

void Instance::processReplacing(float* inL, float* inR, float* outL, float* outR,
                                VstInt32 n) const {
    // The two channel pointers are gathered, left first, into the arrays the record's process
    // functions take.
    float* inputs[2] = {inL, inR};
    float* outputs[2] = {outL, outR};
    effect_->processReplacing(effect_, inputs, outputs, n);
}

void Instance::process(float* inL, float* inR, float* outL, float* outR, VstInt32 n) const {
    float* inputs[2] = {inL, inR};
    float* outputs[2] = {outL, outR};
    effect_->process(effect_, inputs, outputs, n);
}

}  // namespace vrel::test
