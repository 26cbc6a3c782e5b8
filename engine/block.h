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
// chain back, so the loop takes a chunk of frames at a time: the pre-filter
// runs over the chunk with the sines of its outputs a few frames behind it,
// and the envelope and the post-filter kDelay frames behind the pre-filter
// (far enough for each frame's sine to be done), both channels side by side,
// so the three chains run together and the sines fill the time they wait. A
// block's first kDelay frames run the pre-filter alone and its last kDelay
// the trailing stages alone; between chunks nothing waits: a chunk's last
// sines run in the next chunk's first runs. The loop is unrolled over runs
// of a few frames, with the chains and the sines in it, and the outputs the
// trailing stages finished a run before (in vectors; stereo outputs that
// replace the buffer's): work with no chain costs little beside the chains,
// and much between chunks, where it runs alone. The rest of that work (k·x
// for the pre-filter's inputs, the checks, the other outputs) runs over whole
// chunks in vector loops between them. Each chunk reads the coefficients
// once, the filters' complements with them (a Reading), so a change from
// another thread lands within kChunk samples; every stage of a frame takes
// its own chunk's. The sines' part of the pipeline is pipe_sines.h.
#pragma once

#include <cstring>
#include <type_traits>

#include "engine/kernel_set.h"
#include "engine/kernels.h"
#include "engine/pipe_sines.h"
#include "engine/steps.h"
#include "engine/stereo_lanes.h"
#include "math/bit_cast.h"

