// The long test: every one of the 2^32 float patterns through the vector sine
// of every width this build and CPU run, against glibc's sine rounded as the
// plug-in rounds it, float(std::sin(double(w))). Runs on every core.
//
//   ctest --preset long          (or build/release/tests/vrel_sine_sweep)
//
// VREL_SWEEP_STRIDE=n checks every n-th pattern only, VREL_SWEEP_THREADS=n
// runs n threads (the emulated cross builds set both); the output says how
// many patterns were checked.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "engine/sine_block.h"
#include "tests/sine_widths.h"
#include "tests/test_support.h"

namespace {

using vrel::dsp::SineWidth;

constexpr std::uint64_t kPatterns = 1ull << 32;
constexpr std::uint32_t kSlice = 1u << 20;

bool same(float a, float b) {
    return vrel::test::bits(a) == vrel::test::bits(b) || (std::isnan(a) && std::isnan(b));
}

TEST(SineSweep, EveryFloatPatternOnEveryWidth) {
    // All widths share one pass, so that the reference sine is computed once
    // per pattern; a width that cannot run here is named in the output.
    std::vector<vrel::dsp::SineBlockFn> widths;
    std::string names, missing;
    for (SineWidth w : vrel::dsp::kSineWidths) {
        if (w == SineWidth::Scalar) continue;
        std::string& list = vrel::dsp::sineWidthAvailable(w) ? names : missing;
        list += std::string(list.empty() ? "" : ", ") + vrel::test::widthName(w);
        if (vrel::dsp::sineWidthAvailable(w)) widths.push_back(vrel::dsp::sineBlockFor(w));
    }
    if (!missing.empty())
        std::cout << "not checked: " << missing << ": " << vrel::test::kWidthMissing << "\n";
    if (widths.empty())
        GTEST_SKIP() << "no vector sine: " << missing << ": " << vrel::test::kWidthMissing;
    std::uint64_t stride = 1;
    if (const char* s = std::getenv("VREL_SWEEP_STRIDE"))
        stride = std::max(1ull, std::strtoull(s, nullptr, 10));

    unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    if (const char* s = std::getenv("VREL_SWEEP_THREADS"))
        cores = std::max(1ul, std::strtoul(s, nullptr, 10));

    // Thread t takes slices t, t + cores, ...: no shared counters.
    const auto started = std::chrono::steady_clock::now();
    struct Tally {
        std::uint64_t checked = 0, mismatches = 0;
        std::uint32_t firstBad = 0;
    };
    std::vector<Tally> tallies(cores);
    const std::uint64_t span = std::uint64_t{kSlice} * stride;
    auto worker = [&](unsigned t) {
        Tally& tally = tallies[t];
        std::vector<float> w(kSlice), want(kSlice), got(kSlice);
        for (std::uint64_t start = t * span; start < kPatterns; start += cores * span) {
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
                    if (!same(got[i], want[i]) && tally.mismatches++ == 0)
                        tally.firstBad = vrel::test::bits(w[i]);
            }
            tally.checked += n;
        }
    };
    std::vector<std::thread> threads;
    for (unsigned t = 1; t < cores; ++t) threads.emplace_back(worker, t);
    worker(0);
    for (auto& t : threads) t.join();
    Tally total;
    for (const Tally& t : tallies) {
        if (t.mismatches && !total.mismatches) total.firstBad = t.firstBad;
        total.checked += t.checked, total.mismatches += t.mismatches;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::cout << total.checked << " float patterns (every " << stride << ") checked on "
              << widths.size() << " widths (" << names << "), " << cores << " threads, " << seconds
              << " s\n";
    EXPECT_EQ(total.checked, (kPatterns + stride - 1) / stride);
    EXPECT_EQ(total.mismatches, 0u) << "first at pattern 0x" << std::hex << total.firstBad;
}

}  // namespace
