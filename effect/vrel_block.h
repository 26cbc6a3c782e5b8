// Vrel's block loops: the plain one, sample by sample, and the pipelined one
// that takes the sines of 64 samples together. Both are built from the steps
// in vrel_dsp.h, so they round at the same points and give the same bits.
//
// The sine feeds no chain back, so a block can be cut into chunks and the
// stages of different chunks overlapped: while the pre-filters and envelopes
// run over chunk j+1 and the post-filters and outputs over chunk j-1, the
// sines of chunk j are taken with vector code. The serial chains of both
// channels and both filters then run side by side, and the sines fill the
// time the chains wait. Each chunk reads the coefficients once, so a change
// from another thread lands within kChunk samples.
#pragma once

#include "effect/fast_kernels.h"
#include "effect/vrel_dsp.h"

namespace vrel::dsp {

inline constexpr int kChunk = 64;

// ---- Plain loops: the coefficients read for every sample --------------------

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

// ---- The pipelined loop -----------------------------------------------------


// Below this many frames the pipeline does not pay; the plain loop runs.
inline constexpr int kPipelineMinFrames = 8;

// `Sine` computes Sine::kLanes sines at once: Sine::compute(w, s) sets
// s[i] = sineToFloat(w[i]) for i < kLanes.
template <int kChannels, Output mode, class Sine>
void pipelined(const BlockJob& job) noexcept {
    static_assert(kChunk % Sine::kLanes == 0);
    const Complements c = job.complements;
    auto read = [&job] { return job.read(job.context); };
    if (job.frames < kPipelineMinFrames) {
        if constexpr (kChannels == 2) {
            stereoPlain<mode>(job.in[0], job.in[1], job.out[0], job.out[1], job.frames, c, *job.state[0],
                              *job.state[1], read);
        } else {
            sharedPlain(job.in[0], job.out[0], job.out[1], job.frames, c, *job.state[0], read);
        }
        return;
    }

    struct Chunk {
        Coefficients k;
        int start;
        int n;
        alignas(64) float w[kChannels][kChunk];
        alignas(64) float s[kChannels][kChunk];
        float env[kChannels][kChunk];
    };
    Chunk slots[3];
    ChannelState state[kChannels];
    for (int ch = 0; ch < kChannels; ++ch) state[ch] = *job.state[ch];

    const int chunks = (job.frames + kChunk - 1) / kChunk;
    // Step t: stage A (pre-filters, envelopes) on chunk t, the sines of chunk
    // t-1, stage C (post-filters, outputs) on chunk t-2.
    for (int t = 0; t < chunks + 2; ++t) {
        Chunk* a = t < chunks ? &slots[t % 3] : nullptr;
        Chunk* b = t >= 1 && t - 1 < chunks ? &slots[(t - 1) % 3] : nullptr;
        Chunk* z = t >= 2 ? &slots[(t - 2) % 3] : nullptr;
        int nA = 0, nZ = 0;
        if (a) {
            a->k = read();
            a->start = t * kChunk;
            const int left = job.frames - a->start;
            a->n = nA = left < kChunk ? left : kChunk;
            // The sines of a short last chunk run over zeros.
            for (int ch = 0; ch < kChannels; ++ch)
                for (int i = nA; i < kChunk; ++i) a->w[ch][i] = 0.0f;
        }
        if (z) nZ = z->n;
        const int steps = b ? kChunk : (nA > nZ ? nA : nZ);
        for (int i = 0; i < steps; ++i) {
            if (i < nA) {
                // Every input of a chunk is read two steps before its outputs
                // are written: in-place and crossed buffers are safe.
                for (int ch = 0; ch < kChannels; ++ch) {
                    const float u = onePole(job.in[ch][a->start + i], a->k.preCutoff, c.pre, state[ch].pre);
                    a->env[ch][i] = envelope(u, a->k.envDecay, state[ch].env);
                    a->w[ch][i] = driveArgument(u, a->k.preGain);
                }
            }
            if (i < nZ) {
                float v[kChannels];
                for (int ch = 0; ch < kChannels; ++ch)
                    v[ch] = onePole(z->s[ch][i], z->k.postCutoff, c.post, state[ch].post);
                if constexpr (kChannels == 2) {
                    store<mode>(job.out[0][z->start + i], outputProduct(z->env[0][i], z->k.postGain, v[0]));
                    store<mode>(job.out[1][z->start + i], outputProduct(z->env[1][i], z->k.postGain, v[1]));
                } else {
                    const auto y = static_cast<float>(outputProduct(z->env[0][i], z->k.postGain, v[0]));
                    job.out[0][z->start + i] = y;
                    job.out[1][z->start + i] = y;
                }
            }
            if (b && (i + 1) % Sine::kLanes == 0) {
                const int from = i + 1 - Sine::kLanes;
                for (int ch = 0; ch < kChannels; ++ch) Sine::compute(b->w[ch] + from, b->s[ch] + from);
            }
        }
    }
    for (int ch = 0; ch < kChannels; ++ch) *job.state[ch] = state[ch];
}

// The three kernels of one sine implementation.
template <class Sine>
constexpr FastKernels kernelsWith() noexcept {
    return {&pipelined<2, Output::Replace, Sine>, &pipelined<2, Output::Accumulate, Sine>,
            &pipelined<1, Output::Replace, Sine>};
}

}  // namespace vrel::dsp
