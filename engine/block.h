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
// once, so a change from another thread lands within kChunk samples; every
// stage of a frame takes its own chunk's.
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
// Chunks of 64 frames; blocks below 64 frames take chunks of 32, so that a
// 32-frame block runs the unrolled loop too. Each chunk has work of its own
// around the loop (about ten frames' time).
inline constexpr int kChunk = 64;
inline constexpr int kShortChunk = 32;
inline constexpr int kShortChunkBelowFrames = 64;
// A sine starts once its arguments are this many frames old (rounded up to
// whole runs): their stores have then left the store buffer, so its vector
// load waits for nothing (with no lag the loop runs at half speed). A run is
// at least kSineRunFrames frames (and whole sine vectors); the loop is
// unrolled over a run's frames, with the run's sines spread among them.
//
// Each vector of sines is taken in two halves a run apart: the reduction of
// its arguments, and then the series and the product. What holds the loop
// back is not the sines' arithmetic but how long their instructions wait in
// the core's scheduler for the ones before them: a sine is a chain of some
// twenty dependent steps, and its later steps, issued with the first,
// occupy places the three recurrences need. Started a run apart, the second
// half finds its input ready and waits for nothing but its own chain.
inline constexpr int kSineLag = 8;
inline constexpr int kSineRunFrames = 4;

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
template <int kSize, int kDelay, int kChannels>
struct Pipe {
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

// The sines of the pipeline, taken behind stage 1 over the window's frames
// (index w as in Pipe): each vector's arguments (the pre-filter's outputs
// times the drive, rounded), their sines, and the post-filter's products
// k·sine. In the unrolled runs each vector goes in two halves, the
// reduction (into `reduced`) and a run later the rest; and a chunk in the
// steady state leaves the sines of its last kCarried frames (reduced, or not
// yet started) to the next chunk's first runs, so that they run beside its
// recurrences rather than alone between chunks. A lane the vector sine
// cannot decide is left for `redoDeferred`, so no call interrupts the loop
// and the sine's constants stay in registers. Every frame's sine takes its
// own chunk's drive and post-filter cutoff.
template <class Sine, int kCount, int kSize>
struct PipeSines {
    static constexpr int kLanes = Sine::kLanes;
    // Values a run of sines covers: at least kSineRunFrames frames' worth,
    // and whole vectors. The lag is a whole number of runs.
    static constexpr int kRun = kSineRunFrames * kCount > kLanes ? kSineRunFrames* kCount : kLanes;
    static constexpr int kRunFrames = kRun / kCount;
    static constexpr int kLag = (kSineLag + kRunFrames - 1) / kRunFrames * kRunFrames;
    // How far the post-filter trails: a frame's arguments are reduced up to
    // kLag + kRunFrames frames after its pre-filter step, its sine taken a
    // run later, and read by the post-filter a run after that (the second
    // half takes about a run's time).
    static constexpr int kDelay = kLag + 2 * kRunFrames;
    // The frames whose sines a steady chunk leaves to the next: the last
    // kLag not started, the kRunFrames before them reduced.
    static constexpr int kCarried = kLag + kRunFrames;
    static constexpr int kWindow = kDelay + kSize;
    static constexpr int kVectors = kWindow * kCount / kLanes;
    static_assert(kRun % kCount == 0 && kRun % kLanes == 0);
    static_assert(kDelay * kCount % kLanes == 0 && kSize * kCount % kLanes == 0,
                  "chunks and the window's parts start on whole vectors");
    const float* u;
    double* reduced;
    double* postTerm;
    unsigned deferred[kVectors] = {};               // each vector's lanes left to redoDeferred
    unsigned any = 0;                               // any lane this chunk left
    float driveBefore = 0.0f, cutoffBefore = 0.0f;  // the chunk before's, below kDelay
    float driveNow = 0.0f, cutoffNow = 0.0f;

    template <class PipeT>
    explicit PipeSines(PipeT& p) noexcept : u(p.u), reduced(p.reduced), postTerm(p.postTerm) {}

    // The first vector of window frame w's values.
    static constexpr int vectorAt(int w) noexcept { return w * kCount / kLanes; }
    float driveOf(int v) const noexcept { return v < vectorAt(kDelay) ? driveBefore : driveNow; }
    float cutoffOf(int v) const noexcept { return v < vectorAt(kDelay) ? cutoffBefore : cutoffNow; }

