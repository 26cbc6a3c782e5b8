#include "vst2/vrel_effect.h"

#include "engine/fp_state.h"

VrelEffect::VrelEffect(audioMasterCallback host) noexcept
    : EffectBaseExt(host, kNumPrograms, kNumParams) {
    setNumInputs(2);
    setNumOutputs(2);
    setUniqueID(kUniqueId);
    setCanMono(true);
    setCanReplacing(true);
}

VrelEffect::~VrelEffect() = default;

// ---------------------------------------------------------------------------
// Audio
// ---------------------------------------------------------------------------

// Each audio call runs in the floating-point state Vrel's bits need and gives
// the host's back (engine/fp_state.h).
void VrelEffect::process(float** inputs, float** outputs, VstInt32 frameCount) noexcept {
    const vrel::ScopedFpState fpState;
    engine_.processStereo(inputs[0], inputs[1], outputs[0], outputs[1], frameCount,
                          vrel::dsp::Output::Add);
}

void VrelEffect::processReplacing(float** inputs, float** outputs, VstInt32 frameCount) noexcept {
    const vrel::ScopedFpState fpState;
    if (inputs[0] == inputs[1]) {
        processReplacingMono(inputs[0], outputs, frameCount);
        return;
    }
    engine_.processStereo(inputs[0], inputs[1], outputs[0], outputs[1], frameCount,
                          vrel::dsp::Output::Replace);
}

void VrelEffect::processReplacingMono(const float* input, float** outputs,
                                      VstInt32 frameCount) noexcept {
    // Only the left channel's state advances; the right keeps its values for a
    // later block with two separate inputs.
    engine_.processShared(input, outputs[0], outputs[1], frameCount);
}
