// Pinning a benchmark to one CPU, so every repeat lands on the same one: of
// the CPUs the program may run on, the one where a short trial runs
// quickest. On a shared machine some virtual CPUs run far slower than others
// whatever runs on them (another tenant busy on the same core), and a run
// would otherwise give that CPU's figures or not by chance.
#pragma once

#include <chrono>

#if defined(__linux__)
#include <sched.h>
#endif

namespace vrel::bench {

// The CPU pinned to and how many were tried; -1 where the program cannot pin
// itself.
struct Pinned {
    int cpu = -1, tried = 0;
};

// `trial()` runs a short workload; each CPU is given the quickest of seven.
template <class Trial>
Pinned pinToQuickestCpu(Trial&& trial) {
    Pinned result;
#if defined(__linux__)
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return result;
    double best = 0.0;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (!CPU_ISSET(cpu, &allowed)) continue;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        if (sched_setaffinity(0, sizeof one, &one) != 0) continue;
        double quickest = 0.0;
        for (int repeat = 0; repeat < 7; ++repeat) {
            const auto start = std::chrono::steady_clock::now();
            trial();
            const double t =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (repeat == 0 || t < quickest) quickest = t;
        }
        ++result.tried;
        if (result.cpu < 0 || quickest < best) result.cpu = cpu, best = quickest;
    }
    if (result.cpu >= 0) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(result.cpu, &one);
        if (sched_setaffinity(0, sizeof one, &one) != 0) result.cpu = -1;
    }
#else
    (void)trial;
#endif
    return result;
}

}  // namespace vrel::bench
