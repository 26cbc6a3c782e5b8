/*
 * Sets up a two-in, two-out effect and runs its audio blocks. Both audio entry points funnel into
 * one templated stereo routine, which either hands a job to the vector kernels chosen by setPath
 * or runs the plain per-sample loop over the left and right channel states. A replacing call whose
 * two input pointers are equal takes a mono route: it computes one channel and writes it to both
 * outputs.
 */
#include "effect/vrel_effect.h"

#include "effect/vrel_block.h"

#include <cmath>
#include <cstring>

namespace {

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
    // sizeof counts the terminating zero, so the name arrives terminated, well inside the 32-byte
    // buffer.
    std::memcpy(programName, kInitialProgramName, sizeof kInitialProgramName);
    // Also picks the kernels for the best sine width available.
    setPath(Path::Fast);
}

VrelEffect::~VrelEffect() = default;

// ---------------------------------------------------------------------------
// Audio
// ---------------------------------------------------------------------------

template <vrel::dsp::Output mode>
void VrelEffect::processStereo(float** inputs, float** outputs, VstInt32 frameCount) noexcept {
    const float* inL = inputs[0];
    const float* inR = inputs[1];
    float* outL = outputs[0];
    float* outR = outputs[1];
    const Complements c = vrel::dsp::complementsOf(load(preCutoff), load(postCutoff));
    if (path_ == Path::Fast) {
        // The job carries readCoefficients with this as its context, so the kernel can read the
        // coefficients again per chunk rather than once per block.
        const vrel::dsp::BlockJob job{{inL, inR}, {outL, outR}, frameCount, c, {&left, &right},
                                      &readCoefficients, this};
        if constexpr (mode == vrel::dsp::Output::Replace) kernels_.stereoReplace(job);
        else kernels_.stereoAccumulate(job);
    } else {
        vrel::dsp::stereoPlain<mode>(inL, inR, outL, outR, frameCount, c, left, right,
                                     [this] { return coefficients(); });
    }
}

void VrelEffect::process(float** inputs, float** outputs, VstInt32 frameCount) noexcept {
    processStereo<vrel::dsp::Output::Accumulate>(inputs, outputs, frameCount);
}

void VrelEffect::processReplacing(float** inputs, float** outputs, VstInt32 frameCount) noexcept {
    // Equal pointers mean the host shares one buffer between both inputs.
    if (inputs[0] == inputs[1]) {
        processReplacingMono(inputs[0], outputs, frameCount);
        return;
    }
    processStereo<vrel::dsp::Output::Replace>(inputs, outputs, frameCount);
}

void VrelEffect::processReplacingMono(const float* input, float** outputs,
                                      VstInt32 frameCount) noexcept {
    // Only the left channel's state advances; the right keeps its values for a
    // later block with two separate inputs.
    const Complements c = vrel::dsp::complementsOf(load(preCutoff), load(postCutoff));
    if (path_ == Path::Fast) {
        // Both state slots point at left, so right is never touched.
        const vrel::dsp::BlockJob job{{input, input}, {outputs[0], outputs[1]}, frameCount, c, {&left, &left},
                                      &readCoefficients, this};
        kernels_.sharedReplace(job);
    } else {
        vrel::dsp::sharedPlain(input, outputs[0], outputs[1], frameCount, c, left,
                               [this] { return coefficients(); });
    }
}
