#include "effect/vrel_effect.h"

#include <cmath>
#include <cstring>

namespace {

using vrel::dsp::ChannelState;
using vrel::dsp::Coefficients;
using vrel::dsp::Complements;

constexpr char kInitialProgramName[] = "Default";

}  // namespace

VrelEffect::VrelEffect(audioMasterCallback host) noexcept
    : EffectBaseExt(host, kNumPrograms, kNumParams) {
    setNumInputs(2);
    setNumOutputs(2);
    setUniqueID(kUniqueId);
    setCanMono(true);
    setCanReplacing(true);
    std::memcpy(programName, kInitialProgramName, sizeof kInitialProgramName);
}

VrelEffect::~VrelEffect() = default;

// ---------------------------------------------------------------------------
// Audio
// ---------------------------------------------------------------------------

void VrelEffect::process(float** inputs, float** outputs, VstInt32 frameCount) noexcept {
    const float* inL = inputs[0];
    const float* inR = inputs[1];
    float* outL = outputs[0];
    float* outR = outputs[1];
    const Complements c = vrel::dsp::complementsOf(load(preCutoff), load(postCutoff));
    for (VstInt32 i = 0; i < frameCount; ++i) {
        const float xL = inL[i];
        const float xR = inR[i];
        const Coefficients k = coefficients();
        const double yL = vrel::dsp::processSample(xL, k, c, left);
        const double yR = vrel::dsp::processSample(xR, k, c, right);
        outL[i] = static_cast<float>(yL + outL[i]);
        outR[i] = static_cast<float>(yR + outR[i]);
    }
}

void VrelEffect::processReplacing(float** inputs, float** outputs, VstInt32 frameCount) noexcept {
    const float* inL = inputs[0];
    const float* inR = inputs[1];
    if (inL == inR) {
        processReplacingMono(inL, outputs, frameCount);
        return;
    }
    float* outL = outputs[0];
    float* outR = outputs[1];
    const Complements c = vrel::dsp::complementsOf(load(preCutoff), load(postCutoff));
    for (VstInt32 i = 0; i < frameCount; ++i) {
        // Both inputs are read before either output is written, so in-place
        // and crossed buffers give the same result as separate ones.
        const float xL = inL[i];
        const float xR = inR[i];
        const Coefficients k = coefficients();
        const auto yL = static_cast<float>(vrel::dsp::processSample(xL, k, c, left));
        const auto yR = static_cast<float>(vrel::dsp::processSample(xR, k, c, right));
        outL[i] = yL;
        outR[i] = yR;
    }
}

void VrelEffect::processReplacingMono(const float* input, float** outputs,
                                      VstInt32 frameCount) noexcept {
    // Only the left channel's state advances; the right keeps its values for a
    // later block with two separate inputs.
    float* outL = outputs[0];
    float* outR = outputs[1];
    const Complements c = vrel::dsp::complementsOf(load(preCutoff), load(postCutoff));
    for (VstInt32 i = 0; i < frameCount; ++i) {
        const float x = input[i];
        const auto y = static_cast<float>(vrel::dsp::processSample(x, coefficients(), c, left));
        outL[i] = y;
        outR[i] = y;
    }
}
