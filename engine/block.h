// Vrel's block loops: the plain one, sample by sample, and the pipelined one
// that takes the sines of a chunk of samples together. Both run the steps of
// steps.h (the pipelined loop on both channels at once, through the lane
// type of stereo_lanes.h), so they round at the same points and give the same
// bits; the tests hold every fast loop to the plain one.
//
// The sine feeds no chain back, so a block can be cut into chunks and the
// stages of different chunks overlapped: while the pre-filters and envelopes
// run over chunk j+1 and the post-filters and outputs over chunk j-1, the
// sines of chunk j are taken with vector code. The serial chains of both
// channels and both filters then run side by side, and the sines fill the
// time the chains wait. Each chunk reads the coefficients once, so a change
// from another thread lands within kChunk samples.
#pragma once

#include <bit>
#include <type_traits>

#include "engine/kernel_set.h"
#include "engine/kernels.h"
#include "engine/steps.h"
#include "engine/stereo_lanes.h"

namespace vrel::dsp {
inline namespace VREL_KERNEL_SET {  // engine/kernel_set.h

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
void sharedPlain(const float* in, float* outL, float* outR, int n, Complements c,
                 ChannelState& state, ReadCoefficients read) noexcept {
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
// Chunks of 64 samples; blocks below 512 frames take chunks of 16, so the
// pipeline fills and drains in fewer steps.
inline constexpr int kChunk = 64;
inline constexpr int kShortChunk = 16;
inline constexpr int kShortChunkBelowFrames = 512;
inline constexpr int kTinyChunk = 8;
inline constexpr int kTinyChunkBelowFrames = 128;

// The channels a loop runs, and how their samples move between the host's
// buffers, the chunk buffers (channels interleaved) and the lanes.
struct MonoChannels {  // one input, both outputs get the same samples
    static constexpr int kCount = 1;
    using F = float;
    static F input(const BlockJob& job, int i) noexcept { return job.in[0][i]; }
    static F get(const float* p) noexcept { return *p; }
    static void put(float* p, F x) noexcept { *p = x; }
    template <Output>
    static void output(const BlockJob& job, int i, double y) noexcept {
        const float f = narrow(y);
        job.out[0][i] = f;
        job.out[1][i] = f;
    }
    static void load(const BlockJob& job, F& pre, F& env, F& post) noexcept {
        pre = job.state[0]->pre, env = job.state[0]->env, post = job.state[0]->post;
    }
    static void save(const BlockJob& job, F pre, F env, F post) noexcept {
        *job.state[0] = {pre, env, post};
    }
};

struct StereoChannels {  // two inputs, two outputs, side by side in lanes
    static constexpr int kCount = 2;
    using F = StereoFloats;
    static F input(const BlockJob& job, int i) noexcept {
        return stereo(job.in[0][i], job.in[1][i]);
    }
    static F get(const float* p) noexcept { return loadPair(p); }
    static void put(float* p, F x) noexcept { storePair(p, x); }
    template <Output mode>
    static void output(const BlockJob& job, int i, StereoDoubles y) noexcept {
        // Both rounded at once, as store<mode> rounds each.
        if constexpr (mode == Output::Add) y = y + widen(stereo(job.out[0][i], job.out[1][i]));
        const StereoFloats f = narrow(y);
        job.out[0][i] = leftOf(f);
        job.out[1][i] = rightOf(f);
    }
    static void load(const BlockJob& job, F& pre, F& env, F& post) noexcept {
        pre = stereo(job.state[0]->pre, job.state[1]->pre);
        env = stereo(job.state[0]->env, job.state[1]->env);
        post = stereo(job.state[0]->post, job.state[1]->post);
    }
    static void save(const BlockJob& job, F pre, F env, F post) noexcept {
        *job.state[0] = {leftOf(pre), leftOf(env), leftOf(post)};
        *job.state[1] = {rightOf(pre), rightOf(env), rightOf(post)};
    }
};

// One chunk on its way through the three stages; sample i of channel ch sits
// at [i * channels + ch].
template <int kSize, int kChannels>
struct Chunk {
    Coefficients k;  // read once, when the chunk enters
    int start;       // its first frame in the block
    int frames;      // kSize, or fewer for the block's last chunk
    alignas(64) float argument[kSize * kChannels];
    alignas(64) float shaped[kSize * kChannels];
    alignas(64) float env[kSize * kChannels];
};

template <class Ch>
struct LaneState {
    typename Ch::F pre, env, post;
};

// Stage 1 for sample i: pre-filter, envelope and the shaper's argument.
// `kRecover`: with the state's recovery after the sample. Without it the
// stage is the same while the state stays finite, which is checked for a
// whole chunk at once (anyNonFinite) and the chunk taken again with it if not.
template <class Ch, bool kRecover, class ChunkT>
[[gnu::always_inline]] inline void preStage(const BlockJob& job, ChunkT& chunk, int i,
                                            const Coefficients& k, float complement,
                                            LaneState<Ch>& s) noexcept {
    // Every input of a chunk is read two steps before its outputs are
    // written: in-place and crossed buffers are safe.
    const auto u = onePole(Ch::input(job, chunk.start + i), k.preCutoff, complement, s.pre);
    Ch::put(chunk.env + i * Ch::kCount, envelope(u, k.envDecay, s.env));
    Ch::put(chunk.argument + i * Ch::kCount, driveArgument(u, k.preGain));
    if constexpr (kRecover) {
        s.pre = finiteOrZero(s.pre);
        s.env = finiteOrZero(s.env);
    }
}

// Whether any of n floats is NaN or infinite (all exponent bits set).
[[gnu::always_inline]] inline bool anyNonFinite(const float* x, int n) noexcept {
    unsigned bad = 0;
    for (int i = 0; i < n; ++i) bad |= (std::bit_cast<unsigned>(x[i]) & 0x7f800000u) == 0x7f800000u;
    return bad != 0;
}

// Stage 2, a vector at a time: the sines of a chunk's arguments.
template <class Sine, class ChunkT>
[[gnu::always_inline]] inline void sineStage(ChunkT& chunk, int from) noexcept {
    Sine::compute(chunk.argument + from, chunk.shaped + from);
}

// Stage 3 for sample i: post-filter and output.
template <class Ch, Output mode, class ChunkT>
[[gnu::always_inline]] inline void postStage(const BlockJob& job, const ChunkT& chunk, int i,
                                             const Coefficients& k, float complement,
                                             LaneState<Ch>& s) noexcept {
    const auto v =
        onePole(Ch::get(chunk.shaped + i * Ch::kCount), k.postCutoff, complement, s.post);
    Ch::template output<mode>(job, chunk.start + i,
                              outputProduct(Ch::get(chunk.env + i * Ch::kCount), k.postGain, v));
    s.post = finiteOrZero(s.post);
}

// Step t runs stage 1 on chunk t, the sines of chunk t-1 and stage 3 on chunk
// t-2, sample by sample: the two stages' serial chains run side by side, and
// the sines, a vector every few samples, fill the time the chains wait.
template <class Ch, Output mode, class Sine, int kSize>
void pipelineChunks(const BlockJob& sharedJob) noexcept {
    // A copy of its own: the buffer pointers then stay in registers, since no
    // store to the audio can change them.
    const BlockJob job = sharedJob;
    constexpr int kValues = kSize * Ch::kCount;  // floats per chunk buffer
    static_assert(kValues % Sine::kLanes == 0);
    using ChunkT = Chunk<kSize, Ch::kCount>;
    ChunkT slots[3];
    LaneState<Ch> s;
    Ch::load(job, s.pre, s.env, s.post);
    const Complements c = job.complements;

    const int chunks = (job.frames + kSize - 1) / kSize;
    for (int t = 0; t < chunks + 2; ++t) {
        ChunkT* entering = t < chunks ? &slots[t % 3] : nullptr;
        ChunkT* shaping = t >= 1 && t - 1 < chunks ? &slots[(t - 1) % 3] : nullptr;
        ChunkT* leaving = t >= 2 ? &slots[(t - 2) % 3] : nullptr;
        Coefficients kIn{}, kOut{};
        int framesIn = 0, framesOut = 0;
        if (entering) {
            entering->k = kIn = job.read(job.context);
            entering->start = t * kSize;
            const int remaining = job.frames - entering->start;
            entering->frames = framesIn = remaining < kSize ? remaining : kSize;
            // The sines of a short last chunk run over zeros.
            for (int i = framesIn * Ch::kCount; i < kValues; ++i) entering->argument[i] = 0.0f;
        }
        if (leaving) kOut = leaving->k, framesOut = leaving->frames;

        // The sines of the chunk in the middle, paced: after sample i, the
        // vectors that end within the first (i + 1) samples' values.
        auto paceSines = [&](int i) {
            if (!shaping) return;
            if constexpr (Ch::kCount >= Sine::kLanes) {
                for (int from = i * Ch::kCount; from < (i + 1) * Ch::kCount; from += Sine::kLanes)
                    sineStage<Sine>(*shaping, from);
            } else if (((i + 1) * Ch::kCount) % Sine::kLanes == 0) {
                sineStage<Sine>(*shaping, (i + 1) * Ch::kCount - Sine::kLanes);
            }
        };
        // Stage 1's state as the entering chunk found it.
        const auto preBefore = s.pre;
        const auto envBefore = s.env;
        const int both = framesIn < framesOut ? framesIn : framesOut;
        const int steps = shaping ? kSize : (framesIn > framesOut ? framesIn : framesOut);
        int i = 0;
        for (; i < both; ++i) {
            preStage<Ch, false>(job, *entering, i, kIn, c.pre, s);
            postStage<Ch, mode>(job, *leaving, i, kOut, c.post, s);
            paceSines(i);
        }
        for (; i < steps; ++i) {
            if (i < framesIn) preStage<Ch, false>(job, *entering, i, kIn, c.pre, s);
            if (i < framesOut) postStage<Ch, mode>(job, *leaving, i, kOut, c.post, s);
            paceSines(i);
        }
        // A NaN or infinite pre-filter output shows in the argument (u·g is
        // never finite then), a bad envelope in the envelope itself. Then the
        // chunk's stage 1 runs again with the recovery after every sample:
        // its inputs are still unread by stage 3, its sines not yet taken.
        if (entering && (anyNonFinite(entering->argument, framesIn * Ch::kCount) ||
                         anyNonFinite(entering->env, framesIn * Ch::kCount))) {
            s.pre = preBefore;
            s.env = envBefore;
            for (i = 0; i < framesIn; ++i) preStage<Ch, true>(job, *entering, i, kIn, c.pre, s);
        }
    }
    Ch::save(sharedJob, s.pre, s.env, s.post);
}

// `Sine` computes Sine::kLanes sines at once: Sine::compute(w, s) sets
// s[i] = sineToFloat(w[i]) for i < kLanes.
template <int kChannels, Output mode, class Sine>
void pipelined(const BlockJob& job) noexcept {
    using Ch = std::conditional_t<kChannels == 2, StereoChannels, MonoChannels>;
    if (job.frames < kPipelineMinFrames) {
        auto read = [&job] { return job.read(job.context); };
        if constexpr (kChannels == 2) {
            stereoPlain<mode>(job.in[0], job.in[1], job.out[0], job.out[1], job.frames,
                              job.complements, *job.state[0], *job.state[1], read);
        } else {
            sharedPlain(job.in[0], job.out[0], job.out[1], job.frames, job.complements,
                        *job.state[0], read);
        }
    } else if (job.frames < kTinyChunkBelowFrames) {
        pipelineChunks<Ch, mode, Sine, kTinyChunk>(job);
    } else if (job.frames < kShortChunkBelowFrames) {
        pipelineChunks<Ch, mode, Sine, kShortChunk>(job);
    } else {
        pipelineChunks<Ch, mode, Sine, kChunk>(job);
    }
}

// The three kernels of one sine implementation.
template <class Sine>
constexpr FastKernels kernelsWith() noexcept {
    return {&pipelined<2, Output::Replace, Sine>, &pipelined<2, Output::Add, Sine>,
            &pipelined<1, Output::Replace, Sine>};
}

}  // namespace VREL_KERNEL_SET
}  // namespace vrel::dsp
