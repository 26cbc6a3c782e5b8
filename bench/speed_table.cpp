// The speed table of docs/speed.md, in one run:
//
//   build/release/bench/vrel_speed_table [--figure docs/figures/speed.md]
//   (or: cmake --build --preset release --target speed_table, which also runs
//   the instance and the peer benchmarks; bash docs/refresh-figures.sh writes
//   every figure file)
//
// For each block size and parameter set, every fast kernel this CPU runs is
// held to three references measured in the same run: the recurrence floor
// (the pre-filter alone over both channels, recurrence_floor.h: what no
// bit-exact loop can beat), the vector sine alone over the same shaper
// arguments, and the plain path. All are timed over the same frames in
// interleaved repeats, on one CPU; the table gives the medians, in ns per
// stereo frame, and the ratios of the fast path to each reference, and the
// fast path against the floor once more from the quickest repeat of each.
// On a machine shared with other work the two statistics part: the floor
// waits on latency and barely moves, while the fast path needs the core's
// throughput, which work on the other thread of the same core takes; other
// work only ever adds time, so the quickest repeats come nearest to the
// code's own cost, and the medians say what a busy machine gives.
//
// `--emulated` (the build passes it when an emulator runs the program) says
// so beside the table: such figures are no speed claim. `--figure FILE` also
// writes the table into FILE with the command, the machine and the date. `--check` only checks
// that the floor loops compute the pre-filter's bits (a test runs it).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/pin.h"
#include "bench/recurrence_floor.h"
#include "bench/report.h"
#include "bench/test_signal.h"
#include "engine/engine.h"
#include "engine/fp_state.h"
#include "engine/sine_block.h"
#include "engine/steps.h"

namespace {

constexpr int kRepeats = 31;
constexpr std::size_t kFramesPerTiming = 1 << 16;

using vrel::bench::appendf;
using vrel::bench::FloorSet;
using vrel::bench::TestSignal;
using vrel::dsp::SineWidth;

const char* widthName(SineWidth w) {
    switch (w) {
        case SineWidth::Scalar: return "scalar";
        case SineWidth::Sse2: return "SSE2";
        case SineWidth::Avx2: return "AVX2";
        case SineWidth::Avx512: return "AVX-512";
        case SineWidth::Neon: return "NEON";
    }
    return "?";
}

// The kernels this CPU runs, widest last; the scalar one only where there is
// no other.
std::vector<SineWidth> kernelsHere() {
    std::vector<SineWidth> widths;
    for (SineWidth w : vrel::dsp::kSineWidths)
        if (w != SineWidth::Scalar && vrel::dsp::sineWidthAvailable(w)) widths.push_back(w);
    if (widths.empty()) widths.push_back(SineWidth::Scalar);
    return widths;
}

// The floor a kernel is held to: with a fused multiply-add where its
// instruction set has one (AVX2 and AVX-512 need FMA; NEON always has it).
FloorSet floorFor(SineWidth w) {
    const bool fused = w == SineWidth::Avx2 || w == SineWidth::Avx512 || w == SineWidth::Neon;
    return fused && vrel::bench::recurrenceFloor(FloorSet::Fused) ? FloorSet::Fused
                                                                  : FloorSet::Plain;
}

// One block size and parameter set: the plain engine, and per kernel a fast
// engine, its sine and its floor, each with buffers of its own.
struct Case {
    struct Kernel {
        SineWidth width;
        vrel::Engine fast;
        vrel::dsp::SineBlockFn sine;
        vrel::bench::FloorFn floor;
        float floorState[2] = {0.0f, 0.0f};
    };
    int block;
    bool fullDrive;
    const TestSignal& signal;
    vrel::Engine plain;
    std::vector<std::unique_ptr<Kernel>> kernels;
    std::vector<float> outL, outR, arguments, shaped, u;
    vrel::dsp::Coefficients k;
    std::size_t position = 0;

