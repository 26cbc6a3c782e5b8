// Vrel's effect at 1, 2, 4, 8 or 16 times the sample rate: the Engine run
// between the up- and down-sampler of engine/oversampler.h, with every
// parameter held in its unit (oversampledNormalised, engine/parameter_units.h).
// At factor 1 it is the Engine itself, bit for bit. The LV2 plug-in and the
// page wrap one each; the vrel tool builds the same chain around the VST 2
// plug-in it hosts, and gives the same bits.
//
// Real-time safe at every factor: the buffers for 16 are members, so a
// factor change allocates nothing.
#pragma once

#include <optional>

#include "engine/engine.h"
#include "engine/oversampler.h"

namespace vrel {

class OversampledEngine {
public:
    OversampledEngine() noexcept;

    // 1, 2, 4, 8 or 16; anything else counts as 1. A change starts the chain
    // afresh (the effect's and the samplers' state as a new instance has it,
    // the parameters kept): the signal history of one rate means nothing at
    // another, and the latency changes with it.
    void setFactor(int factor) noexcept;
    int factor() const noexcept { return resampler_.factor(); }
    // Frames at the base rate the output lags the input by (0 at factor 1).
    int latency() const noexcept { return dsp::oversamplingLatency(factor()); }

    // A parameter's normalised value at the base rate, as Engine takes it;
    // the engine at the high rate gets its equivalent. Until a parameter is
    // set, factor 1 keeps the engine's initial coefficient, and a higher
    // factor maps the value that coefficient reads back as.
    void setParameter(int index, float value) noexcept;
    // At factor 1 what Engine::getParameter answers; above, the value set
    // (or the initial read-back).
    float getParameter(int index) const noexcept;

    // The signal state as a new instance has it; parameters and factor kept.
    void reset() noexcept;

    // As Engine's, output written over the buffers; in-place and crossed
    // buffers are allowed.
    void processStereo(const float* inL, const float* inR, float* outL, float* outR,
                       int frames) noexcept;
    void processShared(const float* in, float* outL, float* outR, int frames) noexcept;

    // As Engine::setPath; kept across resets and factor changes.
    void setPath(Engine::Path path, dsp::SineWidth width = dsp::bestSineWidth()) noexcept {
        path_ = path;
        width_ = width;
        engine_->setPath(path, width);
    }
    const Engine& engine() const noexcept { return *engine_; }

private:
    static constexpr int kBlock = dsp::Resampler::kMaxFrames;
    static constexpr int kHigh = kBlock * dsp::kMaxOversampling;

    void applyParameter(int index) noexcept;

    std::optional<Engine> engine_;
    dsp::Resampler resampler_;
    Engine::Path path_ = Engine::Path::Fast;
    dsp::SineWidth width_ = dsp::bestSineWidth();
    float values_[kNumParams];
    bool written_[kNumParams] = {};
    float high_[4][kHigh];  // at the high rate: input left, right; output left, right
};

}  // namespace vrel
