// The long test: every one of the 2^32 float patterns through the vector sine
// of every width this build and CPU run, against glibc's sine rounded as the
// plug-in rounds it, float(std::sin(double(w))). Runs on every core.
//
//   ctest --preset long          (or build/release/tests/vrel_sine_sweep)
//
// VREL_SWEEP_STRIDE=n checks every n-th pattern only (the emulated cross
// builds set it); the output says how many were checked.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <thread>
#include <vector>

#include "effect/sine_block.h"

namespace {

using vrel::dsp::SineWidth;

constexpr std::uint64_t kPatterns = 1ull << 32;
constexpr std::uint32_t kSlice = 1u << 20;

bool same(float a, float b) {
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b) ||
           (std::isnan(a) && std::isnan(b));
}

TEST(SineSweep, EveryFloatPatternOnEveryWidth) {
    std::vector<vrel::dsp::SineBlockFn> widths;
    for (SineWidth w : vrel::dsp::kSineWidths)
        if (w != SineWidth::Scalar && vrel::dsp::sineWidthAvailable(w))
            widths.push_back(vrel::dsp::sineBlockFor(w));
    if (widths.empty()) GTEST_SKIP() << "this build or CPU has no vector sine";
    std::uint64_t stride = 1;
    if (const char* s = std::getenv("VREL_SWEEP_STRIDE"))
        stride = std::max(1ull, std::strtoull(s, nullptr, 10));

    const auto started = std::chrono::steady_clock::now();
    std::atomic<std::uint64_t> next{0}, checked{0}, mismatches{0};
    std::atomic<std::uint32_t> firstBad{0};
    auto worker = [&] {
        std::vector<float> w(kSlice), want(kSlice), got(kSlice);
        for (;;) {
            const std::uint64_t start = next.fetch_add(std::uint64_t{kSlice} * stride);
            if (start >= kPatterns) return;
            int n = 0;
            for (std::uint64_t k = start; k < kPatterns && n < static_cast<int>(kSlice);
                 k += stride, ++n) {
                w[n] = std::bit_cast<float>(static_cast<std::uint32_t>(k));
                want[n] = static_cast<float>(std::sin(static_cast<double>(w[n])));
            }
            for (auto sine : widths) {
                for (int i = 0; i < n; i += vrel::dsp::kMaxSineBlock)
                    sine(w.data() + i, got.data() + i, std::min(vrel::dsp::kMaxSineBlock, n - i));
                for (int i = 0; i < n; ++i)
                    if (!same(got[i], want[i]) && mismatches++ == 0)
                        firstBad = std::bit_cast<std::uint32_t>(w[i]);
            }
            checked += n;
        }
    };
    std::vector<std::thread> threads;
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned t = 0; t < cores; ++t) threads.emplace_back(worker);
    for (auto& t : threads) t.join();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::cout << checked.load() << " float patterns (every " << stride << ") checked on "
              << widths.size() << " widths, " << cores << " threads, " << seconds << " s\n";
    EXPECT_EQ(checked.load(), (kPatterns + stride - 1) / stride);
    EXPECT_EQ(mismatches.load(), 0u) << "first at pattern 0x" << std::hex << firstBad.load();
}

}  // namespace
