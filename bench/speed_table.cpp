// The README's speed table, in one run:
//
//   build/release/bench/vrel_speed_table      (or: cmake --build --preset release --target
//   speed_table)
//
// For each block size and parameter set, the fast and the plain path
// (processReplacing, two inputs), the fast path's `process`, and the vector
// sine alone over the same shaper arguments (the bound the fast path is held
// to), each timed over the same frames in interleaved repeats; the table
// gives the medians, in ns per stereo frame, and the machine it ran on.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/test_signal.h"
#include "engine/engine.h"
#include "engine/sine_block.h"
#include "engine/steps.h"

namespace {

constexpr int kRepeats = 15;
constexpr std::size_t kFramesPerTiming = 1 << 16;

using vrel::bench::kRate;
using vrel::bench::TestSignal;

enum class Job { Plain, Fast, FastProcess, SineBound };

struct Case {
    int block;
    bool fullDrive;
    const TestSignal& signal;
    vrel::Engine plain, fast, fastProcess;
    std::vector<float> outL, outR, arguments, shaped;
    std::size_t position = 0;

    Case(int b, bool drive, const TestSignal& s)
        : block(b), fullDrive(drive), signal(s), outL(b), outR(b) {
        plain.setPath(vrel::Engine::Path::Plain);
        for (vrel::Engine* fx : {&plain, &fast, &fastProcess})
            if (drive) fx->setParameter(vrel::kPreGain, 1.0f);
        // The shaper arguments the effect computes for this signal, both
        // channels interleaved as the fast path holds them.
        const auto k = plain.coefficients();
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

    // Seconds for kFramesPerTiming frames of one job.
    double time(Job job) {
        const auto sine = vrel::dsp::sineBlockFor(vrel::dsp::bestSineWidth());
        const auto start = std::chrono::steady_clock::now();
        for (std::size_t done = 0; done < kFramesPerTiming; done += block) {
            if (position + block > signal.left.size()) position = 0;
            const float* inL = signal.left.data() + position;
            const float* inR = signal.right.data() + position;
            constexpr auto kReplace = vrel::dsp::Output::Replace;
            switch (job) {
                case Job::Plain:
                    plain.processStereo(inL, inR, outL.data(), outR.data(), block, kReplace);
                    break;
                case Job::Fast:
                    fast.processStereo(inL, inR, outL.data(), outR.data(), block, kReplace);
                    break;
                case Job::FastProcess:
                    fastProcess.processStereo(inL, inR, outL.data(), outR.data(), block,
                                              vrel::dsp::Output::Add);
                    break;
                case Job::SineBound:
                    for (int i = 0; i < 2 * block; i += vrel::dsp::kMaxSineBlock)
                        sine(arguments.data() + 2 * position + i, shaped.data() + 2 * position + i,
                             std::min(vrel::dsp::kMaxSineBlock, 2 * block - i));
                    break;
            }
            position += block;
        }
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

std::string cpuModel() {
    std::ifstream in("/proc/cpuinfo");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("model name", 0) == 0 || line.rfind("Model", 0) == 0)
            return line.substr(line.find(':') + 2);
    return "unknown CPU";
}

const char* widthName(vrel::dsp::SineWidth w) {
    switch (w) {
        case vrel::dsp::SineWidth::Scalar: return "scalar";
        case vrel::dsp::SineWidth::Sse2: return "SSE2";
        case vrel::dsp::SineWidth::Avx2: return "AVX2";
        case vrel::dsp::SineWidth::Avx512: return "AVX-512";
        case vrel::dsp::SineWidth::Neon: return "NEON";
    }
    return "?";
}

}  // namespace

int main() {
    static const TestSignal signal;
    std::vector<Case*> cases;
    for (int block : {64, 512, 4096}) cases.push_back(new Case(block, false, signal));
    for (int block : {64, 512, 4096}) cases.push_back(new Case(block, true, signal));
    constexpr Job kJobs[] = {Job::Plain, Job::Fast, Job::FastProcess, Job::SineBound};
    std::vector<std::vector<std::vector<double>>> seconds(cases.size(),
                                                          std::vector<std::vector<double>>(4));
    for (Case* c : cases)
        for (Job j : kJobs) c->time(j);  // warm up
    for (int r = 0; r < kRepeats; ++r)
        for (std::size_t i = 0; i < cases.size(); ++i)
            for (Job j : kJobs) seconds[i][static_cast<int>(j)].push_back(cases[i]->time(j));

    std::printf(
        "Machine: %s, %u logical cores; vector sine: %s. Medians of %d interleaved repeats of %zu "
        "frames,\n"
        "ns per stereo frame, processReplacing with two inputs unless noted.\n\n",
        cpuModel().c_str(), std::thread::hardware_concurrency(),
        widthName(vrel::dsp::bestSineWidth()), kRepeats, kFramesPerTiming);
    std::printf(
        "| Parameters | Block | Plain | Fast | Speed-up | `process` / `processReplacing` | Sine "
        "alone | Fast / sine alone |\n");
    std::printf("|---|---:|---:|---:|---:|---:|---:|---:|\n");
    for (std::size_t i = 0; i < cases.size(); ++i) {
        auto ns = [&](Job j) {
            return median(seconds[i][static_cast<int>(j)]) * 1e9 / kFramesPerTiming;
        };
        const double plain = ns(Job::Plain), fast = ns(Job::Fast), process = ns(Job::FastProcess),
                     bound = ns(Job::SineBound);
        std::printf("| %s | %d | %.2f | %.2f | %.2f× | %.2f | %.2f | %.2f |\n",
                    cases[i]->fullDrive ? "full drive (PreGain 1)" : "default", cases[i]->block,
                    plain, fast, plain / fast, process / fast, bound, fast / bound);
    }
    for (Case* c : cases) delete c;
    return 0;
}
