// VrelEffect: the stereo waveshaper that keeps its input's dynamics, as a
// VST 2 effect. The sound lives in vrel::Engine; this class answers the host.
#pragma once

#include "engine/engine.h"
#include "vst2/effect_base_ext.h"

class VrelEffect final : public EffectBaseExt {
public:
    // Parameter indices, in the order the host lists them.
    enum Param : VstInt32 {
        kPreCutoff = vrel::kPreCutoff,
        kEnvSpeed = vrel::kEnvSpeed,
        kPreGain = vrel::kPreGain,
        kPostCutoff = vrel::kPostCutoff,
        kPostGain = vrel::kPostGain,
        kNumParams = vrel::kNumParams,
    };
    static constexpr VstInt32 kNumPrograms = 1;
    static constexpr VstInt32 kUniqueId = fourCharCode('V', 'r', 'e', 'l');
    static constexpr int kProgramNameSize = 32;  // 31 characters and the zero

    explicit VrelEffect(audioMasterCallback host) noexcept;
    ~VrelEffect() override;

    // ---- Parameters --------------------------------------------------------
    void setParameter(VstInt32 index, float value) noexcept override;
    float getParameter(VstInt32 index) noexcept override;

    // ---- Audio -------------------------------------------------------------
    void process(float** inputs, float** outputs, VstInt32 frameCount) noexcept override;
    void processReplacing(float** inputs, float** outputs, VstInt32 frameCount) noexcept override;

    // ---- Program -----------------------------------------------------------
    void setProgramName(char* name) noexcept override;
    void getProgramName(char* name) noexcept override;

    // ---- Parameter texts ---------------------------------------------------
    void getParamLabel(VstInt32 index, char* label) noexcept override;
    void getParamDisplay(VstInt32 index, char* text) noexcept override;
    void getParamName(VstInt32 index, char* text) noexcept override;

    // How the audio operations compute (see vrel::Engine::Path).
    using Path = vrel::Engine::Path;
    void setPath(Path path, vrel::dsp::SineWidth width = vrel::dsp::bestSineWidth()) noexcept {
        engine_.setPath(path, width);
    }

    // The coefficients as the next sample will read them.
    vrel::dsp::Coefficients coefficients() const noexcept { return engine_.coefficients(); }
    // Signal state, for inspection.
    const vrel::dsp::ChannelState& leftState() const noexcept { return engine_.leftState(); }
    const vrel::dsp::ChannelState& rightState() const noexcept { return engine_.rightState(); }

private:
    // Shared input buffer: one channel computed, written to both outputs.
    void processReplacingMono(const float* input, float** outputs, VstInt32 frameCount) noexcept;

    vrel::Engine engine_;
    char programName[kProgramNameSize];
};