    Case(int b, bool drive, const TestSignal& s, const std::vector<SineWidth>& widths)
        : block(b), fullDrive(drive), signal(s), outL(b), outR(b), u(2 * b) {
        plain.setPath(vrel::Engine::Path::Plain);
        for (SineWidth w : widths) {
            auto kernel = std::make_unique<Kernel>();
            kernel->width = w;
            kernel->fast.setPath(vrel::Engine::Path::Fast, w);
            kernel->sine = vrel::dsp::sineBlockFor(w);
            kernel->floor = vrel::bench::recurrenceFloor(floorFor(w));
            kernels.push_back(std::move(kernel));
        }
        if (drive) {
            plain.setParameter(vrel::kPreGain, 1.0f);
            for (auto& kernel : kernels) kernel->fast.setParameter(vrel::kPreGain, 1.0f);
        }
        // The shaper arguments the effect computes for this signal, both
        // channels interleaved as the fast path holds them.
        k = plain.coefficients();
        const auto c = vrel::dsp::complementsOf(k.preCutoff, k.postCutoff);
        float preL = 0.0f, preR = 0.0f;
        for (std::size_t i = 0; i < s.left.size(); ++i) {
            arguments.push_back(vrel::dsp::driveArgument(
                vrel::dsp::onePole(s.left[i], k.preCutoff, c.pre, preL), k.preGain));
            arguments.push_back(vrel::dsp::driveArgument(
                vrel::dsp::onePole(s.right[i], k.preCutoff, c.pre, preR), k.preGain));
        }
        shaped.resize(arguments.size());
    }

    // Fast: the engine alone. Guarded: the engine inside the floating-point
    // state's guard, as each plug-in's audio call runs it, on a thread in the
    // default state (the guard only reads it) or in a host's flushing,
    // rounding-toward-zero one (the guard sets Vrel's and gives it back).
    enum class Job { Plain, Floor, Sine, Fast, GuardedDefault, GuardedFlushing };

    // Seconds for kFramesPerTiming frames of one job (kernel: for all but Plain).
    double time(Job job, Kernel* kernel) {
        const float complement = vrel::dsp::complementsOf(k.preCutoff, k.postCutoff).pre;
        const vrel::fp::Word threadState = vrel::fp::read();
        if (job == Job::GuardedFlushing)
            vrel::fp::write(threadState | vrel::fp::kFlushingTowardZero);
        const auto start = std::chrono::steady_clock::now();
        for (std::size_t done = 0; done < kFramesPerTiming; done += block) {
            if (position + block > signal.left.size()) position = 0;
            const float* l = signal.left.data() + position;
            const float* r = signal.right.data() + position;
            switch (job) {
                case Job::Plain:
                    plain.processStereo(l, r, outL.data(), outR.data(), block,
                                        vrel::dsp::Output::Replace);
                    break;
                case Job::Fast:
                    kernel->fast.processStereo(l, r, outL.data(), outR.data(), block,
                                               vrel::dsp::Output::Replace);
                    break;
                case Job::GuardedDefault:
                case Job::GuardedFlushing: {
                    const vrel::ScopedFpState guard;
                    kernel->fast.processStereo(l, r, outL.data(), outR.data(), block,
                                               vrel::dsp::Output::Replace);
                    break;
                }
                case Job::Floor:
                    kernel->floor(l, r, u.data(), block, k.preCutoff, complement,
                                  kernel->floorState);
                    break;
                case Job::Sine:
                    for (int i = 0; i < 2 * block; i += vrel::dsp::kMaxSineBlock)
                        kernel->sine(arguments.data() + 2 * position + i,
                                     shaped.data() + 2 * position + i,
                                     std::min(vrel::dsp::kMaxSineBlock, 2 * block - i));
                    break;
            }
            position += block;
        }
        const auto end = std::chrono::steady_clock::now();
        vrel::fp::write(threadState);
        return std::chrono::duration<double>(end - start).count();
    }
};

// The floor loops compute the effect's own pre-filter: checked against the
// scalar step before anything is timed.
bool floorIsThePreFilter(const TestSignal& s) {
    for (FloorSet set : {FloorSet::Plain, FloorSet::Fused}) {
        const auto floor = vrel::bench::recurrenceFloor(set);
        if (!floor) continue;
        const vrel::Engine engine;
        const auto k = engine.coefficients();
        const float c = vrel::dsp::complementsOf(k.preCutoff, k.postCutoff).pre;
        const int n = static_cast<int>(s.left.size());
        std::vector<float> u(2 * n);
        float state[2] = {0.0f, 0.0f}, l = 0.0f, r = 0.0f;
        floor(s.left.data(), s.right.data(), u.data(), n, k.preCutoff, c, state);
        for (int i = 0; i < n; ++i) {
            const float wantL = vrel::dsp::onePole(s.left[i], k.preCutoff, c, l);
            const float wantR = vrel::dsp::onePole(s.right[i], k.preCutoff, c, r);
            if (std::memcmp(&u[2 * i], &wantL, 4) != 0 || std::memcmp(&u[2 * i + 1], &wantR, 4))
                return false;
        }
    }
    return true;
}

// The table: per kernel, block size and parameter set, the medians in ns per
// stereo frame and the ratios. seconds[case][0] holds the plain path's
// timings, [case][1 + 3·kernel + 0, 1, 2] the floor's, the sine's and the
// fast path's.
using Seconds = std::vector<std::vector<std::vector<double>>>;
std::string speedTable(const std::vector<std::unique_ptr<Case>>& cases,
                       const std::vector<SineWidth>& widths, const Seconds& seconds) {
    std::string table =
        "| Kernel | Parameters | Block | Floor | Sine | Plain | Fast | Fast / floor | Quickest "
        "| Fast / sine | Plain / fast |\n|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n";
    for (std::size_t w = 0; w < widths.size(); ++w) {
        for (std::size_t i = 0; i < cases.size(); ++i) {
            auto ns = [&](std::size_t column) {
                return vrel::bench::median(seconds[i][column]) * 1e9 / kFramesPerTiming;
            };
            auto quickest = [&](std::size_t column) {
                return *std::min_element(seconds[i][column].begin(), seconds[i][column].end());
            };
            const double plain = ns(0), floor = ns(1 + 3 * w), sine = ns(2 + 3 * w),
                         fast = ns(3 + 3 * w);
            const bool chosen = widths[w] == vrel::dsp::bestSineWidth();
            appendf(table,
                    "| %s%s | %s | %d | %.2f | %.2f | %.2f | %.2f | %.2f | %.2f | %.2f | %.2f× |\n",
                    widthName(widths[w]), chosen ? " (chosen)" : "",
                    cases[i]->fullDrive ? "full drive" : "default", cases[i]->block, floor, sine,
                    plain, fast, fast / floor, quickest(3 + 3 * w) / quickest(1 + 3 * w),
                    fast / sine, plain / fast);
        }
    }
    return table;
}

// The guard alone, entered and left `kGuards` times back to back in a thread
// in the given state: ns per call, the median of kRepeats.
double guardAlone(vrel::fp::Word state) {
    constexpr int kGuards = 1 << 16;
    const vrel::fp::Word threadState = vrel::fp::read();
    vrel::fp::write(state);
    std::vector<double> ns;
    for (int r = 0; r < kRepeats; ++r) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kGuards; ++i) {
            const vrel::ScopedFpState guard;
            asm volatile("" ::: "memory");  // a call's work between the two
        }
        const auto end = std::chrono::steady_clock::now();
        ns.push_back(std::chrono::duration<double>(end - start).count() * 1e9 / kGuards);
    }
    vrel::fp::write(threadState);
    return vrel::bench::median(ns);
}

