/*
 * Hosts one VST 2 effect from a shared library. The constructor opens the library, calls its entry
 * with the static callback, checks the returned record, and points the record's user field back at
 * this object so the callback can answer the plug-in's rate and block-size questions. start, stop
 * and close drive the effect's session through dispatch in host order, and the destructor runs
 * stop and then close. Text queries go through one zeroed fixed buffer, and render picks
 * processReplacing or accumulating process by the record's flags.
 */
#include "tools/vrel/hosted_plugin.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdint>

#include "tools/vrel/tool_error.h"

namespace vrel::cli {

namespace {

constexpr std::size_t kTextBuffer = 256;  // generous: some plug-ins write long texts

// dlopen searches the library path for a name without a slash; a user who
// types `--plugin Vrel.so` means the file here.
std::string loadablePath(const std::string& path) {
    struct stat st = {};
    // Only a bare name that exists here gets "./": "Vrel.so" present in the current folder becomes
    // "./Vrel.so", while a bare name absent here is left for dlopen's own search.
    if (path.find('/') == std::string::npos && ::stat(path.c_str(), &st) == 0) return "./" + path;
    return path;
}

}  // namespace

std::string fourCharText(VstInt32 code) {
    std::string s;
    // The most significant byte comes first, so a code packed high-byte-first reads in its written
    // order; each unprintable byte shows as '?', always giving four characters.
    for (int shift = 24; shift >= 0; shift -= 8) {
        const auto c =
            static_cast<unsigned char>((static_cast<std::uint32_t>(code) >> shift) & 0xff);
        s += std::isprint(c) ? static_cast<char>(c) : '?';
    }
    return s;
}

VstIntPtr VREL_CALLBACK HostedPlugin::callback(AEffect* effect, VstInt32 opcode, VstInt32,
                                               VstIntPtr, void*, float) {
    // A null effect, or a null user before the constructor sets it, makes the rate and block-size
    // queries answer 0 rather than the defaults.
    const auto* self = effect ? static_cast<const HostedPlugin*>(effect->user) : nullptr;
    switch (opcode) {
        case audioMasterVersion: return kHostVersion;
        case audioMasterGetSampleRate: return self ? static_cast<VstIntPtr>(self->sampleRate_) : 0;
        case audioMasterGetBlockSize: return self ? self->blockSize_ : 0;
        default: return 0;  // everything else: not supported
    }
}

HostedPlugin::HostedPlugin(const std::string& path) : path_(path) {
    if (!library_.open(loadablePath(path))) {
        throw ToolError(kExitPlugin, "cannot load plug-in: " + library_.error() +
                                         " (give a VST 2 plug-in file with --plugin)");
    }
    effect_ = library_.entry()(&callback);
    if (!effect_) {
        throw ToolError(kExitPlugin,
                        "plug-in " + path + " refused to start: its 'main' returned no record");
    }
    if (effect_->magic != kEffectMagic) {
        effect_ = nullptr;  // not a record we may call through
        throw ToolError(kExitPlugin,
                        "plug-in " + path + " returned a record without the VST 2 magic 'VstP'");
    }
    // Set only after the magic check, so the callback reaches this object for every later query.
    effect_->user = this;
    const bool channelsOk = effect_->numInputs >= 1 && effect_->numInputs <= 2 &&
                            effect_->numOutputs >= 1 && effect_->numOutputs <= 2;
    if (!channelsOk) {
        const std::string counts = std::to_string(effect_->numInputs) + " inputs and " +
                                   std::to_string(effect_->numOutputs) + " outputs";
        // A destructor never runs for a constructor that throws, so the effect is closed here
        // before the error leaves.
        close();
        throw ToolError(kExitPlugin, "plug-in " + path + " has " + counts +
                                         "; vrel hosts effects with 1 or 2 inputs and outputs");
    }
}

HostedPlugin::~HostedPlugin() {
    stop();
    close();
}

void HostedPlugin::start(double sampleRate, int blockSize) {
    // effOpen goes out only on the first start; later starts resend the rate and block size and
    // resume again.
    if (!opened_) dispatch(effOpen);
    opened_ = true;
    sampleRate_ = static_cast<float>(sampleRate);
    blockSize_ = blockSize;
    // The rate travels in the float argument, the block size in the integer value.
    dispatch(effSetSampleRate, 0, 0, nullptr, sampleRate_);
    dispatch(effSetBlockSize, 0, blockSize_);
    dispatch(effMainsChanged, 0, 1);
    running_ = true;
}

void HostedPlugin::stop() {
    // Suspend only what was resumed, so a destructor after no start sends nothing.
    if (running_) dispatch(effMainsChanged, 0, 0);
    running_ = false;
}

void HostedPlugin::close() {
    if (effect_) dispatch(effClose);
    // Cleared so a second close, such as the destructor's, dispatches nothing.
    effect_ = nullptr;
}

VstIntPtr HostedPlugin::dispatch(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                 float opt) {
    // Needs a live record: after close, effect_ is null.
    return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
}

std::string HostedPlugin::text(VstInt32 opcode, VstInt32 index) {
    // Zeroed so a plug-in that writes nothing yields an empty string.
    char buffer[kTextBuffer] = {};
    dispatch(opcode, index, 0, buffer);
    // A plug-in that fills all 256 bytes without a terminator still yields at most 255 characters.
    buffer[kTextBuffer - 1] = '\0';
    return buffer;
}

std::string HostedPlugin::paramName(int index) { return text(effGetParamName, index); }
std::string HostedPlugin::paramLabel(int index) { return text(effGetParamLabel, index); }
std::string HostedPlugin::paramDisplay(int index) { return text(effGetParamDisplay, index); }
std::string HostedPlugin::programName() { return text(effGetProgramName, 0); }
float HostedPlugin::getParameter(int index) { return effect_->getParameter(effect_, index); }
void HostedPlugin::setParameter(int index, float value) {
    effect_->setParameter(effect_, index, value);
}

void HostedPlugin::render(float** inputs, float** outputs, VstInt32 frames) {
    if (effect_->flags & effFlagsCanReplacing) {
        effect_->processReplacing(effect_, inputs, outputs, frames);
        return;
    }
    // An old plug-in that only accumulates: start from silence.
    for (int c = 0; c < effect_->numOutputs; ++c) std::fill(outputs[c], outputs[c] + frames, 0.0f);
    effect_->process(effect_, inputs, outputs, frames);
}

}  // namespace vrel::cli
