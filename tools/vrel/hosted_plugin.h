// One VST 2 effect, loaded from a file and driven only through its exported
// `main` and the record it returns, as a host does.
#pragma once

#include <string>
#include <vector>

#include "host/aeffect.h"
#include "tools/plugin_loader.h"

namespace vrel::cli {

// What the host answers when the plug-in asks.
inline constexpr VstIntPtr kHostVersion = 2400;

class HostedPlugin {
public:
    // Loads the library and creates one effect; throws ToolError (plug-in) when
    // the file is no VST 2 plug-in, `main` gives no record, the record's magic
    // is wrong, or the channel counts are not 1 or 2.
    explicit HostedPlugin(const std::string& path);
    ~HostedPlugin();
    HostedPlugin(const HostedPlugin&) = delete;
    HostedPlugin& operator=(const HostedPlugin&) = delete;

    const AEffect& record() const { return *effect_; }
    const std::string& path() const { return path_; }

    VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0,
                       void* ptr = nullptr, float opt = 0.0f);

    // Host settings the plug-in may ask for.
    void setSampleRate(float rate);
    void setBlockSize(VstInt32 frames);

    int numParams() const { return effect_->numParams; }
    std::string paramName(int index);
    std::string paramLabel(int index);
    std::string paramDisplay(int index);
    float getParameter(int index);
    void setParameter(int index, float value);
    std::string programName();

    void processReplacing(float** inputs, float** outputs, VstInt32 frames);
    void process(float** inputs, float** outputs, VstInt32 frames);
    // Output over the buffers: processReplacing, or process into silence for
    // a plug-in that cannot replace.
    void render(float** inputs, float** outputs, VstInt32 frames);

    // effClose; the record is gone afterwards.
    void close();

private:
    std::string text(VstInt32 opcode, VstInt32 index);

    std::string path_;
    tools::PluginLibrary library_;
    AEffect* effect_ = nullptr;
};

// The four-character code as text, e.g. 'Vrel'.
std::string fourCharText(VstInt32 code);

}  // namespace vrel::cli