// What the floating-point state's guard costs the chosen kernel per audio
// call, from the same run's medians: in a thread in the default state, and
// in a host's flushing one; and the guard alone.
std::string guardTable(const std::vector<std::unique_ptr<Case>>& cases, const Seconds& seconds,
                       const std::vector<SineWidth>& widths, std::size_t guarded) {
    std::size_t w = 0;
    while (w < widths.size() && widths[w] != vrel::dsp::bestSineWidth()) ++w;
    if (w == widths.size()) return "";
    std::string table;
    appendf(table,
            "\nThe floating-point state's guard around each call of the chosen kernel (%s), "
            "in a thread\nin the default state and in a host's that flushes subnormals and rounds "
            "toward zero: ns per\nstereo frame, and what the guard adds per call.\n\n",
            widthName(widths[w]));
    table +=
        "| Parameters | Block | Fast | Guarded, default host | Guarded, flushing host | "
        "Per call, default | Per call, flushing |\n|---|---:|---:|---:|---:|---:|---:|\n";
    const vrel::fp::Word state = vrel::fp::read();
    appendf(table, "| The guard alone | | | %.1f ns per call | %.1f ns per call | | |\n",
            guardAlone(state), guardAlone(state | vrel::fp::kFlushingTowardZero));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        auto ns = [&](std::size_t column) {
            return vrel::bench::median(seconds[i][column]) * 1e9 / kFramesPerTiming;
        };
        const double fast = ns(3 + 3 * w), quiet = ns(guarded), flushing = ns(guarded + 1);
        const int block = cases[i]->block;
        appendf(table, "| %s | %d | %.2f | %.2f | %.2f | %+.0f ns | %+.0f ns |\n",
                cases[i]->fullDrive ? "full drive" : "default", block, fast, quiet, flushing,
                (quiet - fast) * block, (flushing - fast) * block);
    }
    return table;
}

}  // namespace

