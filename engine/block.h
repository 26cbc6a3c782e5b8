// Vrel's block loops: the plain one, sample by sample, and the pipelined one
// that takes the sines of a chunk of samples together. Both run the steps of
// steps.h (the pipelined loop on both channels at once, through the lane
// type of stereo_lanes.h), so they round at the same points and give the same
// bits; the tests hold every fast loop to the plain one.
//
// What bounds the fast loop is the pre-filter's recurrence: each sample's
// output feeds the next, through a widening to double, a multiply-add and a
// rounding to float, one after the other (the speed table times that chain
// alone as its floor). Everything else can run beside it. The sine feeds no
// chain back, so a block is cut into chunks and two chunks are in flight: in
// step t the pre-filter runs over chunk t with its sines a few samples behind
// it, and the envelope and the post-filter over chunk t-1, sample by sample,
// so the chains run side by side and the sines fill the time they wait. The
// loop is unrolled over runs of a few frames, with nothing in it but the
// chains and the sines: the work with no chain at all (k·x for both filters'
// inputs, the outputs, the checks) runs over whole chunks in vector loops
// between the steps (spread among the runs, it slowed the chains more than it
// saved). Each chunk reads the coefficients once, so a change from another
// thread lands within kChunk samples.
#pragma once

#include <cstring>
#include <type_traits>

#include "engine/kernel_set.h"
#include "engine/kernels.h"
#include "engine/steps.h"
#include "engine/stereo_lanes.h"
#include "math/bit_cast.h"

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
// Chunks of 64 samples; blocks below 512 frames take chunks of 32, below 64
// of 16: the pipeline's first and last steps run one filter only, so shorter
// chunks waste less of a short block, but each step has work of its own
// around the loop (about ten frames' time), which 16-frame chunks of a
// 64-frame block pay once too often.
inline constexpr int kChunk = 64;
inline constexpr int kShortChunk = 32;
inline constexpr int kShortChunkBelowFrames = 512;
inline constexpr int kTinyChunk = 16;
inline constexpr int kTinyChunkBelowFrames = 64;
// A sine starts once its arguments are this many frames old (rounded up to
// whole runs): their stores have then left the store buffer, so its vector
// load waits for nothing (with no lag the loop runs at half speed). A run is
// at least kSineRun values; the loop is unrolled over a run's frames, with
// the run's sines spread among them.
inline constexpr int kSineLag = 8;
inline constexpr int kSineRun = 16;

