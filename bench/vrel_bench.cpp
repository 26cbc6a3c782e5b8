// Speed of Vrel's audio operations: the fast path, and side by side in the
// same run the plain per-sample path doing the same work, with the ratio.
//
//   build/release/bench/vrel_bench
//
// Counters: ns/frame (fast path), plain ns/frame, and speedup (plain / fast).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <vector>

#include "bench/test_signal.h"
#include "engine/engine.h"

namespace {

enum class Op { Replacing, Shared, Accumulating };
enum class Params { Initial, FullDrive };

using vrel::bench::kRate;
using vrel::bench::TestSignal;
// The signal is built on the first call and then shared by every benchmark in the run.
const TestSignal& signal() {
    static const TestSignal s;
    return s;
}

// One engine with its own output buffers and read position, stepping block by block through a
// looped input.
struct Runner {
    vrel::Engine effect;
    std::vector<float> outL, outR;
    std::size_t position = 0;

    Runner(vrel::Engine::Path path, Params params, int block) : outL(block), outR(block) {
        effect.setPath(path);
        // Initial keeps the engine's starting parameters; FullDrive sets kPreGain to 1.
        if (params == Params::FullDrive) effect.setParameter(vrel::kPreGain, 1.0f);
    }
    void run(Op op, int block, const std::vector<float>& l, const std::vector<float>& r) {
        // The position wraps before a block would read past the end. For example, with 44100 input
        // samples and blocks of 4096, the blocks start at 0 through 36864 and then 40960 + 4096 >
        // 44100 sends it back to 0, so the last 3140 samples are never read.
        if (position + block > l.size()) position = 0;
        const float* inL = l.data() + position;
        // The shared path reads only the left input and writes the same result to both outputs.
        if (op == Op::Shared)
            effect.processShared(inL, outL.data(), outR.data(), block);
        else
            effect.processStereo(
                inL, r.data() + position, outL.data(), outR.data(), block,
                op == Op::Accumulating ? vrel::dsp::Output::Add : vrel::dsp::Output::Replace);
        position += block;
    }
};

double seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Each iteration runs the fast and plain engines on the same block, one after the other. Only the
// fast time goes to the framework, and the plain time is summed for the counters.
void measure(benchmark::State& state, Op op, Params params, bool silentTail) {
    const int block = static_cast<int>(state.range(0));
    Runner fast(vrel::Engine::Path::Fast, params, block),
        plain(vrel::Engine::Path::Plain, params, block);
    const std::vector<float>* l = &signal().left;
    const std::vector<float>* r = &signal().right;
    // Two buffers of silence: one buffer for both inputs would take the
    // shared-input path.
    static const std::vector<float> silenceL(static_cast<std::size_t>(kRate), 0.0f);
    static const std::vector<float> silenceR(static_cast<std::size_t>(kRate), 0.0f);
    if (silentTail) {
        // A loud passage, then silence until the envelope has decayed into
        // the subnormal range (about 40 s at 44.1 kHz).
        for (int i = 0; i < 20; ++i) fast.run(op, block, *l, *r), plain.run(op, block, *l, *r);
        // This runs (45 · 44100) / 512 = 3875 blocks, which is about 45 s of silence at block size
        // 512.
        for (std::size_t i = 0; i < static_cast<std::size_t>(45 * kRate) / block; ++i)
            fast.run(op, block, silenceL, silenceR), plain.run(op, block, silenceL, silenceR);
        // After the warm-up, the timed loop keeps feeding silence, so it measures the decayed
        // tail.
        l = &silenceL;
        r = &silenceR;
    }
    double fastSeconds = 0.0, plainSeconds = 0.0;
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        fast.run(op, block, *l, *r);
        const auto t1 = Clock::now();
        plain.run(op, block, *l, *r);
        const auto t2 = Clock::now();
        // Marking both outputs as used stops the compiler from dropping either engine's work.
        benchmark::DoNotOptimize(fast.outL.data());
        benchmark::DoNotOptimize(plain.outL.data());
        // With UseManualTime, this fast-path time is the time the framework reports.
        state.SetIterationTime(seconds(t1 - t0));
        fastSeconds += seconds(t1 - t0);
        plainSeconds += seconds(t2 - t1);
    }
    // For example, 2000 iterations at block size 512 give 1,024,000 frames.
    const double frames = static_cast<double>(state.iterations()) * block;
    state.counters["ns/frame"] = fastSeconds * 1e9 / frames;
    state.counters["plain ns/frame"] = plainSeconds * 1e9 / frames;
    // For example, 3 ms of plain time over 0.75 ms of fast time gives a speedup of 4.
    state.counters["speedup"] = plainSeconds / fastSeconds;
    state.SetItemsProcessed(static_cast<int64_t>(frames));
}

// Three block sizes, from small host buffers to large offline ones, all timed by hand.
void blockSizes(benchmark::internal::Benchmark* b) {
    b->Arg(64)->Arg(512)->Arg(4096)->UseManualTime()->Unit(benchmark::kMicrosecond);
}

BENCHMARK_CAPTURE(measure, replacing_two_buffers, Op::Replacing, Params::Initial, false)
    ->Apply(blockSizes);
BENCHMARK_CAPTURE(measure, replacing_two_buffers_full_drive, Op::Replacing, Params::FullDrive,
                  false)
    ->Apply(blockSizes);
BENCHMARK_CAPTURE(measure, replacing_shared_buffer, Op::Shared, Params::Initial, false)
    ->Apply(blockSizes);
BENCHMARK_CAPTURE(measure, replacing_shared_buffer_full_drive, Op::Shared, Params::FullDrive, false)
    ->Apply(blockSizes);
BENCHMARK_CAPTURE(measure, process, Op::Accumulating, Params::Initial, false)->Apply(blockSizes);
BENCHMARK_CAPTURE(measure, process_full_drive, Op::Accumulating, Params::FullDrive, false)
    ->Apply(blockSizes);
// Only one block size is used here, because each run first plays about 45 s of warm-up.
BENCHMARK_CAPTURE(measure, replacing_subnormal_tail, Op::Replacing, Params::Initial, true)
    ->Arg(512)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace

// Supplies main(), which runs every benchmark registered above.
BENCHMARK_MAIN();
