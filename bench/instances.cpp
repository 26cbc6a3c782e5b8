// Many instances at once, as a DAW runs them: 1, 2, 4 and 8 engines, each on
// a thread of its own pinned to a CPU of its own (where the system allows),
// each with its own buffers, allocated by its own thread. Every instance
// times its own work; the table compares each with one instance alone on
// the same CPU, measured in the same run (on shared virtual machines some
// CPUs run far slower than others whatever runs on them, so a CPU is only
// ever compared with itself). Rounds are interleaved and the quickest of
// each kept, so other work on the machine shows as little as it can.
//
//   build/release/bench/vrel_instances [--emulated] [--figure docs/figures/instances.md]
#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <pthread.h>
#include <sched.h>
#endif

#include "bench/report.h"
#include "bench/test_signal.h"
#include "engine/engine.h"

namespace {

constexpr int kBlock = 512;
constexpr std::size_t kFrames = 1 << 17;  // per instance and timing
constexpr int kRounds = 7;

const vrel::bench::TestSignal& signal() {
    static const vrel::bench::TestSignal s;
    return s;
}

// The CPUs this process may run on.
std::vector<int> allowedCpus() {
    std::vector<int> cpus;
#if defined(__linux__)
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        for (int c = 0; c < CPU_SETSIZE; ++c)
            if (CPU_ISSET(c, &set)) cpus.push_back(c);
#endif
    if (cpus.empty())
        for (unsigned c = 0; c < std::max(1u, std::thread::hardware_concurrency()); ++c)
            cpus.push_back(static_cast<int>(c));
    return cpus;
}

bool pin(int cpu) {
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    return pthread_setaffinity_np(pthread_self(), sizeof set, &set) == 0;
#else
    (void)cpu;
    return false;
#endif
}

// One instance: an engine with its own input copy and output buffers, all
// made by the thread that runs it.
struct Instance {
    vrel::Engine engine;
    std::vector<float> inL, inR, outL, outR;
    Instance() : inL(signal().left), inR(signal().right), outL(kBlock), outR(kBlock) {}
    // ns per stereo frame for kFrames frames.
    double run() {
        std::size_t position = 0;
        const auto start = std::chrono::steady_clock::now();
        for (std::size_t done = 0; done < kFrames; done += kBlock) {
            if (position + kBlock > inL.size()) position = 0;
            engine.processStereo(inL.data() + position, inR.data() + position, outL.data(),
                                 outR.data(), kBlock, vrel::dsp::Output::Replace);
            position += kBlock;
        }
        const std::chrono::duration<double, std::nano> t = std::chrono::steady_clock::now() - start;
        return t.count() / kFrames;
    }
};

// n instances on cpus[0..n-1], started together; each one's ns per frame.
std::vector<double> together(const std::vector<int>& cpus, int n, bool& pinned) {
    std::vector<double> ns(n);
    std::barrier start(n);
    std::atomic<bool> allPinned{true};
    std::vector<std::thread> threads;
    for (int i = 0; i < n; ++i)
        threads.emplace_back([&, i] {
            if (!pin(cpus[i])) allPinned = false;
            auto instance = std::make_unique<Instance>();
            instance->run();  // warm up
            start.arrive_and_wait();
            ns[i] = instance->run();
        });
    for (auto& t : threads) t.join();
    pinned = allPinned;
    return ns;
}

}  // namespace

int main(int argc, char** argv) {
    const vrel::bench::Figure figure = vrel::bench::takeFigure(argc, argv);
    const bool emulated = vrel::bench::emulated(argc, argv, 1);
    const auto cpus = allowedCpus();
    std::vector<int> counts;
    for (int n : {1, 2, 4, 8})
        if (n <= static_cast<int>(cpus.size())) counts.push_back(n);
    const int most = counts.back();

    // best[n][i]: the quickest ns per frame of instance i when n run; alone[c]
    // that of one instance alone on CPU c.
    std::map<int, std::vector<double>> best;
    std::vector<double> alone(most, 1e300);
    bool pinned = true;
    for (int r = 0; r < kRounds; ++r) {
        for (int i = 0; i < most; ++i) {
            bool p;
            const std::vector<int> one = {cpus[i]};
            alone[i] = std::min(alone[i], together(one, 1, p)[0]);
            pinned = pinned && p;
        }
        for (int n : counts) {
            bool p;
            const auto ns = together(cpus, n, p);
            pinned = pinned && p;
            auto& b = best[n];
            b.resize(n, 1e300);
            for (int i = 0; i < n; ++i) b[i] = std::min(b[i], ns[i]);
        }
    }

    std::string facts;
    vrel::bench::appendf(
        facts,
        "Fast path, block %d, two inputs, %zu frames per instance and timing; quickest of %d "
        "interleaved rounds; each instance on its own thread%s.\n",
        kBlock, kFrames, kRounds,
        pinned ? ", pinned to its own CPU" : " (pinning refused: CPUs not fixed)");
    if (emulated) facts += vrel::bench::emulatedNote();
    std::string table =
        "| Instances | ns per frame per instance (median) | median / same CPU alone "
        "| worst / same CPU alone |\n|---:|---:|---:|---:|\n";
    for (int n : counts) {
        std::vector<double> ratio;
        for (int i = 0; i < n; ++i) ratio.push_back(best[n][i] / alone[i]);
        vrel::bench::appendf(table, "| %d | %.2f | %.2f | %.2f |\n", n,
                             vrel::bench::median(best[n]), vrel::bench::median(ratio),
                             *std::max_element(ratio.begin(), ratio.end()));
    }
    table += "\n| CPU | One instance alone, ns per stereo frame |\n|---:|---:|\n";
    for (int i = 0; i < most; ++i)
        vrel::bench::appendf(table, "| %d | %.2f |\n", cpus[i], alone[i]);
    std::printf("\nInstances: %s\n%s", facts.c_str(), table.c_str());
    return vrel::bench::writeFigure(figure, table + "\n" + facts) ? 0 : 1;
}
