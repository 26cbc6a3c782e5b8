// One VST 2 effect, loaded from a file and driven only through its exported
// `main` and the record it returns, as a host does.
#pragma once

#include <string>

#include "tools/plugin_loader.h"
#include "vst2/aeffect.h"

namespace vrel::cli {

// What the host answers when the plug-in asks.
inline constexpr VstIntPtr kHostVersion = 2400;

class HostedPlugin {
public:
    // Loads the library and creates one effect; throws ToolError (plug-in) when
    // the file is no VST 2 plug-in, `main` gives no record, the record's magic
    // is wrong, or the channel counts are not 1 or 2. A bare file name means
    // the file in the current folder.
    explicit HostedPlugin(const std::string& path);
    ~HostedPlugin();
    HostedPlugin(const HostedPlugin&) = delete;
    HostedPlugin& operator=(const HostedPlugin&) = delete;

    const AEffect& record() const { return *effect_; }
    const std::string& path() const { return path_; }

    // The session, in the order a host drives an effect: effOpen (once),
    // the sample rate, the largest block, then resume (effMainsChanged 1).
    void start(double sampleRate, int blockSize);
    // Suspend (effMainsChanged 0), if started.
    void stop();
    // The sample rate given to start (44.1 kHz before).
    double sampleRate() const { return sampleRate_; }

    VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0,
                       void* ptr = nullptr, float opt = 0.0f);

    int numParams() const { return effect_->numParams; }
    std::string paramName(int index);
    std::string paramLabel(int index);
    std::string paramDisplay(int index);
    float getParameter(int index);
    void setParameter(int index, float value);
    std::string programName();

    // Output over the buffers: processReplacing, or process into silence for
    // a plug-in that cannot replace.
    void render(float** inputs, float** outputs, VstInt32 frames);

private:
    // The host side of the record: the plug-in calls it with its record,
    // whose `user` field leads back here (null while `main` still runs).
    static VstIntPtr VREL_CALLBACK callback(AEffect* effect, VstInt32 opcode, VstInt32 index,
                                            VstIntPtr value, void* ptr, float opt);
    std::string text(VstInt32 opcode, VstInt32 index);
    void close();

    std::string path_;
    tools::PluginLibrary library_;
    AEffect* effect_ = nullptr;
    float sampleRate_ = 44100.0f;
    VstInt32 blockSize_ = 512;
    bool opened_ = false;
    bool running_ = false;
};

// The four-character code as text, e.g. 'Vrel'.
std::string fourCharText(VstInt32 code);

}  // namespace vrel::cli
