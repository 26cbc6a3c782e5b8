// VrelEffect: the stereo waveshaper that keeps its input's dynamics, as a
// VST 2 effect. The sound lives in vrel::Engine; this class answers the host.
#pragma once

#include "engine/engine.h"
#include "vst2/effect_base_ext.h"
#include "vst2/program_name.h"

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
    static constexpr int kProgramNameSize = ProgramName::kSize;  // 31 characters and the zero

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

private:
    // Shared input buffer: one channel computed, written to both outputs.
    void processReplacingMono(const float* input, float** outputs, VstInt32 frameCount) noexcept;

    vrel::Engine engine_;
    // Renamed and read from any thread (effSetProgramName, effGetProgramName).
    ProgramName programName{"Default"};
};
