// The sines of the pipelined loop (block.h): when each vector of a chunk's
// shaper arguments is reduced and finished among the recurrences' runs, what
// a chunk leaves to the next, and the lanes the vector sine leaves to the
// exact one.
#pragma once

#include <cstring>

#include "engine/kernel_set.h"
#include "engine/steps.h"

namespace vrel::dsp {
inline namespace VREL_KERNEL_SET {  // engine/kernel_set.h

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

}  // namespace VREL_KERNEL_SET
}  // namespace vrel::dsp