int main(int argc, char** argv) {
    const vrel::bench::Figure figure = vrel::bench::takeFigure(argc, argv);
    const bool emulated = vrel::bench::emulated(argc, argv, 1);
    static const TestSignal signal;
    if (!floorIsThePreFilter(signal)) {
        std::fprintf(stderr, "the floor loop does not compute the pre-filter's bits\n");
        return 1;
    }
    if (argc > 1 && std::strcmp(argv[1], "--check") == 0) {
        std::printf("the floor loops compute the pre-filter's bits\n");
        return 0;
    }
    // The CPU where a short trial of the plain path runs quickest.
    vrel::Engine trialEngine;
    trialEngine.setPath(vrel::Engine::Path::Plain);
    std::vector<float> outL(512), outR(512);
    const vrel::bench::Pinned pinned = vrel::bench::pinToQuickestCpu([&] {
        for (std::size_t at = 0; at + 512 <= signal.left.size() && at < 32768; at += 512)
            trialEngine.processStereo(signal.left.data() + at, signal.right.data() + at,
                                      outL.data(), outR.data(), 512, vrel::dsp::Output::Replace);
    });
    const auto widths = kernelsHere();
    std::vector<std::unique_ptr<Case>> cases;
    for (bool drive : {false, true})
        for (int block : {64, 512, 4096})
            cases.push_back(std::make_unique<Case>(block, drive, signal, widths));

    using Job = Case::Job;
    // seconds[case][0] the plain path; [case][1 + 3·kernel + 0, 1, 2] floor, sine, fast;
    // [case][guarded + 0, 1] the chosen kernel in the guard, default and flushing.
    const std::size_t guarded = 1 + 3 * widths.size();
    Seconds seconds(cases.size(), std::vector<std::vector<double>>(guarded + 2));
    auto round = [&](bool keep) {
        for (std::size_t i = 0; i < cases.size(); ++i) {
            Case& c = *cases[i];
            const double t = c.time(Job::Plain, nullptr);
            if (keep) seconds[i][0].push_back(t);
            for (std::size_t w = 0; w < widths.size(); ++w) {
                Case::Kernel* kernel = c.kernels[w].get();
                const Job jobs[] = {Job::Floor, Job::Sine, Job::Fast};
                for (int j = 0; j < 3; ++j) {
                    const double s = c.time(jobs[j], kernel);
                    if (keep) seconds[i][1 + 3 * w + j].push_back(s);
                }
                if (widths[w] != vrel::dsp::bestSineWidth()) continue;
                for (int j = 0; j < 2; ++j) {
                    const double s =
                        c.time(j == 0 ? Job::GuardedDefault : Job::GuardedFlushing, kernel);
                    if (keep) seconds[i][guarded + j].push_back(s);
                }
            }
        }
    };
    round(false);  // warm up
    for (int r = 0; r < kRepeats; ++r) round(true);

    std::string facts;
    appendf(facts, "Kernel the engine chooses here: %s.", widthName(vrel::dsp::bestSineWidth()));
    if (pinned.cpu >= 0)
        appendf(facts, " Pinned to CPU %d (the quickest of %d in a short trial).", pinned.cpu,
                pinned.tried);
    appendf(facts, " Medians of %d interleaved repeats of %zu frames, ns per stereo frame.\n",
            kRepeats, kFramesPerTiming);
    if (emulated) facts += vrel::bench::emulatedNote();
    const std::string table = speedTable(cases, widths, seconds);
    std::printf("Machine: %s. %s", vrel::bench::machineDescription().c_str(), facts.c_str());
    std::printf(
        "Floor: the pre-filter recurrence alone, both channels (fused multiply-add for AVX2, "
        "AVX-512 and\nNEON). Sine: the kernel's vector sine alone over the same arguments. Plain "
        "and fast: the engine,\ntwo inputs replaced. Quickest: the fast path's quickest repeat "
        "over the floor's.\n\n%s",
        table.c_str());
    const std::string guards = guardTable(cases, seconds, widths, guarded);
    std::printf("%s", guards.c_str());
    return vrel::bench::writeFigure(figure, table + "\n" + facts + guards) ? 0 : 1;
}
