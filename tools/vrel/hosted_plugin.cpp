#include "tools/vrel/hosted_plugin.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

#include "tools/vrel/tool_error.h"

namespace vrel::cli {

namespace {

// The host state a plug-in may ask for. The tool hosts one plug-in at a time.
struct HostState {
    float sampleRate = 44100.0f;
    VstInt32 blockSize = 512;
};
HostState gHost;

VstIntPtr VREL_CALLBACK hostCallback(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
    switch (opcode) {
        case audioMasterVersion: return kHostVersion;
        case audioMasterGetSampleRate: return static_cast<VstIntPtr>(gHost.sampleRate);
        case audioMasterGetBlockSize: return gHost.blockSize;
        default: return 0;  // everything else: not supported
    }
}

constexpr std::size_t kTextBuffer = 256;  // generous: some plug-ins write long texts

}  // namespace

std::string fourCharText(VstInt32 code) {
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const auto c = static_cast<unsigned char>((static_cast<std::uint32_t>(code) >> shift) & 0xff);
        s += std::isprint(c) ? static_cast<char>(c) : '?';
    }
    return s;
}

HostedPlugin::HostedPlugin(const std::string& path) : path_(path) {
    if (!library_.open(path)) {
        throw ToolError(kExitPlugin, "cannot load plug-in: " + library_.error() +
                                         " (give a VST 2 plug-in file with --plugin)");
    }
    effect_ = library_.entry()(&hostCallback);
    if (!effect_) {
        throw ToolError(kExitPlugin, "plug-in " + path + " refused to start: its 'main' returned no record");
    }
    if (effect_->magic != kEffectMagic) {
        effect_ = nullptr;  // not a record we may call through
        throw ToolError(kExitPlugin, "plug-in " + path + " returned a record without the VST 2 magic 'VstP'");
    }
    const bool channelsOk = effect_->numInputs >= 1 && effect_->numInputs <= 2 &&
                            effect_->numOutputs >= 1 && effect_->numOutputs <= 2;
    if (!channelsOk) {
        const std::string counts = std::to_string(effect_->numInputs) + " inputs and " +
                                   std::to_string(effect_->numOutputs) + " outputs";
        close();
        throw ToolError(kExitPlugin, "plug-in " + path + " has " + counts +
                                         "; vrel hosts effects with 1 or 2 inputs and outputs");
    }
}

HostedPlugin::~HostedPlugin() { close(); }

void HostedPlugin::close() {
    if (effect_) dispatch(effClose);
    effect_ = nullptr;
}

VstIntPtr HostedPlugin::dispatch(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                 float opt) {
    return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
}

void HostedPlugin::setSampleRate(float rate) {
    gHost.sampleRate = rate;
    dispatch(effSetSampleRate, 0, 0, nullptr, rate);
}

void HostedPlugin::setBlockSize(VstInt32 frames) {
    gHost.blockSize = frames;
    dispatch(effSetBlockSize, 0, frames);
}

std::string HostedPlugin::text(VstInt32 opcode, VstInt32 index) {
    char buffer[kTextBuffer] = {};
    dispatch(opcode, index, 0, buffer);
    buffer[kTextBuffer - 1] = '\0';
    return buffer;
}

std::string HostedPlugin::paramName(int index) { return text(effGetParamName, index); }
std::string HostedPlugin::paramLabel(int index) { return text(effGetParamLabel, index); }
std::string HostedPlugin::paramDisplay(int index) { return text(effGetParamDisplay, index); }
std::string HostedPlugin::programName() { return text(effGetProgramName, 0); }
float HostedPlugin::getParameter(int index) { return effect_->getParameter(effect_, index); }
void HostedPlugin::setParameter(int index, float value) { effect_->setParameter(effect_, index, value); }

void HostedPlugin::processReplacing(float** inputs, float** outputs, VstInt32 frames) {
    effect_->processReplacing(effect_, inputs, outputs, frames);
}

void HostedPlugin::process(float** inputs, float** outputs, VstInt32 frames) {
    effect_->process(effect_, inputs, outputs, frames);
}

void HostedPlugin::render(float** inputs, float** outputs, VstInt32 frames) {
    if (effect_->flags & effFlagsCanReplacing) {
        processReplacing(inputs, outputs, frames);
        return;
    }
    // An old plug-in that only accumulates: start from silence.
    for (int c = 0; c < effect_->numOutputs; ++c)
        std::fill(outputs[c], outputs[c] + frames, 0.0f);
    process(inputs, outputs, frames);
}

}  // namespace vrel::cli
