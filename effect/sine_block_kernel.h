// The vector sine kernel, compiled once for each instruction set it serves
// (sine_block_sse2.cpp, sine_block_avx2.cpp, sine_block_avx512.cpp).
#pragma once

#include <xsimd/xsimd.hpp>

#include <bit>
#include <cmath>
#include <cstdint>

#include "effect/sine_block.h"

// Everything here has internal linkage: each object file is built for its own
// instruction set, and the linker must not pick one file's copy of a shared
// function for callers that run on lesser CPUs.
namespace vrel::dsp::detail {
namespace {

// Beyond this the vector sine's argument reduction changes method; the
// standard library takes those samples (the same as the vector sine's own
// limit for its short reduction, 2^18·π).
inline constexpr double kVectorSineLimit = 823549.6654502591;

// A float has 29 fewer mantissa bits than a double. The double is rounded to
// float the same way as any double within kMargin units of it, unless the
// dropped bits lie within kMargin of one half.
inline constexpr std::uint64_t kDroppedBits = (std::uint64_t{1} << 29) - 1;
inline constexpr std::uint64_t kHalf = std::uint64_t{1} << 28;
inline constexpr std::uint64_t kMargin = std::uint64_t{1} << 12;

// Below the smallest normal float the rounding grid is coarser; the standard
// library takes those samples too.
inline constexpr double kSmallestNormalFloat = 1.17549435082228750797e-38;

// The double rounds to float as any double within kMargin units of it does.
inline bool roundsLikeNeighbours(double d) noexcept {
    const std::uint64_t dropped = std::bit_cast<std::uint64_t>(d) & kDroppedBits;
    return dropped - (kHalf - kMargin) > 2 * kMargin;  // unsigned: outside [half - m, half + m]
}

template <class Arch>
void sineBlock(const float* w, float* s, int n) noexcept {
    using Batch = xsimd::batch<double, Arch>;
    constexpr int kLanes = static_cast<int>(Batch::size);
    alignas(64) double arg[kMaxSineBlock];
    alignas(64) double sine[kMaxSineBlock];
    const int vectorEnd = n - n % kLanes;
    for (int i = 0; i < n; ++i) arg[i] = w[i];
    for (int i = 0; i < vectorEnd; i += kLanes) xsimd::sin(Batch::load_aligned(arg + i)).store_aligned(sine + i);
    for (int i = vectorEnd; i < n; ++i) sine[i] = std::sin(arg[i]);

    for (int i = 0; i < n; ++i) {
        const double d = sine[i];
        const bool trusted = std::fabs(arg[i]) <= kVectorSineLimit && std::fabs(d) >= kSmallestNormalFloat &&
                             roundsLikeNeighbours(d);
        s[i] = trusted ? static_cast<float>(d) : static_cast<float>(std::sin(static_cast<double>(w[i])));
    }
}

}  // namespace
}  // namespace vrel::dsp::detail
