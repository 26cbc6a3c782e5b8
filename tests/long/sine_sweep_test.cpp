// The long test: every float w with |w| <= 256, both signs, through the vector
// sine of every width this machine runs, against the plain sineToFloat.
// About 2.3 billion arguments per width; runs on every core.
//
//   ctest --preset long          (or build/release/tests/vrel_sine_sweep)
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <iostream>
#include <thread>
#include <vector>

#include "effect/sine_block.h"

namespace {

using vrel::dsp::SineWidth;

constexpr std::uint32_t kLimitBits = 0x43800000;  // 256.0f
constexpr std::uint32_t kSlice = 1u << 20;

TEST(SineSweep, EveryFloatUpTo256) {
    // The plain results are computed once per slice and shared by all widths.
    std::vector<vrel::dsp::SineBlockFn> widths;
    for (SineWidth w : {SineWidth::Sse2, SineWidth::Avx2, SineWidth::Avx512})
        if (vrel::dsp::sineWidthAvailable(w)) widths.push_back(vrel::dsp::sineBlockFor(w));
    ASSERT_FALSE(widths.empty()) << "this build has no vector sine";

    std::atomic<std::uint64_t> next{0}, checked{0}, mismatches{0};
    const std::uint64_t total = 2ull * (kLimitBits + 1);
    auto worker = [&] {
        std::vector<float> w(kSlice), want(kSlice), got(kSlice);
        for (;;) {
            const std::uint64_t start = next.fetch_add(kSlice);
            if (start >= total) return;
            const auto n = static_cast<int>(std::min<std::uint64_t>(kSlice, total - start));
            for (int i = 0; i < n; ++i) {
                const std::uint64_t k = start + i;
                const auto magnitude = static_cast<std::uint32_t>(k % (kLimitBits + 1));
                const std::uint32_t sign = k > kLimitBits ? 0x80000000u : 0u;
                w[i] = std::bit_cast<float>(sign | magnitude);
                want[i] = vrel::dsp::sineToFloat(w[i]);
            }
            for (auto sine : widths) {
                for (int i = 0; i < n; i += vrel::dsp::kMaxSineBlock)
                    sine(w.data() + i, got.data() + i, std::min(vrel::dsp::kMaxSineBlock, n - i));
                for (int i = 0; i < n; ++i)
                    if (std::bit_cast<std::uint32_t>(got[i]) != std::bit_cast<std::uint32_t>(want[i])) ++mismatches;
            }
            checked += n;
        }
    };
    std::vector<std::thread> threads;
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned t = 0; t < cores; ++t) threads.emplace_back(worker);
    for (auto& t : threads) t.join();
    std::cout << checked.load() << " floats checked on " << widths.size() << " widths\n";
    EXPECT_EQ(checked.load(), total);
    EXPECT_EQ(mismatches.load(), 0u);
}

}  // namespace
