#include "engine/engine.h"

#include "engine/block.h"

namespace vrel {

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
    if (Coefficient* k = field(index)) store(*k, coefficientFor(index, value));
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
    const dsp::Complements c = dsp::complementsOf(load(preCutoff_), load(postCutoff_));
    const bool replace = mode == dsp::Output::Replace;
    if (path_ == Path::Fast) {
        const dsp::BlockJob job{{inL, inR},        {outL, outR},      frames, c,
                                {&left_, &right_}, &readCoefficients, this};
        if (replace)
            kernels_.stereoReplace(job);
        else
            kernels_.stereoAdd(job);
        return;
    }
    auto read = [this] { return coefficients(); };
    if (replace)
        dsp::stereoPlain<dsp::Output::Replace>(inL, inR, outL, outR, frames, c, left_, right_,
                                               read);
    else
        dsp::stereoPlain<dsp::Output::Add>(inL, inR, outL, outR, frames, c, left_, right_, read);
}

void Engine::processShared(const float* in, float* outL, float* outR, int frames) noexcept {
    const dsp::Complements c = dsp::complementsOf(load(preCutoff_), load(postCutoff_));
    if (path_ == Path::Fast) {
        const dsp::BlockJob job{{in, in},         {outL, outR},      frames, c,
                                {&left_, &left_}, &readCoefficients, this};
        kernels_.sharedReplace(job);
        return;
    }
    dsp::sharedPlain(in, outL, outR, frames, c, left_, [this] { return coefficients(); });
}

}  // namespace vrel
