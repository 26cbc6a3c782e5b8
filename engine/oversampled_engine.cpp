/*
 * Keeps every parameter at the base rate in values_ and gives the high-rate Engine its mapped
 * equivalent through oversampledNormalised. reset and setFactor build a new Engine and replay the
 * path and every parameter into it. Above factor 1, audio goes through high_ in blocks of at most
 * kBlock frames: up-sampled into high_[0] and high_[1], processed by the Engine into high_[2] and
 * high_[3], then down-sampled to the output.
 */
#include "engine/oversampled_engine.h"

#include <cstring>

#include "engine/parameter_units.h"

namespace vrel {

OversampledEngine::OversampledEngine() noexcept {
    engine_.emplace();
    for (int i = 0; i < kNumParams; ++i) values_[i] = kParams[i].defaultValue;
}

void OversampledEngine::applyParameter(int index) noexcept {
    // Skipping leaves a fresh Engine's own coefficient in place, rather than one mapped from the
    // default held in values_.
    if (factor() == 1 && !written_[index]) return;  // the initial coefficient, exactly
    engine_->setParameter(index, oversampledNormalised(index, values_[index], factor()));
}

void OversampledEngine::setFactor(int factor) noexcept {
    if (!dsp::isOversamplingFactor(factor)) factor = 1;
    if (factor == this->factor()) return;
    // Must come before reset: factor() reads the resampler, and applyParameter maps each value for
    // the new factor.
    resampler_.setFactor(factor);
    reset();
}

void OversampledEngine::reset() noexcept {
    engine_.emplace();
    engine_->setPath(path_, width_);
    for (int i = 0; i < kNumParams; ++i) applyParameter(i);
    resampler_.reset();
}

void OversampledEngine::setParameter(int index, float value) noexcept {
    if (!isParam(index)) return;
    values_[index] = value;
    written_[index] = true;
    applyParameter(index);
}

float OversampledEngine::getParameter(int index) const noexcept {
    if (!isParam(index)) return 0.0f;
    // values_ still holds kParams' default for a parameter never set, so the engine's own answer
    // is read instead.
    if (factor() == 1) return engine_->getParameter(index);
    return values_[index];
}

void OversampledEngine::processStereo(const float* inL, const float* inR, float* outL, float* outR,
                                      int frames) noexcept {
    const int n = factor();
    if (n == 1) {
        engine_->processStereo(inL, inR, outL, outR, frames, dsp::Output::Replace);
        return;
    }
    // Each block's down-sampling runs beside the next one's up-sampling.
    int m = frames < kBlock ? frames : kBlock;
    const float* first[2] = {inL, inR};
    float* up[2] = {high_[0], high_[1]};
    resampler_.up(first, 2, m, up);
    // Pipelined: the block at done is already up-sampled. For frames = 2·kBlock + 5, the blocks
    // are kBlock, kBlock and 5; only the last one takes the down-only branch.
    for (int done = 0; done < frames;) {
        engine_->processStereo(high_[0], high_[1], high_[2], high_[3], m * n, dsp::Output::Replace);
        const float* processed[2] = {high_[2], high_[3]};
        float* out[2] = {outL + done, outR + done};
        const int next = done + m, following = frames - next < kBlock ? frames - next : kBlock;
        if (following > 0) {
            const float* in[2] = {inL + next, inR + next};
            // In-place buffers work because this reads input from next on and writes output before
            // next.
            resampler_.downUp(processed, m, out, in, following, up);
        } else {
            resampler_.down(processed, 2, m, out);
        }
        done = next;
        m = following;
    }
}

void OversampledEngine::processShared(const float* in, float* outL, float* outR,
                                      int frames) noexcept {
    const int n = factor();
    if (n == 1) {
        engine_->processShared(in, outL, outR, frames);
        return;
    }
    for (int done = 0; done < frames; done += kBlock) {
        const int m = frames - done < kBlock ? frames - done : kBlock;
        const float* source[2] = {in + done, in + done};
        float* up[2] = {high_[0], high_[0]};
        resampler_.up(source, 1, m, up);
        engine_->processShared(high_[0], high_[2], high_[3], m * n);
        const float* processed[2] = {high_[2], high_[2]};
        float* out[2] = {outL + done, outL + done};
        resampler_.down(processed, 1, m, out);
        // memmove, because outR and outL may be the same buffer.
        std::memmove(outR + done, outL + done, static_cast<std::size_t>(m) * sizeof(float));
    }
}

}  // namespace vrel