namespace vrel::dsp {
inline namespace VREL_KERNEL_SET {  // engine/kernel_set.h

// ---- Plain loops: the coefficients read for every sample --------------------

// Runs step(i, k, c) for the samples i from 0 to n, with the coefficients k
// read for every sample and c their cut-offs' complements. Those are taken
// again only where a cut-off moved, and stay put in the inner loop between
// moves (so does their widening to double), as they did when the loop took
// them once per block.
template <class ReadCoefficients, class Step>
[[gnu::always_inline]] inline void plainSamples(int n, ReadCoefficients& read, Step step) noexcept {
    if (n <= 0) return;
    Coefficients k = read();
    for (int i = 0;;) {
        const Complements c = complementsOf(k.preCutoff, k.postCutoff);
        for (;;) {
            step(i, k, c);
            if (++i == n) return;
            const Coefficients next = read();
            const bool moved = next.preCutoff != k.preCutoff || next.postCutoff != k.postCutoff;
            k = next;
            if (__builtin_expect(moved, 0)) break;
        }
    }
}

template <Output mode, class ReadCoefficients>
void stereoPlain(const float* inL, const float* inR, float* outL, float* outR, int n,
                 ChannelState& left, ChannelState& right, ReadCoefficients read) noexcept {
    plainSamples(n, read, [&](int i, const Coefficients& k, const Complements& c) {
        // Both inputs are read before either output is written, so in-place
        // and crossed buffers give the same result as separate ones.
        const float xL = inL[i];
        const float xR = inR[i];
        const double yL = processSample(xL, k, c, left);
        const double yR = processSample(xR, k, c, right);
        store<mode>(outL[i], yL);
        store<mode>(outR[i], yR);
    });
}

template <class ReadCoefficients>
void sharedPlain(const float* in, float* outL, float* outR, int n, ChannelState& state,
                 ReadCoefficients read) noexcept {
    plainSamples(n, read, [&](int i, const Coefficients& k, const Complements& c) {
        const auto y = static_cast<float>(processSample(in[i], k, c, state));
        outL[i] = y;
        outR[i] = y;
    });
}

// ---- The pipelined loop -----------------------------------------------------

// Below this many frames the pipeline does not pay; the plain loop runs.
inline constexpr int kPipelineMinFrames = 8;
// Chunks of 64 frames; blocks below 64 frames take chunks of 32, so that a
// 32-frame block runs the unrolled loop too. Each chunk has work of its own
// around the loop (about ten frames' time).
inline constexpr int kChunk = 64;
inline constexpr int kShortChunk = 32;
inline constexpr int kShortChunkBelowFrames = 64;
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
    // Its outputs run after each chunk's loop (a run's four floats, stored
    // one by one, would come back slowly as one vector).
    static constexpr bool kOutputsInRuns = false;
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
#if defined(__SSE2__)
    // The outputs of a run of four frames inside the unrolled loop, as
    // `outputs` replaces them, in vectors: the loop's chains leave the core
    // room for them, where after the loop they would run alone. (Written with
    // the set's intrinsics: not every compiler vectorises the loop's basic
    // blocks.) Only outputs that replace: a chunk that runs its trailing
    // stages again writes its outputs again, and outputs that add to the
    // buffer could not be written twice.
    static constexpr bool kOutputsInRuns = true;
    [[gnu::always_inline]] static void runOutputs(const BlockJob& job, int start, const float* env,
                                                  const float* post, float gain) noexcept {
#if defined(__AVX__)
        // Frames 0 and 1, then 2 and 3, each as (left, right, left, right).
        const __m128 f0 = narrow(outputProduct(loadTwoPairs(env), gain, loadTwoPairs(post))).v;
        const __m128 f1 =
            narrow(outputProduct(loadTwoPairs(env + 4), gain, loadTwoPairs(post + 4))).v;
#else
        // Frame by frame, each as (left, right).
        auto frame = [&](int i) {
            return narrow(outputProduct(loadPair(env + 2 * i), gain, loadPair(post + 2 * i))).v;
        };
        const __m128 f0 = _mm_movelh_ps(frame(0), frame(1));
        const __m128 f1 = _mm_movelh_ps(frame(2), frame(3));
#endif
        _mm_storeu_ps(job.out[0] + start, _mm_shuffle_ps(f0, f1, _MM_SHUFFLE(2, 0, 2, 0)));
        _mm_storeu_ps(job.out[1] + start, _mm_shuffle_ps(f0, f1, _MM_SHUFFLE(3, 1, 3, 1)));
    }
#else
    static constexpr bool kOutputsInRuns = false;
#endif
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

// The buffers of the pipeline, frame i of channel ch at [i * channels + ch].
// The envelope and the post-filter trail the pre-filter by kDelay frames, so
// what they read is held in a window: index w is frame s - kDelay + w of the
// chunk that starts at frame s, the chunk's own frames from index kDelay on.
// After each chunk the last kDelay frames move to the window's front.
template <int kChunkSize, int kDelayFrames, int kChannels>
struct Pipe {
    static constexpr int kSize = kChunkSize;
    static constexpr int kDelay = kDelayFrames;
    static constexpr int kWindow = kDelay + kSize;
    alignas(64) double inputTerm[kSize * kChannels];   // k·x of the chunk, exact
    alignas(64) float u[kWindow * kChannels];          // the pre-filter's outputs
    alignas(64) double postTerm[kWindow * kChannels];  // k·shaped, exact
    alignas(64) double reduced[kWindow * kChannels];   // the shaper's arguments, reduced
    alignas(64) float env[kWindow * kChannels];
    alignas(64) float post[kWindow * kChannels];  // the post-filter's outputs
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

// The three recurrences, each over its own state: the pre-filter for frame i
// of the chunk (stage 1), and kDelay frames behind it the envelope of its
// outputs and the post-filter of their sines, at window index w. `kRecover`:
// with the state's recovery after the sample. Without it a step is the same
// while its state stays finite, which is checked once per chunk, and the
// chunk taken again with it if not. Each state depends on its own inputs and
// on nothing else, so each is checked and taken again on its own.
template <class Ch, bool kRecover, int kDelay, class PipeT, class F>
[[gnu::always_inline]] inline void preStage(PipeT& p, int i, float complement, F& pre) noexcept {
    Ch::put(p.u + (kDelay + i) * Ch::kCount,
            onePoleFrom(Ch::term(p.inputTerm + i * Ch::kCount), complement, pre));
    if constexpr (kRecover) pre = finiteOrZero(pre);
}
template <class Ch, bool kRecover, class PipeT, class F>
[[gnu::always_inline]] inline void envelopeStage(PipeT& p, int w, float decay, F& env) noexcept {
    Ch::put(p.env + w * Ch::kCount, decayedEnvelope(Ch::get(p.u + w * Ch::kCount), decay, env));
    if constexpr (kRecover) env = finiteOrZero(env);
}
template <class Ch, bool kRecover, class PipeT, class F>
[[gnu::always_inline]] inline void postStage(PipeT& p, int w, float complement, F& post) noexcept {
    Ch::put(p.post + w * Ch::kCount,
            onePoleFrom(Ch::term(p.postTerm + w * Ch::kCount), complement, post));
    if constexpr (kRecover) post = finiteOrZero(post);
}

// Whether a state is NaN or infinite in either lane. A filter that meets a
// NaN or an infinity stays so (NaN·c and ∞·0 are NaN, ∞·c is infinite, and
// adding a finite k·x changes neither); so does the envelope (an infinite
// envelope decays to infinity or, by 0, to NaN, and no |u| beats either). So
// the state at the end of a chunk tells whether any sample of the chunk left
// it bad.
[[gnu::always_inline]] inline bool nonFinite(float x) noexcept { return !std::isfinite(x); }
[[gnu::always_inline]] inline bool nonFinite(StereoFloats x) noexcept {
    return nonFinite(leftOf(x)) || nonFinite(rightOf(x));
}

// Whether the runs write the outputs of the runs before them (where the
// trailing stages ran there), or the outputs wait for the chunk's end.
template <class Ch, Output mode>
constexpr bool outputsInRuns() noexcept {
    return Ch::kOutputsInRuns && mode == Output::Replace;
}

// A chunk's reading after the first: the complements of the chunk before's
// kept where the cut-offs have not moved, so that the chunk's recurrences
// start without waiting for the complements' arithmetic (a branch, predicted
// where the cut-offs stay put; the arithmetic at each chunk's start cost the
// AVX2 kernel 2%).
[[gnu::always_inline]] inline Reading readingAfter(const Reading& before,
                                                   const Coefficients& k) noexcept {
    if (__builtin_expect(k.preCutoff != before.k.preCutoff || k.postCutoff != before.k.postCutoff,
                         0))
        return readingOf(k);
    return {k, before.c};
}

// What a chunk's loop works on: the job, the pipeline's buffers and its
// sines; window index w is the job's frame outputStart + w.
template <class Channels, class PipeT, class PipeSinesT>
struct ChunkWork {
    using Ch = Channels;
    using Sines = PipeSinesT;
    static constexpr int kSize = PipeT::kSize;
    static constexpr int kDelay = PipeT::kDelay;
    static constexpr int kRunFrames = Sines::kRunFrames;
    static constexpr int kLag = Sines::kLag;
    const BlockJob& job;
    int outputStart;
    PipeT& p;
    Sines& sines;
};

// The coefficients the stages of a run of frames [i, i + kRunFrames) read,
// and the gain of the outputs it writes, each from the reading of the chunk
// whose frames it takes: the pre-filter's complement always the chunk's own
// (`now`); kDelay frames behind it the envelope's decay and the post-filter's
// complement; the drive of the sines' reductions kLag frames behind, and the
// cut-off of their second halves a run further; and the outputs a run behind
// the trailing stages. A run that starts before such a lag takes the chunk
// before's (`before`). Taken once for a loop of runs: chosen run by run, they
// cost the AVX2 kernel a tenth of its time in the registers it lacks.
struct RunCoefficients {
    float preComplement, decay, postComplement, drive, postCutoff, gain;
};
template <class Work>
[[gnu::always_inline]] inline RunCoefficients runCoefficients(int i, const Reading& before,
                                                              const Reading& now) noexcept {
    constexpr int kDelay = Work::kDelay, kLag = Work::kLag, kRun = Work::kRunFrames;
    const Reading& trailing = i < kDelay ? before : now;
    return {now.c.pre,
            trailing.k.envDecay,
            trailing.c.post,
            (i < kLag ? before : now).k.preGain,
            (i < kLag + kRun ? before : now).k.postCutoff,
            (i < kDelay + kRun ? before : now).k.postGain};
}

// The kind of a run: with the trailing stages or not (a block's first
// kDelay frames have none), the sines whose arguments are old enough (none,
// their reductions only: the block's first such run, or their reductions and
// the second halves of the run before's), and whether it writes the outputs
// of the run before.
enum class Pacing { None, Reduce, Both };
struct RunKind {
    bool trailing;
    Pacing pacing;
    bool outputs;
};

// One run of frames [i, i + kRunFrames) of a chunk, unrolled: the
// pre-filter, the envelope and the post-filter at the same window indices
// (kDelay frames behind it), the sines, and the outputs the trailing stages
// finished a run before.
template <RunKind kKind, class Work, class F>
[[gnu::always_inline]] inline void runOfFrames(const Work& w, int i, RunCoefficients k, F& pre,
                                               F& env, F& post) noexcept {
    using Ch = typename Work::Ch;
    constexpr int kRunFrames = Work::kRunFrames;
#pragma GCC unroll 16
    for (int j = 0; j < kRunFrames; ++j) {
        preStage<Ch, false, Work::kDelay>(w.p, i + j, k.preComplement, pre);
        if constexpr (kKind.trailing) {
            envelopeStage<Ch, false>(w.p, i + j, k.decay, env);
            postStage<Ch, false>(w.p, i + j, k.postComplement, post);
        }
        if constexpr (kKind.pacing != Pacing::None)
            w.sines.template paceInRun<kKind.pacing == Pacing::Both>(i, j, k.drive, k.postCutoff);
    }
    // The chunk's first run has no run before it.
    if constexpr (kKind.outputs) {
        if (i > 0) {
            static_assert(kRunFrames == 4, "runOutputs takes runs of four frames");
            const int at = i - kRunFrames;
            Ch::runOutputs(w.job, w.outputStart + at, w.p.env + at * Ch::kCount,
                           w.p.post + at * Ch::kCount, k.gain);
        }
    }
}

// The runs from frame i up to `end`, of one kind and with one choice of
// coefficients, taken at the first.
template <RunKind kKind, class Work, class F>
[[gnu::always_inline]] inline void runsUpTo(const Work& w, int& i, int end, const Reading& before,
                                            const Reading& now, F& pre, F& env, F& post) noexcept {
    const RunCoefficients k = runCoefficients<Work>(i, before, now);
    for (; i < end; i += Work::kRunFrames) runOfFrames<kKind>(w, i, k, pre, env, post);
}

// The unrolled runs of a whole chunk. In the steady state all three stages
// run with the sines among them, the first runs' those the chunk before
// left; in a block's first chunk (kFirst) the pre-filter runs alone for
// kDelay frames and the sines start once their arguments are kLag frames
// old. The runs are split where a stage's frames pass from the chunk before
// to this one (runCoefficients), so that each loop's coefficients stay put.
template <Output mode, bool kFirst, class Work, class F>
[[gnu::always_inline]] inline void runsOfAChunk(const Work& w, const Reading& before,
                                                const Reading& now, F& pre, F& env,
                                                F& post) noexcept {
    constexpr int kLag = Work::kLag, kRun = Work::kRunFrames, kDelay = Work::kDelay;
    constexpr bool kTrailing = !kFirst;
    constexpr bool kInRuns = outputsInRuns<typename Work::Ch, mode>();
    constexpr bool kOutputs = kTrailing && kInRuns;
    constexpr Pacing kStart = kFirst ? Pacing::None : Pacing::Both;
    constexpr Pacing kFirstSines = kFirst ? Pacing::Reduce : Pacing::Both;
    int i = 0;
    runsUpTo<RunKind{kTrailing, kStart, kOutputs}>(w, i, kLag, before, now, pre, env, post);
    runsUpTo<RunKind{kTrailing, kFirstSines, kOutputs}>(w, i, kLag + kRun, before, now, pre, env,
                                                        post);
    runsUpTo<RunKind{kTrailing, Pacing::Both, kOutputs}>(w, i, kDelay, before, now, pre, env, post);
    // Where the runs write outputs, the run before this one took the chunk
    // before's last frames: their outputs take its gain (elsewhere this run
    // is the same as the next ones).
    if constexpr (kInRuns)
        runsUpTo<RunKind{true, Pacing::Both, kOutputs}>(w, i, kDelay + kRun, before, now, pre, env,
                                                        post);
    runsUpTo<RunKind{true, Pacing::Both, kInRuns}>(w, i, Work::kSize, before, now, pre, env, post);
}

// The envelope and the post-filter over window indices [from, to) (frames
// before `boundary` belong to the chunk before, with its reading), each
// checked after and taken again with the recovery if it went bad.
template <class F>
struct TrailingStates {
    F env, post;
};
template <class Ch, class PipeT, class F>
[[gnu::noinline]] TrailingStates<F> trailingStages(PipeT& p, int from, int to, int boundary,
                                                   const Reading& before, const Reading& now,
                                                   TrailingStates<F> s) noexcept {
    const TrailingStates<F> start = s;
    auto reading = [&](int w) -> const Reading& { return w < boundary ? before : now; };
    for (int w = from; w < to; ++w) {
        envelopeStage<Ch, false>(p, w, reading(w).k.envDecay, s.env);
        postStage<Ch, false>(p, w, reading(w).c.post, s.post);
    }
    if (nonFinite(s.env)) {
        s.env = start.env;
        for (int w = from; w < to; ++w) envelopeStage<Ch, true>(p, w, reading(w).k.envDecay, s.env);
    }
    if (nonFinite(s.post)) {
        s.post = start.post;
        for (int w = from; w < to; ++w) postStage<Ch, true>(p, w, reading(w).c.post, s.post);
    }
    return s;
}

// A run of the window's outputs, frames from `firstFrame` at index `from`,
// with each chunk's gain.
template <class Ch, Output mode, class PipeT>
[[gnu::always_inline]] inline void windowOutputs(const BlockJob& job, const PipeT& p, int from,
                                                 int to, int boundary, int firstFrame,
                                                 float gainBefore, float gainNow) noexcept {
    const int split = boundary < from ? from : boundary > to ? to : boundary;
    if (split > from)
        Ch::template outputs<mode>(job, firstFrame, split - from, p.env + from * Ch::kCount,
                                   p.post + from * Ch::kCount, gainBefore);
    if (to > split)
        Ch::template outputs<mode>(job, firstFrame + (split - from), to - split,
                                   p.env + split * Ch::kCount, p.post + split * Ch::kCount,
                                   gainNow);
}

// A chunk's inputs: k·x for the pre-filter, read before any output of the
// chunk is written (in-place and crossed buffers are safe); the sines of a
// short last chunk run over zeros past its frames.
template <class Work>
[[gnu::always_inline]] inline void chunkInputs(const Work& w, int start, int frames,
                                               float preCutoff) noexcept {
    using Ch = typename Work::Ch;
    Ch::inputTerms(w.job, start, frames, preCutoff, w.p.inputTerm);
    if (frames < Work::kSize)
        for (int i = (Work::kDelay + frames) * Ch::kCount;
             i < (Work::kDelay + Work::kSize) * Ch::kCount; ++i)
            w.p.u[i] = 0.0f;
}

// A chunk shorter than kSize, the block's last: what the chunk before left
// first, then frame by frame, its own sines whole. `first` is the first
// window index whose frame exists.
template <class Work, class F>
[[gnu::always_inline]] inline void shortChunk(const Work& w, int frames, int first,
                                              const Reading& before, const Reading& now,
                                              bool& carried, F& pre, F& env, F& post) noexcept {
    using Ch = typename Work::Ch;
    constexpr int kDelay = Work::kDelay;
    if (carried) w.sines.finishCarried(kDelay);
    carried = false;
    for (int i = 0; i < frames; ++i) {
        preStage<Ch, false, kDelay>(w.p, i, now.c.pre, pre);
        if (i >= first) {
            const Reading& r = i < kDelay ? before : now;
            envelopeStage<Ch, false>(w.p, i, r.k.envDecay, env);
            postStage<Ch, false>(w.p, i, r.c.post, post);
        }
        w.sines.pace(i);
    }
}

// After a chunk's loop: a bad pre-filter output leaves the state bad. Then
// the chunk's pre-filter runs again from `preBefore` with the recovery after
// every sample (its inputs are still unread by anything else), and its sines
// are taken again. Then the sines the loop has still to take, and the lanes
// the vector sine left. Whether the trailing stages, which may have read a
// sine taken again, must run again.
template <class Work, class F>
[[gnu::always_inline]] inline bool chunkSines(const Work& w, int frames, bool last,
                                              const Reading& now, F preBefore, bool& carried,
                                              F& pre) noexcept {
    constexpr int kWindow = Work::kDelay + Work::kSize;
    bool again = false;
    if (nonFinite(pre)) {
        pre = preBefore;
        for (int i = 0; i < frames; ++i)
            preStage<typename Work::Ch, true, Work::kDelay>(w.p, i, now.c.pre, pre);
        w.sines.chunkAgain();
        again = true;
    } else if (!carried) {
        w.sines.rest(frames);
    }
    // The block's last chunk leaves nothing.
    if (carried && last) {
        w.sines.finishCarried(kWindow);
        carried = false;
    }
    // A lane the vector sine left may have been read too.
    again |= w.sines.any != 0;
    w.sines.redoDeferred(carried ? kWindow - Work::kLag : kWindow);
    return again;
}

// One chunk of frames [start, start + frames): the pre-filter over the chunk
// with its sines behind it, and kDelay frames behind the pre-filter the
// envelope and the post-filter, in one loop; then the checks and the
// outputs of the frames the trailing stages finished; then the window moves
// on. `carried`: whether the chunk before left the sines of its last frames.
template <Output mode, class Work, class F>
[[gnu::always_inline]] inline void runChunk(const Work& w, int start, int frames, bool last,
                                            const Reading& before, const Reading& now,
                                            bool& carried, F& pre, F& env, F& post) noexcept {
    using Ch = typename Work::Ch;
    constexpr int kSize = Work::kSize, kDelay = Work::kDelay;
    chunkInputs(w, start, frames, now.k.preCutoff);
    // The first window index whose frame exists (the block's first chunk
    // has none before it).
    const int first = start >= kDelay ? 0 : kDelay - start;
    w.sines.startChunk(before.k, now.k);
    const F preBefore = pre, envBefore = env, postBefore = post;
    // The window index from which the outputs are still to be written.
    int outputFrom = first;
    if (frames == kSize) {
        if (first == 0)
            runsOfAChunk<mode, false>(w, before, now, pre, env, post);
        else
            runsOfAChunk<mode, true>(w, now, now, pre, env, post);
        carried = true;
        if constexpr (outputsInRuns<Ch, mode>()) outputFrom = kSize - Work::kRunFrames;
    } else {
        shortChunk(w, frames, first, before, now, carried, pre, env, post);
    }
    const bool again = chunkSines(w, frames, last, now, preBefore, carried, pre);
    if (again || nonFinite(env) || nonFinite(post)) {
        const auto s = trailingStages<Ch>(w.p, first, frames, kDelay, before, now,
                                          TrailingStates<F>{envBefore, postBefore});
        env = s.env;
        post = s.post;
        outputFrom = first;
    }
    windowOutputs<Ch, mode>(w.job, w.p, outputFrom, frames, kDelay, w.outputStart + outputFrom,
                            before.k.postGain, now.k.postGain);
    // The frames the trailing stages have still to take move to the window's
    // front for the next chunk (a whole one, as every chunk but the last is:
    // no overlap), and the sines left to it with them.
    if (!last) {
        std::memcpy(w.p.u, w.p.u + kSize * Ch::kCount, kDelay * Ch::kCount * sizeof(float));
        std::memcpy(w.p.postTerm, w.p.postTerm + kSize * Ch::kCount,
                    kDelay * Ch::kCount * sizeof(double));
        w.sines.moveOn();
    }
}

// Chunk by chunk, each with its own reading of the coefficients; after the
// last chunk the trailing stages finish the block's last kDelay frames
// alone.
template <class Ch, Output mode, class Sine, int kSize>
void pipelineChunks(const BlockJob& sharedJob) noexcept {
    // A copy of its own: the buffer pointers then stay in registers, since no
    // store to the audio can change them.
    const BlockJob job = sharedJob;
    using Sines = PipeSines<Sine, Ch::kCount, kSize>;
    constexpr int kDelay = Sines::kDelay;
    static_assert(kSize % Sines::kRunFrames == 0 && Sines::kLag + Sines::kRunFrames <= kDelay &&
                      kDelay <= kSize,
                  "the trailing stages read at most the chunk before");
    static_assert(kDelay + Sines::kRunFrames <= kSize,
                  "a chunk's runs reach past the chunk before's");
    using PipeT = Pipe<kSize, kDelay, Ch::kCount>;
    PipeT p;
    Sines sines(p);
    bool carried = false;
    typename Ch::F pre, env, post;
    Ch::load(job, pre, env, post);
    Reading before{}, now{};
    int start = 0, frames = 0;
    for (; start < job.frames; start += kSize) {
        before = now;
        const Coefficients k = job.read(job.context);
        now = start == 0 ? readingOf(k) : readingAfter(before, k);
        frames = job.frames - start < kSize ? job.frames - start : kSize;
        const ChunkWork<Ch, PipeT, Sines> w{job, start - kDelay, p, sines};
        runChunk<mode>(w, start, frames, start + kSize >= job.frames, before, now, carried, pre,
                       env, post);
    }
    // The block's last kDelay frames (all of it if shorter), in the last
    // chunk's window from index `frames` on: index w is frame
    // job.frames - kDelay - frames + w; those before index kDelay are the
    // chunk before's.
    const int firstFrame = job.frames - kDelay;
    const int from = firstFrame >= 0 ? frames : frames - firstFrame;
    const auto last = trailingStages<Ch>(p, from, frames + kDelay, kDelay, before, now,
                                         TrailingStates<typename Ch::F>{env, post});
    windowOutputs<Ch, mode>(job, p, from, frames + kDelay, kDelay, firstFrame + (from - frames),
                            before.k.postGain, now.k.postGain);
    Ch::save(sharedJob, pre, last.env, last.post);
}

// `Sine` computes Sine::kLanes sines at once:
// Sine::scaledSineOfProductOrDefer(u, g, k, ks) sets ks[i] to
// k·sineToFloat(u[i]·g) for i < kLanes but the lanes it returns, which
// Sine::redoProduct then sets.
template <int kChannels, Output mode, class Sine>
void pipelined(const BlockJob& job) noexcept {
    using Ch = std::conditional_t<kChannels == 2, StereoChannels, MonoChannels>;
    if (job.frames < kPipelineMinFrames) {
        auto read = [&job] { return job.read(job.context); };
        if constexpr (kChannels == 2) {
            stereoPlain<mode>(job.in[0], job.in[1], job.out[0], job.out[1], job.frames,
                              *job.state[0], *job.state[1], read);
        } else {
            sharedPlain(job.in[0], job.out[0], job.out[1], job.frames, *job.state[0], read);
        }
        return;
    }
    if (job.frames < kShortChunkBelowFrames) {
        pipelineChunks<Ch, mode, Sine, kShortChunk>(job);
        return;
    }
    pipelineChunks<Ch, mode, Sine, kChunk>(job);
}

// The three kernels of one sine implementation.
template <class Sine>
constexpr FastKernels kernelsWith() noexcept {
    return {&pipelined<2, Output::Replace, Sine>, &pipelined<2, Output::Add, Sine>,
            &pipelined<1, Output::Replace, Sine>};
}

}  // namespace VREL_KERNEL_SET
}  // namespace vrel::dsp