// The channels a loop runs, and how their samples move between the host's
// buffers, the chunk buffers (channels interleaved) and the lanes.
struct MonoChannels {  // one input, both outputs get the same samples
    static constexpr int kCount = 1;
    using F = float;
    static F input(const BlockJob& job, int i) noexcept { return job.in[0][i]; }
    static F get(const float* p) noexcept { return *p; }
    static double term(const double* p) noexcept { return *p; }
    static void put(float* p, F x) noexcept { *p = x; }
    template <Output>
    static void output(const BlockJob& job, int i, double y) noexcept {
        const float f = narrow(y);
        job.out[0][i] = f;
        job.out[1][i] = f;
    }
    // k·x for a run of frames, in double precision (exact), as the
    // pre-filter adds it. Plain loops over floats here and below: the
    // compiler turns them into the widest vectors of the kernel's set.
    static void inputTerms(const BlockJob& job, int start, int frames, float k,
                           double* kx) noexcept {
        const float* in = job.in[0] + start;
        for (int i = 0; i < frames; ++i) kx[i] = widen(in[i]) * k;
    }
    // A run of outputs from the envelopes and the post-filter's outputs.
    template <Output>
    static void outputs(const BlockJob& job, int start, int frames, const float* env,
                        const float* post, float gain) noexcept {
        float* out0 = job.out[0] + start;
        float* out1 = job.out[1] + start;
        for (int i = 0; i < frames; ++i) {
            const float y = narrow(outputProduct(env[i], gain, post[i]));
            out0[i] = y;
            out1[i] = y;
        }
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
    static StereoDoubles term(const double* p) noexcept { return loadDoubles(p); }
    static void put(float* p, F x) noexcept { storePair(p, x); }
    template <Output mode>
    static void output(const BlockJob& job, int i, StereoDoubles y) noexcept {
        // Both rounded at once, as store<mode> rounds each.
        if constexpr (mode == Output::Add) y = y + widen(stereo(job.out[0][i], job.out[1][i]));
        const StereoFloats f = narrow(y);
        job.out[0][i] = leftOf(f);
        job.out[1][i] = rightOf(f);
    }
    static void inputTerms(const BlockJob& job, int start, int frames, float k,
                           double* kx) noexcept {
        const float* inL = job.in[0] + start;
        const float* inR = job.in[1] + start;
        for (int i = 0; i < frames; ++i) {
            kx[2 * i] = widen(inL[i]) * k;
            kx[2 * i + 1] = widen(inR[i]) * k;
        }
    }
    template <Output mode>
    static void outputs(const BlockJob& job, int start, int frames, const float* env,
                        const float* post, float gain) noexcept {
        float* outL = job.out[0] + start;
        float* outR = job.out[1] + start;
        for (int i = 0; i < frames; ++i) {
            double yL = outputProduct(env[2 * i], gain, post[2 * i]);
            double yR = outputProduct(env[2 * i + 1], gain, post[2 * i + 1]);
            if constexpr (mode == Output::Add) {
                yL = yL + widen(outL[i]);
                yR = yR + widen(outR[i]);
            }
            outL[i] = narrow(yL);
            outR[i] = narrow(yR);
        }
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

// One chunk on its way through the pipeline; sample i of channel ch sits at
// [i * channels + ch].
template <int kSize, int kChannels>
struct Chunk {
    Coefficients k;                                   // read once, when the chunk enters
    int start;                                        // its first frame in the block
    int frames;                                       // kSize, or fewer for the block's last chunk
    alignas(64) double inputTerm[kSize * kChannels];  // k·x, exact
    alignas(64) float u[kSize * kChannels];           // the pre-filter's outputs
    alignas(64) float argument[kSize * kChannels];
    alignas(64) float shaped[kSize * kChannels];
    alignas(64) double postTerm[kSize * kChannels];  // k·shaped, exact
    alignas(64) float env[kSize * kChannels];
    alignas(64) float post[kSize * kChannels];  // the post-filter's outputs
};

// The envelope's decay and the drive as products of two floats: a product of
// floats is exact in double precision, so rounding it to float once, as the
// steps of steps.h do, gives the correctly rounded product that one
// single-precision multiplication gives.
template <class F>
[[gnu::always_inline]] inline F decayedEnvelope(F u, float decay, F& env) noexcept {
    env = higher(magnitude(u), roundedProduct(env, decay));
    return env;
}

// The three recurrences, each over its own state, for sample i of a chunk:
// the pre-filter (stage 1), and a chunk later the envelope of its outputs and
// the post-filter of their sines. `kRecover`: with the state's recovery
// after the sample. Without it a step is the same while its state stays
// finite, which is checked once per chunk, and the chunk taken again with it
// if not. Each state depends on its own inputs and on nothing else, so each
// is checked and taken again on its own.
template <class Ch, bool kRecover, class ChunkT, class F>
[[gnu::always_inline]] inline void preStage(ChunkT& chunk, int i, float complement,
                                            F& pre) noexcept {
    Ch::put(chunk.u + i * Ch::kCount,
            onePoleFrom(Ch::term(chunk.inputTerm + i * Ch::kCount), complement, pre));
    if constexpr (kRecover) pre = finiteOrZero(pre);
}
template <class Ch, bool kRecover, class ChunkT, class F>
[[gnu::always_inline]] inline void envelopeStage(ChunkT& chunk, int i, float decay,
                                                 F& env) noexcept {
    Ch::put(chunk.env + i * Ch::kCount,
            decayedEnvelope(Ch::get(chunk.u + i * Ch::kCount), decay, env));
    if constexpr (kRecover) env = finiteOrZero(env);
}
template <class Ch, bool kRecover, class ChunkT, class F>
[[gnu::always_inline]] inline void postStage(ChunkT& chunk, int i, float complement,
                                             F& post) noexcept {
    Ch::put(chunk.post + i * Ch::kCount,
            onePoleFrom(Ch::term(chunk.postTerm + i * Ch::kCount), complement, post));
    if constexpr (kRecover) post = finiteOrZero(post);
}

// k·x for a run of values, exact in double precision, as onePole adds it.
[[gnu::always_inline]] inline void products(const float* x, int n, float k, double* kx) noexcept {
    for (int i = 0; i < n; ++i) kx[i] = widen(x[i]) * k;
}

// Whether any of n floats is NaN or infinite (all exponent bits set).
[[gnu::always_inline]] inline bool anyNonFinite(const float* x, int n) noexcept {
    unsigned bad = 0;
    for (int i = 0; i < n; ++i) bad |= (bitCast<unsigned>(x[i]) & 0x7f800000u) == 0x7f800000u;
    return bad != 0;
}
// Whether a filter's state is NaN or infinite in either lane. A filter that
// meets a NaN or an infinity stays so (NaN·c and ∞·0 are NaN, ∞·c is
// infinite, and adding a finite k·x changes neither), so its state at the
// end of a chunk tells whether any of its outputs in the chunk was bad.
[[gnu::always_inline]] inline bool nonFinite(float x) noexcept { return !std::isfinite(x); }
[[gnu::always_inline]] inline bool nonFinite(StereoFloats x) noexcept {
    return nonFinite(leftOf(x)) || nonFinite(rightOf(x));
}

// The sines of one chunk, taken behind stage 1: each vector's arguments (the
// pre-filter's outputs times the drive, rounded) and then their sines. A lane
// the vector sine cannot decide is left for `redoDeferred`, so no call
// interrupts the loop and the sine's constants stay in registers.
template <class Sine, int kCount, int kValues>
struct ChunkSines {
    static constexpr int kLanes = Sine::kLanes;
    static constexpr int kVectors = kValues / kLanes;
    // Frames a run of sines covers: at least kSineRun values, and whole
    // vectors. The lag is a whole number of runs.
    static constexpr int kRun = kSineRun > kLanes ? kSineRun : kLanes;
    static constexpr int kRunFrames = kRun / kCount;
    static constexpr int kLag = (kSineLag + kRunFrames - 1) / kRunFrames * kRunFrames;
    static_assert(kRun % kCount == 0 && kRun % kLanes == 0);
    float* argument;
    float* shaped;
    const float* u;
    float drive;
    unsigned deferred[kVectors];
    unsigned any = 0;

    template <class ChunkT>
    ChunkSines(ChunkT& chunk, float g) noexcept
        : argument(chunk.argument), shaped(chunk.shaped), u(chunk.u), drive(g) {}

    [[gnu::always_inline]] void vector(int v) noexcept {
        float* w = argument + v * kLanes;
        if constexpr (kLanes == 1) {
            w[0] = roundedProduct(u[v], drive);
        } else {
            // One vector multiplication, stored whole: the sine's load of the
            // same vector then takes it straight from the store.
            using Floats [[gnu::vector_size(kLanes * sizeof(float)), gnu::aligned(4)]] = float;
            Floats x;
            std::memcpy(&x, u + v * kLanes, sizeof x);
            x = x * drive;
            std::memcpy(w, &x, sizeof x);
        }
        const unsigned lanes = Sine::computeOrDefer(w, shaped + v * kLanes);
        deferred[v] = lanes;
        any |= lanes;
    }
    // After stage 1 of frame i: the run whose arguments are now kLag frames
    // old, if one is.
    [[gnu::always_inline]] void pace(int i) noexcept {
        const int end = (i + 1 - kLag) * kCount;
        if (end > 0 && end % kRun == 0)
            for (int v = (end - kRun) / kLanes; v < end / kLanes; ++v) vector(v);
    }
    // The same for frame `first + j` of a run of frames that starts kLag or
    // more frames in (`first` a multiple of kRunFrames), spread over the run:
    // each vector as soon as its last argument is kLag frames old.
    [[gnu::always_inline]] void paceInRun(int first, int j) noexcept {
        const int base = (first - kLag) * kCount / kLanes;
        for (int v = j * kCount / kLanes; v < (j + 1) * kCount / kLanes; ++v) vector(base + v);
    }
    // The vectors pace left after `frames` frames, up to the chunk's end (a
    // short chunk's pre-filter outputs are zero there).
    void rest(int frames) noexcept {
        const int paced = frames > kLag ? (frames - kLag) * kCount / kRun * kRun : 0;
        for (int v = paced / kLanes; v < kVectors; ++v) vector(v);
    }
    // The lanes the vector sine left, by the exact sine.
    void redoDeferred() noexcept {
        if (any)
            for (int v = 0; v < kVectors; ++v)
                if (deferred[v])
                    Sine::redo(argument + v * kLanes, shaped + v * kLanes, deferred[v]);
    }
    void all() noexcept {
        any = 0;
        for (int v = 0; v < kVectors; ++v) vector(v);
    }
};

// Step t runs the pre-filter over chunk t with its sines behind it, and the
// envelope and the post-filter over chunk t-1, sample by sample; then the
// checks, chunk t's products for the post-filter and chunk t-1's outputs.
template <class Ch, Output mode, class Sine, int kSize>
void pipelineChunks(const BlockJob& sharedJob) noexcept {
    // A copy of its own: the buffer pointers then stay in registers, since no
    // store to the audio can change them.
    const BlockJob job = sharedJob;
    constexpr int kValues = kSize * Ch::kCount;  // floats per chunk buffer
    static_assert(kValues % Sine::kLanes == 0);
    using ChunkT = Chunk<kSize, Ch::kCount>;
    using Sines = ChunkSines<Sine, Ch::kCount, kValues>;
    constexpr int kRunFrames = Sines::kRunFrames;
    static_assert(kSize % kRunFrames == 0);
    ChunkT slots[2];
    typename Ch::F pre, env, post;
    Ch::load(job, pre, env, post);
    const Complements c = job.complements;

    const int chunks = (job.frames + kSize - 1) / kSize;
    for (int t = 0; t < chunks + 1; ++t) {
        ChunkT* entering = t < chunks ? &slots[t % 2] : nullptr;
        ChunkT* leaving = t >= 1 ? &slots[(t - 1) % 2] : nullptr;
        int framesIn = 0, framesOut = 0;
        if (entering) {
            entering->k = job.read(job.context);
            entering->start = t * kSize;
            const int remaining = job.frames - entering->start;
            entering->frames = framesIn = remaining < kSize ? remaining : kSize;
            // Every input of a chunk is read a step before its outputs are
            // written: in-place and crossed buffers are safe.
            Ch::inputTerms(job, entering->start, framesIn, entering->k.preCutoff,
                           entering->inputTerm);
            // The sines of a short last chunk run over zeros.
            for (int i = framesIn * Ch::kCount; i < kValues; ++i) entering->u[i] = 0.0f;
        }
        if (leaving) framesOut = leaving->frames;

        Sines sines(entering ? *entering : *leaving, entering ? entering->k.preGain : 0.0f);
        // Read once: the compiler cannot tell that the stores to the chunks
        // leave their coefficients alone.
        const float decay = leaving ? leaving->k.envDecay : 0.0f;
        const auto preBefore = pre;
        const auto envBefore = env;
        const auto postBefore = post;
        int i = 0;
        if (framesIn == kSize && framesOut == kSize) {
            // The steady state: all three over whole chunks, a run of frames
            // at a time, unrolled, with the sines among them.
            for (; i < (Sines::kLag < kSize ? Sines::kLag : kSize); i += kRunFrames) {
#pragma GCC unroll 16
                for (int j = 0; j < kRunFrames; ++j) {
                    preStage<Ch, false>(*entering, i + j, c.pre, pre);
                    envelopeStage<Ch, false>(*leaving, i + j, decay, env);
                    postStage<Ch, false>(*leaving, i + j, c.post, post);
                }
            }
            for (; i < kSize; i += kRunFrames) {
#pragma GCC unroll 16
                for (int j = 0; j < kRunFrames; ++j) {
                    preStage<Ch, false>(*entering, i + j, c.pre, pre);
                    envelopeStage<Ch, false>(*leaving, i + j, decay, env);
                    postStage<Ch, false>(*leaving, i + j, c.post, post);
                    sines.paceInRun(i, j);
                }
            }
        } else if (framesIn == kSize && framesOut == 0) {
            // A block's first step: the pre-filter alone, unrolled the same way.
            for (; i < (Sines::kLag < kSize ? Sines::kLag : kSize); i += kRunFrames) {
#pragma GCC unroll 16
                for (int j = 0; j < kRunFrames; ++j)
                    preStage<Ch, false>(*entering, i + j, c.pre, pre);
            }
            for (; i < kSize; i += kRunFrames) {
#pragma GCC unroll 16
                for (int j = 0; j < kRunFrames; ++j) {
                    preStage<Ch, false>(*entering, i + j, c.pre, pre);
                    sines.paceInRun(i, j);
                }
            }
        } else if (framesIn == 0 && framesOut == kSize) {
            // Its last: the envelope and the post-filter alone.
            for (; i < kSize; i += kRunFrames) {
#pragma GCC unroll 16
                for (int j = 0; j < kRunFrames; ++j) {
                    envelopeStage<Ch, false>(*leaving, i + j, decay, env);
                    postStage<Ch, false>(*leaving, i + j, c.post, post);
                }
            }
        } else {
            const int both = framesIn < framesOut ? framesIn : framesOut;
            for (; i < both; ++i) {
                preStage<Ch, false>(*entering, i, c.pre, pre);
                envelopeStage<Ch, false>(*leaving, i, decay, env);
                postStage<Ch, false>(*leaving, i, c.post, post);
                sines.pace(i);
            }
            for (; i < framesIn; ++i) {
                preStage<Ch, false>(*entering, i, c.pre, pre);
                sines.pace(i);
            }
            for (; i < framesOut; ++i) {
                envelopeStage<Ch, false>(*leaving, i, decay, env);
                postStage<Ch, false>(*leaving, i, c.post, post);
            }
        }

        if (entering) {
            // A bad pre-filter output leaves the state bad. Then the chunk's
            // pre-filter runs again with the recovery after every sample (its
            // inputs are still unread by anything else), and its sines are
            // taken again.
            if (nonFinite(pre)) {
                pre = preBefore;
                for (i = 0; i < framesIn; ++i) preStage<Ch, true>(*entering, i, c.pre, pre);
                sines.all();
            } else {
                sines.rest(framesIn);
            }
            sines.redoDeferred();
            products(entering->shaped, kValues, entering->k.postCutoff, entering->postTerm);
        }
        if (leaving) {
            // A bad envelope may leave its state good (a NaN never wins the
            // comparison), so every envelope is looked at.
            if (anyNonFinite(leaving->env, framesOut * Ch::kCount)) {
                env = envBefore;
                for (i = 0; i < framesOut; ++i) envelopeStage<Ch, true>(*leaving, i, decay, env);
            }
            if (nonFinite(post)) {
                post = postBefore;
                for (i = 0; i < framesOut; ++i) postStage<Ch, true>(*leaving, i, c.post, post);
            }
            Ch::template outputs<mode>(job, leaving->start, framesOut, leaving->env, leaving->post,
                                       leaving->k.postGain);
        }
    }
    Ch::save(sharedJob, pre, env, post);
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
