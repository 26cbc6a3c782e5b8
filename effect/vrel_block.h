// Vrel's block loops: the plain one, sample by sample, and the chunked one
// that takes a chunk's sines together. Both are built from the steps in
// vrel_dsp.h, so they round at the same points and give the same bits.
//
// The chunked loop runs the pre-filters and envelopes of a chunk, then the
// chunk's sines in one call (vector code), then the post-filters and outputs.
// The sine feeds no chain back, so this changes nothing but the order in
// which independent work is done. Each chunk reads the coefficients once, so
// a change from another thread lands within kChunk samples.
#pragma once

#include <algorithm>

#include "effect/sine_block.h"
#include "effect/vrel_dsp.h"

namespace vrel::dsp {

inline constexpr int kChunk = 64;
static_assert(2 * kChunk <= kMaxSineBlock);

// ---- Plain loops: coefficients read for every sample ----------------------

template <Output mode, class ReadCoefficients>
void stereoPlain(const float* inL, const float* inR, float* outL, float* outR, int n, Complements c,
                 ChannelState& left, ChannelState& right, ReadCoefficients read) noexcept {
    for (int i = 0; i < n; ++i) {
        // Both inputs are read before either output is written, so in-place
        // and crossed buffers give the same result as separate ones.
        const float xL = inL[i];
        const float xR = inR[i];
        const Coefficients k = read();
        const double yL = processSample(xL, k, c, left);
        const double yR = processSample(xR, k, c, right);
        store<mode>(outL[i], yL);
        store<mode>(outR[i], yR);
    }
}

template <class ReadCoefficients>
void sharedPlain(const float* in, float* outL, float* outR, int n, Complements c, ChannelState& state,
                 ReadCoefficients read) noexcept {
    for (int i = 0; i < n; ++i) {
        const float x = in[i];
        const auto y = static_cast<float>(processSample(x, read(), c, state));
        outL[i] = y;
        outR[i] = y;
    }
}

// ---- Chunked loops: the sines of a chunk together --------------------------

template <Output mode, class ReadCoefficients>
void stereoChunked(const float* inL, const float* inR, float* outL, float* outR, int frames, Complements c,
                   ChannelState& left, ChannelState& right, ReadCoefficients read, SineBlockFn sine) noexcept {
    float w[2 * kChunk], s[2 * kChunk], envL[kChunk], envR[kChunk];
    for (int start = 0; start < frames; start += kChunk) {
        const int n = std::min(kChunk, frames - start);
        const Coefficients k = read();
        // Every input of the chunk is read before any of its outputs is written.
        for (int i = 0; i < n; ++i) {
            const float uL = onePole(inL[start + i], k.preCutoff, c.pre, left.pre);
            const float uR = onePole(inR[start + i], k.preCutoff, c.pre, right.pre);
            envL[i] = envelope(uL, k.envDecay, left.env);
            envR[i] = envelope(uR, k.envDecay, right.env);
            w[i] = driveArgument(uL, k.preGain);
            w[n + i] = driveArgument(uR, k.preGain);
        }
        sine(w, s, 2 * n);
        for (int i = 0; i < n; ++i) {
            const float vL = onePole(s[i], k.postCutoff, c.post, left.post);
            const float vR = onePole(s[n + i], k.postCutoff, c.post, right.post);
            store<mode>(outL[start + i], outputProduct(envL[i], k.postGain, vL));
            store<mode>(outR[start + i], outputProduct(envR[i], k.postGain, vR));
        }
    }
}

template <class ReadCoefficients>
void sharedChunked(const float* in, float* outL, float* outR, int frames, Complements c, ChannelState& state,
                   ReadCoefficients read, SineBlockFn sine) noexcept {
    float w[kChunk], s[kChunk], env[kChunk];
    for (int start = 0; start < frames; start += kChunk) {
        const int n = std::min(kChunk, frames - start);
        const Coefficients k = read();
        for (int i = 0; i < n; ++i) {
            const float u = onePole(in[start + i], k.preCutoff, c.pre, state.pre);
            env[i] = envelope(u, k.envDecay, state.env);
            w[i] = driveArgument(u, k.preGain);
        }
        sine(w, s, n);
        for (int i = 0; i < n; ++i) {
            const float v = onePole(s[i], k.postCutoff, c.post, state.post);
            const auto y = static_cast<float>(outputProduct(env[i], k.postGain, v));
            outL[start + i] = y;
            outR[start + i] = y;
        }
    }
}

}  // namespace vrel::dsp