    void startChunk(const Coefficients& before, const Coefficients& now) noexcept {
        driveBefore = before.preGain, cutoffBefore = before.postCutoff;
        driveNow = now.preGain, cutoffNow = now.postCutoff;
        any = 0;
    }
    // The two halves of vector v: the arguments reduced (the lanes out of
    // the quick range wait in deferred[v]), and the rest.
    [[gnu::always_inline]] void reduce(int v, float g) noexcept {
        deferred[v] = Sine::reduceProduct(u + v * kLanes, g, reduced + v * kLanes);
    }
    [[gnu::always_inline]] void finish(int v, float k) noexcept {
        const unsigned lanes =
            deferred[v] | Sine::scaledSineOfReduced(reduced + v * kLanes, k, postTerm + v * kLanes);
        deferred[v] = lanes;
        any |= lanes;
    }
    // Both at once, in registers from the arguments to the products (for
    // vectors no later half reads: the reduction is not kept).
    [[gnu::always_inline]] void vector(int v) noexcept {
        const unsigned lanes = Sine::scaledSineOfProductOrDefer(u + v * kLanes, driveOf(v),
                                                                cutoffOf(v), postTerm + v * kLanes);
        deferred[v] = lanes;
        any |= lanes;
    }
    // For frame j of a run of frames that starts at frame i of a chunk (i a
    // multiple of kRunFrames), spread over the run: the reduction of each
    // vector whose last argument is now kLag frames old (with the drive g),
    // and with kFinish the rest of the vector reduced a run before (with the
    // cutoff k).
    template <bool kFinish>
    [[gnu::always_inline]] void paceInRun(int i, int j, float g, float k) noexcept {
        // The run's first vector, and frame j's among the run's (a count
        // the compiler knows).
        const int base = vectorAt(kDelay - kLag + i);
        for (int v = base + j * kCount / kLanes; v < base + (j + 1) * kCount / kLanes; ++v) {
            reduce(v, g);
            if constexpr (kFinish) finish(v - kRun / kLanes, k);
        }
    }
    // A chunk shorter than kSize (always a block's last) takes its sines
    // whole: after stage 1 of its frame i, the run whose arguments are now
    // kLag frames old, if one is; then, after the loop, the rest up to the
    // window's end (a short chunk's pre-filter outputs are zero there).
    [[gnu::always_inline]] void pace(int i) noexcept {
        const int end = (i + 1 - kLag) * kCount;
        if (end > 0 && end % kRun == 0)
            for (int v = (end - kRun) / kLanes; v < end / kLanes; ++v) vector(vectorAt(kDelay) + v);
    }
    void rest(int frames) noexcept {
        const int paced = frames > kLag ? (frames - kLag) * kCount / kRun * kRun : 0;
        for (int v = vectorAt(kDelay) + paced / kLanes; v < kVectors; ++v) vector(v);
    }
    // The sines a steady chunk left, for window frames [end - kCarried, end):
    // end is kWindow before the window moves on, kDelay after.
    void finishCarried(int end) noexcept {
        for (int v = vectorAt(end - kCarried); v < vectorAt(end - kLag); ++v)
            finish(v, cutoffOf(v));
        for (int v = vectorAt(end - kLag); v < vectorAt(end); ++v) vector(v);
    }
    // Every sine of the chunk's own frames again (its pre-filter ran again),
    // their reductions kept for those the next chunk finishes.
    void chunkAgain() noexcept {
        for (int v = vectorAt(kDelay); v < kVectors; ++v) {
            reduce(v, driveNow);
            finish(v, cutoffNow);
        }
    }
    // The lanes the vector sine left in window frames [0, end), by the exact
    // sine. A reduced vector's lanes (out of the quick range) may be taken
    // here and again once it is finished; only the lanes of a vector not yet
    // started are stale, and those lie beyond `end`.
    void redoDeferred(int end) noexcept {
        if (any)
            for (int v = 0; v < vectorAt(end); ++v)
                if (deferred[v])
                    Sine::redoProduct(u + v * kLanes, driveOf(v), cutoffOf(v),
                                      postTerm + v * kLanes, deferred[v]);
    }
    // The window moves on by kSize frames (its arguments and products move
    // in the Pipe): the carried reductions and their lanes with it.
    void moveOn() noexcept {
        for (int v = vectorAt(kDelay - kCarried); v < vectorAt(kDelay - kLag); ++v)
            for (int l = 0; l < kLanes; ++l)
                reduced[v * kLanes + l] = reduced[(v + vectorAt(kSize)) * kLanes + l];
        std::memcpy(deferred, deferred + vectorAt(kSize), vectorAt(kDelay) * sizeof(unsigned));
    }
};

// Whether the runs write the outputs of the runs before them (where the
// trailing stages ran there), or the outputs wait for the chunk's end.
template <class Ch, Output mode>
constexpr bool outputsInRuns() noexcept {
    return Ch::kOutputsInRuns && mode == Output::Replace;
}
// What the stages of a run take from the coefficients, and the gain of the
// outputs it writes.
struct RunCoefficients {
    float decay, drive, postCutoff, gain;
};

// One run of frames [i, i + kRunFrames) of a chunk, unrolled: the
// pre-filter, with kTrailing the envelope and the post-filter at the same
// window indices (kDelay frames behind it), the sines whose arguments are
// old enough: none, their reductions only (the block's first such run), or
// their reductions and the second halves of the run before's; and with
// kOutputs the outputs of the run before (window index w is the job's frame
// outputStart + w). The envelope's decay, the drive and the post-filter's
// cutoff are those of the chunk whose frames each stage takes, the gain that
// of the chunk whose frames the outputs are.
enum class Pacing { None, Reduce, Both };
template <class Ch, Output mode, int kDelay, int kRunFrames, bool kTrailing, Pacing kPacing,
          bool kOutputs, class PipeT, class Sines, class F>
[[gnu::always_inline]] inline void runOfFrames(const BlockJob& job, int outputStart, PipeT& p,
                                               Sines& sines, int i, Complements c,
                                               RunCoefficients k, F& pre, F& env,
                                               F& post) noexcept {
    const float decay = k.decay, drive = k.drive, postCutoff = k.postCutoff;
#pragma GCC unroll 16
    for (int j = 0; j < kRunFrames; ++j) {
        preStage<Ch, false, kDelay>(p, i + j, c.pre, pre);
        if constexpr (kTrailing) {
            envelopeStage<Ch, false>(p, i + j, decay, env);
            postStage<Ch, false>(p, i + j, c.post, post);
        }
        if constexpr (kPacing != Pacing::None)
            sines.template paceInRun<kPacing == Pacing::Both>(i, j, drive, postCutoff);
    }
    // The outputs of the run before's frames, which the trailing stages
    // finished a run ago (the chunk's first run has no run before it).
    if constexpr (kOutputs) {
        if (i > 0) {
            static_assert(kRunFrames == 4, "runOutputs takes runs of four frames");
            const int w = i - kRunFrames;
            Ch::runOutputs(job, outputStart + w, p.env + w * Ch::kCount, p.post + w * Ch::kCount,
                           k.gain);
        }
    }
}

// The unrolled runs of a whole chunk. In the steady state all three stages
// run with the sines among them, the first runs' those the chunk before
// left; in a block's first chunk (kFirst) the pre-filter runs alone for
// kDelay frames and the sines start once their arguments are kLag frames
// old. The runs are split where a stage's frames pass from the chunk before
// to this one (`before`, the same as `now` in a block's first chunk), so
// that each loop's coefficients stay put (chosen run by run, they cost the
// AVX2 kernel a tenth of its time in the registers it lacks).
template <class Ch, Output mode, int kSize, int kDelay, int kLag, int kRunFrames, bool kFirst,
          class PipeT, class Sines, class F>
[[gnu::always_inline]] inline void runsOfAChunk(const BlockJob& job, int outputStart, PipeT& p,
                                                Sines& sines, Complements c, RunCoefficients before,
                                                RunCoefficients now, F& pre, F& env,
                                                F& post) noexcept {
    constexpr bool kTrailing = !kFirst;
    constexpr bool kInRuns = outputsInRuns<Ch, mode>();
    constexpr bool kOutputs = kTrailing && kInRuns;
    int i = 0;
    for (; i < kLag; i += kRunFrames)
        runOfFrames<Ch, mode, kDelay, kRunFrames, kTrailing, kFirst ? Pacing::None : Pacing::Both,
                    kOutputs>(job, outputStart, p, sines, i, c, before, pre, env, post);
    for (; i < kLag + kRunFrames; i += kRunFrames)
        runOfFrames<Ch, mode, kDelay, kRunFrames, kTrailing, kFirst ? Pacing::Reduce : Pacing::Both,
                    kOutputs>(job, outputStart, p, sines, i, c,
                              {before.decay, now.drive, before.postCutoff, before.gain}, pre, env,
                              post);
    for (; i < kDelay; i += kRunFrames)
        runOfFrames<Ch, mode, kDelay, kRunFrames, kTrailing, Pacing::Both, kOutputs>(
            job, outputStart, p, sines, i, c,
            {before.decay, now.drive, now.postCutoff, before.gain}, pre, env, post);
    // Where the runs write outputs, the run before this one took the chunk
    // before's last frames: their outputs take its gain (elsewhere this run
    // is the same as the next ones).
    if constexpr (kInRuns)
        for (; i < kDelay + kRunFrames; i += kRunFrames)
            runOfFrames<Ch, mode, kDelay, kRunFrames, true, Pacing::Both, kOutputs>(
                job, outputStart, p, sines, i, c,
                {now.decay, now.drive, now.postCutoff, before.gain}, pre, env, post);
    for (; i < kSize; i += kRunFrames)
        runOfFrames<Ch, mode, kDelay, kRunFrames, true, Pacing::Both, kInRuns>(
            job, outputStart, p, sines, i, c, now, pre, env, post);
}

// The envelope and the post-filter over window indices [from, to) (frames
// before `boundary` belong to the chunk before, with its decay), each checked
// after and taken again with the recovery if it went bad.
template <class F>
struct TrailingStates {
    F env, post;
};
template <class Ch, class PipeT, class F>
[[gnu::noinline]] TrailingStates<F> trailingStages(PipeT& p, int from, int to, int boundary,
                                                   const Coefficients& before,
                                                   const Coefficients& now, float complement,
                                                   TrailingStates<F> s) noexcept {
    const TrailingStates<F> start = s;
    for (int w = from; w < to; ++w) {
        envelopeStage<Ch, false>(p, w, w < boundary ? before.envDecay : now.envDecay, s.env);
        postStage<Ch, false>(p, w, complement, s.post);
    }
    if (nonFinite(s.env)) {
        s.env = start.env;
        for (int w = from; w < to; ++w)
            envelopeStage<Ch, true>(p, w, w < boundary ? before.envDecay : now.envDecay, s.env);
    }
    if (nonFinite(s.post)) {
        s.post = start.post;
        for (int w = from; w < to; ++w) postStage<Ch, true>(p, w, complement, s.post);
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

// Chunk by chunk: the pre-filter over the chunk with its sines behind it, and
// kDelay frames behind the pre-filter the envelope and the post-filter, in
// one loop; then the checks and the outputs of the frames the trailing
// stages finished. After the last chunk they finish the block's last kDelay
// frames alone.
template <class Ch, Output mode, class Sine, int kSize>
void pipelineChunks(const BlockJob& sharedJob) noexcept {
    // A copy of its own: the buffer pointers then stay in registers, since no
    // store to the audio can change them.
    const BlockJob job = sharedJob;
    using Sines = PipeSines<Sine, Ch::kCount, kSize>;
    constexpr int kRunFrames = Sines::kRunFrames;
    constexpr int kLag = Sines::kLag;
    constexpr int kDelay = Sines::kDelay;
    static_assert(kSize % kRunFrames == 0 && kLag + kRunFrames <= kDelay && kDelay <= kSize,
                  "the trailing stages read at most the chunk before");
    static_assert(kDelay + kRunFrames <= kSize, "a chunk's runs reach past the chunk before's");
    using PipeT = Pipe<kSize, kDelay, Ch::kCount>;
    PipeT p;
    Sines sines(p);
    // Whether the chunk before left the sines of its last frames to this one.
    bool carried = false;
    typename Ch::F pre, env, post;
    Ch::load(job, pre, env, post);
    const Complements c = job.complements;
    Coefficients k{}, before{};

    int start = 0, frames = 0;
    for (; start < job.frames; start += kSize) {
        before = k;
        k = job.read(job.context);
        frames = job.frames - start < kSize ? job.frames - start : kSize;
        const bool last = start + kSize >= job.frames;
        // Every input of a chunk is read before any output of it is written:
        // in-place and crossed buffers are safe.
        Ch::inputTerms(job, start, frames, k.preCutoff, p.inputTerm);
        // The sines of a short last chunk run over zeros.
        if (frames < kSize)
            for (int i = (kDelay + frames) * Ch::kCount; i < PipeT::kWindow * Ch::kCount; ++i)
                p.u[i] = 0.0f;
        // The first window index whose frame exists (the block's first
        // chunk has none before it).
        const int first = start >= kDelay ? 0 : kDelay - start;

        sines.startChunk(before, k);
        // Read once: the compiler cannot tell that the stores to the buffers
        // leave the coefficients alone.
        const RunCoefficients runBefore{before.envDecay, before.preGain, before.postCutoff,
                                        before.postGain};
        const RunCoefficients runNow{k.envDecay, k.preGain, k.postCutoff, k.postGain};
        const auto preBefore = pre;
        const auto envBefore = env;
        const auto postBefore = post;
        int i = 0;
        // The window index from which the outputs are still to be written.
        int outputFrom = first;
        if (frames == kSize && first == 0) {
            runsOfAChunk<Ch, mode, kSize, kDelay, kLag, kRunFrames, false>(
                job, start - kDelay, p, sines, c, runBefore, runNow, pre, env, post);
            carried = true;
            if constexpr (outputsInRuns<Ch, mode>()) outputFrom = kSize - kRunFrames;
        } else if (frames == kSize && first == kDelay) {
            runsOfAChunk<Ch, mode, kSize, kDelay, kLag, kRunFrames, true>(
                job, start - kDelay, p, sines, c, runNow, runNow, pre, env, post);
            carried = true;
            if constexpr (outputsInRuns<Ch, mode>()) outputFrom = kSize - kRunFrames;
        } else {
            // A short chunk, the block's last: what the chunk before left
            // first, then its own sines whole.
            if (carried) sines.finishCarried(kDelay);
            carried = false;
            for (; i < frames; ++i) {
                preStage<Ch, false, kDelay>(p, i, c.pre, pre);
                if (i >= first) {
                    envelopeStage<Ch, false>(p, i, i < kDelay ? runBefore.decay : runNow.decay,
                                             env);
                    postStage<Ch, false>(p, i, c.post, post);
                }
                sines.pace(i);
            }
        }

        // A bad pre-filter output leaves the state bad. Then the chunk's
        // pre-filter runs again with the recovery after every sample (its
        // inputs are still unread by anything else), its sines are taken
        // again, and the trailing stages, which may have read them, too.
        bool again = false;
        if (nonFinite(pre)) {
            pre = preBefore;
            for (i = 0; i < frames; ++i) preStage<Ch, true, kDelay>(p, i, c.pre, pre);
            sines.chunkAgain();
            again = true;
        } else if (!carried) {
            sines.rest(frames);
        }
        // The block's last chunk leaves nothing.
        if (carried && last) {
            sines.finishCarried(PipeT::kWindow);
            carried = false;
        }
        // A lane the vector sine left may have been read too.
        again |= sines.any != 0;
        sines.redoDeferred(carried ? PipeT::kWindow - kLag : PipeT::kWindow);
        if (again || nonFinite(env) || nonFinite(post)) {
            const auto s =
                trailingStages<Ch>(p, first, frames, kDelay, before, k, c.post,
                                   TrailingStates<typename Ch::F>{envBefore, postBefore});
            env = s.env;
            post = s.post;
            outputFrom = first;
        }
        windowOutputs<Ch, mode>(job, p, outputFrom, frames, kDelay, start - kDelay + outputFrom,
                                before.postGain, k.postGain);
        // The frames the trailing stages have still to take move to the
        // window's front for the next chunk (a whole one, as every chunk
        // but the last is: no overlap), and the sines left to it with them.
        if (!last) {
            std::memcpy(p.u, p.u + kSize * Ch::kCount, kDelay * Ch::kCount * sizeof(float));
            std::memcpy(p.postTerm, p.postTerm + kSize * Ch::kCount,
                        kDelay * Ch::kCount * sizeof(double));
            sines.moveOn();
        }
    }
    // The block's last kDelay frames (all of it if shorter), in the last
    // chunk's window from index `frames` on: index w is frame
    // job.frames - kDelay - frames + w; those before index kDelay are the
    // chunk before's.
    const int firstFrame = job.frames - kDelay;
    const int from = firstFrame >= 0 ? frames : frames - firstFrame;
    const auto last = trailingStages<Ch>(p, from, frames + kDelay, kDelay, before, k, c.post,
                                         TrailingStates<typename Ch::F>{env, post});
    env = last.env;
    post = last.post;
    windowOutputs<Ch, mode>(job, p, from, frames + kDelay, kDelay, firstFrame + (from - frames),
                            before.postGain, k.postGain);
    Ch::save(sharedJob, pre, env, post);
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
                              job.complements, *job.state[0], *job.state[1], read);
        } else {
            sharedPlain(job.in[0], job.out[0], job.out[1], job.frames, job.complements,
                        *job.state[0], read);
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
