#include "engine/engine.h"

#include <cmath>

#include "engine/block.h"

namespace vrel {

namespace {

// The value a parameter takes from a host. The formulas are made for 0 to 1:
// outside it a cut-off or the Env speed makes a filter or the envelope grow
// without end (and a negative Env speed gives NaN), so those take the nearer
// end. A drive or an output gain outside 0 to 1 still gives a bounded effect
// (the drive is inside the sine; the gain is a factor) and keeps its value,
// as long as its coefficient is a finite number: an infinity, or a value
// beyond about 1e36, takes the nearer end too. -0 stays -0, as it was.
float takenValue(int index, float value) noexcept {
    const float end = value < 0.0f ? 0.0f : value > 1.0f ? 1.0f : value;
    if (index == kPreGain || index == kPostGain)
        return std::isfinite(coefficientFor(index, value)) ? value : end;
    return end;
}

}  // namespace

Engine::Engine() noexcept { setPath(Path::Fast); }

Engine::Coefficient* Engine::field(int index) noexcept {
    switch (index) {
        case kPreCutoff: return &preCutoff_;
        case kEnvSpeed: return &envDecay_;
        case kPreGain: return &preGain_;
        case kPostCutoff: return &postCutoff_;
        case kPostGain: return &postGain_;
        default: return nullptr;
    }
}

const Engine::Coefficient* Engine::field(int index) const noexcept {
    return const_cast<Engine*>(this)->field(index);
}

void Engine::setParameter(int index, float value) noexcept {
    Coefficient* k = field(index);
    if (k && !std::isnan(value)) store(*k, coefficientFor(index, takenValue(index, value)));
}

float Engine::getParameter(int index) const noexcept {
    const Coefficient* k = field(index);
    return k ? normalisedFor(index, load(*k)) : 0.0f;
}

float Engine::coefficient(int index) const noexcept {
    const Coefficient* k = field(index);
    return k ? load(*k) : 0.0f;
}

void Engine::processStereo(const float* inL, const float* inR, float* outL, float* outR, int frames,
                           dsp::Output mode) noexcept {
    const bool replace = mode == dsp::Output::Replace;
    if (path_ == Path::Fast) {
        const dsp::BlockJob job{{inL, inR},        {outL, outR},      frames,
                                {&left_, &right_}, &readCoefficients, this};
        if (replace)
            kernels_.stereoReplace(job);
        else
            kernels_.stereoAdd(job);
        return;
    }
    auto read = [this] { return coefficients(); };
    if (replace)
        dsp::stereoPlain<dsp::Output::Replace>(inL, inR, outL, outR, frames, left_, right_, read);
    else
        dsp::stereoPlain<dsp::Output::Add>(inL, inR, outL, outR, frames, left_, right_, read);
}

void Engine::processShared(const float* in, float* outL, float* outR, int frames) noexcept {
    if (path_ == Path::Fast) {
        const dsp::BlockJob job{{in, in},         {outL, outR},      frames,
                                {&left_, &left_}, &readCoefficients, this};
        kernels_.sharedReplace(job);
        return;
    }
    dsp::sharedPlain(in, outL, outR, frames, left_, [this] { return coefficients(); });
}

}  // namespace vrel
