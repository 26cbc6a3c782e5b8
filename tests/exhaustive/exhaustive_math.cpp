// Proof by exhaustion: Vrel's own math against glibc's, for every one of the
// 2^32 float arguments, bit for bit (NaN payloads and signs included).
//
//   vrel_exhaustive_math [--stride N] [CASE...]
//       cases: sine env_speed cutoff_readback env_readback decibels (default:
//       all); --stride N checks every Nth pattern only (a quick sample).
//
// Each case runs on every core and prints how many arguments it checked, how
// many differ (with the first few), and the time it took. The reference is
// the C library this program is linked with: run it on x86-64 glibc. Exits 1
// on any difference.
#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/parameters.h"
#include "math/vrel_math.h"

namespace {

using Fn = float (*)(float);

// The formulas as the plug-in evaluated them with the C library.
constexpr double kEnvExponent = 0.0025;
constexpr float kEnvDecayCeiling = std::bit_cast<float>(std::uint32_t{0x3f7ffffe});
constexpr double kOneThird = 1.0 / 3.0;

float glibcSine(float w) { return static_cast<float>(std::sin(static_cast<double>(w))); }
float glibcEnvSpeed(float v) {
    return static_cast<float>(std::pow(static_cast<double>(v), kEnvExponent) * kEnvDecayCeiling);
}
float glibcCutoffReadBack(float k) {
    return static_cast<float>(std::pow(static_cast<double>(k), kOneThird));
}
float glibcEnvReadBack(float k) {
    return static_cast<float>(std::pow(static_cast<double>(k) / kEnvDecayCeiling, 400.0));
}
float glibcDecibels(float g) {
    return static_cast<float>(20.0 * std::log10(static_cast<double>(g)));
}

float vrelSine(float w) { return vrel::math::sinToFloat(w); }
float vrelEnvSpeed(float v) { return vrel::coefficientFor(vrel::kEnvSpeed, v); }
float vrelCutoffReadBack(float k) { return vrel::normalisedFor(vrel::kPreCutoff, k); }
float vrelEnvReadBack(float k) { return vrel::normalisedFor(vrel::kEnvSpeed, k); }
float vrelDecibels(float g) { return vrel::math::decibelsToFloat(g); }

struct Case {
    const char* name;
    const char* formula;
    Fn ours;
    Fn glibc;
};

constexpr Case kCases[] = {
    {"sine", "float(sin(double(w)))", vrelSine, glibcSine},
    {"env_speed", "float(pow(double(v), 0.0025) * 0.99999988f)", vrelEnvSpeed, glibcEnvSpeed},
    {"cutoff_readback", "float(pow(double(k), 1/3))", vrelCutoffReadBack, glibcCutoffReadBack},
    {"env_readback", "float(pow(double(k) / 0.99999988, 400))", vrelEnvReadBack, glibcEnvReadBack},
    {"decibels", "float(20 * log10(double(g)))", vrelDecibels, glibcDecibels},
};

bool runCase(const Case& c, unsigned threads, std::uint64_t stride) {
    constexpr std::uint64_t kTotal = 1ull << 32, kChunk = 1ull << 22;
    constexpr int kShown = 20;
    std::atomic<std::uint64_t> next{0}, mismatches{0}, checked{0};
    std::mutex shownLock;
    std::vector<std::uint32_t> shown;
    const auto start = std::chrono::steady_clock::now();
    auto worker = [&] {
        for (;;) {
            const std::uint64_t from = next.fetch_add(kChunk);
            if (from >= kTotal) return;
            std::uint64_t bad = 0, count = 0;
            for (std::uint64_t i = from; i < from + kChunk; i += stride, ++count) {
                const float x = std::bit_cast<float>(static_cast<std::uint32_t>(i));
                const std::uint32_t want = std::bit_cast<std::uint32_t>(c.glibc(x));
                const std::uint32_t got = std::bit_cast<std::uint32_t>(c.ours(x));
                if (want != got) {
                    ++bad;
                    std::lock_guard lock(shownLock);
                    if (shown.size() < kShown) shown.push_back(static_cast<std::uint32_t>(i));
                }
            }
            mismatches += bad;
            checked += count;
        }
    };
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) pool.emplace_back(worker);
    for (auto& t : pool) t.join();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%-16s %-46s %llu arguments, %llu differ, %.1f s\n", c.name, c.formula,
                static_cast<unsigned long long>(checked.load()),
                static_cast<unsigned long long>(mismatches.load()), seconds);
    std::sort(shown.begin(), shown.end());
    for (std::uint32_t b : shown) {
        const float x = std::bit_cast<float>(b);
        std::printf("    x = 0x%08x (%.9g): glibc 0x%08x, ours 0x%08x\n", b, static_cast<double>(x),
                    std::bit_cast<std::uint32_t>(c.glibc(x)),
                    std::bit_cast<std::uint32_t>(c.ours(x)));
    }
    std::fflush(stdout);
    return mismatches == 0;
}

}  // namespace

int main(int argc, char** argv) {
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    std::uint64_t stride = 1;
    int first = 1;
    if (argc >= 3 && std::strcmp(argv[1], "--stride") == 0) {
        stride = std::max(1ull, std::strtoull(argv[2], nullptr, 10));
        first = 3;
    }
    if (stride == 1)
        std::printf("every float pattern, %u threads\n", threads);
    else
        std::printf("every %llu-th float pattern, %u threads\n",
                    static_cast<unsigned long long>(stride), threads);
    bool ok = true;
    int ran = 0;
    for (const Case& c : kCases) {
        bool wanted = argc <= first;
        for (int i = first; i < argc; ++i) wanted |= std::strcmp(argv[i], c.name) == 0;
        if (!wanted) continue;
        ok &= runCase(c, threads, stride);
        ++ran;
    }
    if (ran == 0) {
        std::fprintf(stderr, "no such case\n");
        return 2;
    }
    return ok ? 0 : 1;
}
