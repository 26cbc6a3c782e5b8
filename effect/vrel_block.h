// Vrel's block loops: the plain one, sample by sample, and the pipelined one
// that takes the sines of 64 samples together. Both are built from the steps
// in vrel_dsp.h (the pipelined loop's stereo stretch restates them in SSE2
// lanes), so they round at the same points and give the same bits; the tests
// hold every fast loop to the plain one.
//
// The sine feeds no chain back, so a block can be cut into chunks and the
// stages of different chunks overlapped: while the pre-filters and envelopes
// run over chunk j+1 and the post-filters and outputs over chunk j-1, the
// sines of chunk j are taken with vector code. The serial chains of both
// channels and both filters then run side by side, and the sines fill the
// time the chains wait. Each chunk reads the coefficients once, so a change
// from another thread lands within kChunk samples.
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
        // The sines of chunk t-1, a vector at a time, spread over the steps.
        auto paceSines = [&](int i) {
            if (b && (i + 1) % Sine::kLanes == 0) {
                const int from = i + 1 - Sine::kLanes;
                for (int ch = 0; ch < kChannels; ++ch) Sine::compute(b->w[ch] + from, b->s[ch] + from);
            }
        };
        int i = 0;
#if defined(__SSE2__)
        if constexpr (kChannels == 2) {
            // Where both stages run, the two channels go side by side in the
            // two low lanes of SSE2 registers: the same operations, rounded at
            // the same points, half the instructions, no longer a chain.
            const int both = nA < nZ ? nA : nZ;
            if (both > 0) {
                __m128 pre = _mm_setr_ps(state[0].pre, state[1].pre, 0.0f, 0.0f);
                __m128 post = _mm_setr_ps(state[0].post, state[1].post, 0.0f, 0.0f);
                __m128 env = _mm_setr_ps(state[0].env, state[1].env, 0.0f, 0.0f);
                const __m128d preK = _mm_set1_pd(a->k.preCutoff), preC = _mm_set1_pd(c.pre);
                const __m128d decay = _mm_set1_pd(a->k.envDecay), drive = _mm_set1_pd(a->k.preGain);
                const __m128d postK = _mm_set1_pd(z->k.postCutoff), postC = _mm_set1_pd(c.post);
                const __m128d gain = _mm_set1_pd(z->k.postGain);
                const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
                const __m128 infinity = _mm_set1_ps(__builtin_inff());
                // finiteOrZero: |v| < inf is false for NaN and both infinities.
                auto finite = [&](__m128 v) { return _mm_and_ps(v, _mm_cmplt_ps(_mm_and_ps(v, absMask), infinity)); };
                auto pair = [](const float* l, const float* r) { return _mm_unpacklo_ps(_mm_load_ss(l), _mm_load_ss(r)); };
                auto split = [](__m128 v, float& l, float& r) {
                    l = _mm_cvtss_f32(v);
                    r = _mm_cvtss_f32(_mm_shuffle_ps(v, v, 1));
                };
                for (; i < both; ++i) {
                    // Pre-filters (onePole), envelopes (envelope), shaper arguments (driveArgument).
                    const __m128d x = _mm_cvtps_pd(pair(job.in[0] + a->start + i, job.in[1] + a->start + i));
                    pre = _mm_cvtpd_ps(_mm_add_pd(_mm_mul_pd(x, preK), _mm_mul_pd(preC, _mm_cvtps_pd(pre))));
                    env = _mm_cvtpd_ps(_mm_mul_pd(_mm_cvtps_pd(env), decay));
                    const __m128 magnitude = _mm_and_ps(pre, absMask);
                    const __m128 higher = _mm_cmpgt_ps(magnitude, env);
                    env = _mm_or_ps(_mm_and_ps(higher, magnitude), _mm_andnot_ps(higher, env));
                    const __m128 w = _mm_cvtpd_ps(_mm_mul_pd(_mm_cvtps_pd(pre), drive));
                    split(env, a->env[0][i], a->env[1][i]);
                    split(w, a->w[0][i], a->w[1][i]);
                    pre = finite(pre);
                    env = finite(env);
                    // Post-filters (onePole) and outputs (outputProduct).
                    const __m128d shaped = _mm_cvtps_pd(pair(z->s[0] + i, z->s[1] + i));
                    post = _mm_cvtpd_ps(_mm_add_pd(_mm_mul_pd(shaped, postK), _mm_mul_pd(postC, _mm_cvtps_pd(post))));
                    const __m128d y = _mm_mul_pd(_mm_mul_pd(_mm_cvtps_pd(pair(z->env[0] + i, z->env[1] + i)), gain),
                                                 _mm_cvtps_pd(post));
                    store<mode>(job.out[0][z->start + i], _mm_cvtsd_f64(y));
                    store<mode>(job.out[1][z->start + i], _mm_cvtsd_f64(_mm_unpackhi_pd(y, y)));
                    post = finite(post);
                    paceSines(i);
                }
                split(pre, state[0].pre, state[1].pre);
                split(post, state[0].post, state[1].post);
                split(env, state[0].env, state[1].env);
            }
        }
#endif
        for (; i < steps; ++i) {
            if (i < nA) {
                // Every input of a chunk is read two steps before its outputs
                // are written: in-place and crossed buffers are safe.
                for (int ch = 0; ch < kChannels; ++ch) {
                    const float u = onePole(job.in[ch][a->start + i], a->k.preCutoff, c.pre, state[ch].pre);
                    a->env[ch][i] = envelope(u, a->k.envDecay, state[ch].env);
                    a->w[ch][i] = driveArgument(u, a->k.preGain);
                    state[ch].pre = finiteOrZero(state[ch].pre);
                    state[ch].env = finiteOrZero(state[ch].env);
                }
            }
            if (i < nZ) {
                float v[kChannels];
                for (int ch = 0; ch < kChannels; ++ch) {
                    v[ch] = onePole(z->s[ch][i], z->k.postCutoff, c.post, state[ch].post);
                    state[ch].post = finiteOrZero(state[ch].post);
                }
                if constexpr (kChannels == 2) {
                    store<mode>(job.out[0][z->start + i], outputProduct(z->env[0][i], z->k.postGain, v[0]));
                    store<mode>(job.out[1][z->start + i], outputProduct(z->env[1][i], z->k.postGain, v[1]));
                } else {
                    const auto y = static_cast<float>(outputProduct(z->env[0][i], z->k.postGain, v[0]));
                    job.out[0][z->start + i] = y;
                    job.out[1][z->start + i] = y;
                }
            }
            paceSines(i);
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
