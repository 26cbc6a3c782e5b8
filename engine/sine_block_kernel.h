// The vector sine, written once over xsimd's instruction-set tag `Arch` and
// compiled once per set (kernels_<set>.cpp), with the fast block loops
// built on it.
//
// Each lane computes sin(double(w)) with a polynomial of its own, accurate to
// a few units in the last place of a double, and rounds it to float. That is
// not the exact sine, but the rounding to float is what matters: the lane
// takes a window around its result, thousands of units wide, and when both
// ends of the window round to the same float so does every double between
// them, the exact sine included. A lane whose window straddles a rounding
// boundary, or whose argument lies outside the range the reduction below is
// proven for (NaN and the infinities included), is computed again by
// vrel::math::sinToFloat. So the result is always the plain path's, which
// the long sweep checks for every one of the 2^32 floats.
#pragma once

#include <xsimd/xsimd.hpp>

#if XSIMD_WITH_SSE2
#include <immintrin.h>
#endif
#if XSIMD_WITH_NEON64
#include <arm_neon.h>
#endif

#include "engine/block.h"
#include "engine/sine_block.h"
#include "math/vrel_math.h"

// Everything here has internal linkage: each object file is built for its own
// instruction set, and the linker must not pick one file's copy of a function
// for callers that run on lesser CPUs.
namespace vrel::dsp::detail {
namespace {

// ---- The few operations xsimd does not spell the same way on every set ------
//
// Lanes<Arch> moves floats into and out of a vector of doubles (the double
// vector holds as many lanes as the float one it is loaded from), rounds
// doubles to float and back, turns a lane mask into bits, moves the lowest
// bit of each lane's pattern to its sign bit (all other bits clear), and
// multiplies and adds with one rounding where the set has it (where it has
// not, two roundings: the vector sine's accuracy allows either). These are
// written with the set's own intrinsics on the vector's native register,
// which every xsimd version converts to and from the same way.
template <class Arch>
struct Lanes;

#if XSIMD_WITH_SSE2
template <>
struct Lanes<xsimd::sse2> {
    using D = xsimd::batch<double, xsimd::sse2>;
    static D load(const float* w) noexcept {
        // Two floats, loaded as one unaligned 64-bit word.
        return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(w))));
    }
    static void store(D d, float* s) noexcept {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(s), _mm_castps_si128(_mm_cvtpd_ps(d)));
    }
    static D roundToFloat(D d) noexcept { return _mm_cvtps_pd(_mm_cvtpd_ps(d)); }
    static unsigned bits(xsimd::batch_bool<double, xsimd::sse2> m) noexcept {
        return static_cast<unsigned>(_mm_movemask_pd(m));
    }
    static D lowBitToSign(D d) noexcept {
        return _mm_castsi128_pd(_mm_slli_epi64(_mm_castpd_si128(d), 63));
    }
    static D mulAdd(D a, D b, D c) noexcept { return a * b + c; }
};
#endif

#if XSIMD_WITH_AVX2 && XSIMD_WITH_FMA3_AVX2
template <>
struct Lanes<xsimd::fma3<xsimd::avx2>> {
    using Arch = xsimd::fma3<xsimd::avx2>;
    using D = xsimd::batch<double, Arch>;
    static D load(const float* w) noexcept { return _mm256_cvtps_pd(_mm_loadu_ps(w)); }
    static void store(D d, float* s) noexcept { _mm_storeu_ps(s, _mm256_cvtpd_ps(d)); }
    static D roundToFloat(D d) noexcept { return _mm256_cvtps_pd(_mm256_cvtpd_ps(d)); }
    static unsigned bits(xsimd::batch_bool<double, Arch> m) noexcept {
        return static_cast<unsigned>(_mm256_movemask_pd(m));
    }
    static D lowBitToSign(D d) noexcept {
        return _mm256_castsi256_pd(_mm256_slli_epi64(_mm256_castpd_si256(d), 63));
    }
    static D mulAdd(D a, D b, D c) noexcept { return _mm256_fmadd_pd(a, b, c); }
};
#endif

#if XSIMD_WITH_AVX512F
template <>
struct Lanes<xsimd::avx512f> {
    using D = xsimd::batch<double, xsimd::avx512f>;
    static D load(const float* w) noexcept { return _mm512_cvtps_pd(_mm256_loadu_ps(w)); }
    static void store(D d, float* s) noexcept { _mm256_storeu_ps(s, _mm512_cvtpd_ps(d)); }
    static D roundToFloat(D d) noexcept { return _mm512_cvtps_pd(_mm512_cvtpd_ps(d)); }
    static unsigned bits(xsimd::batch_bool<double, xsimd::avx512f> m) noexcept {
        return static_cast<unsigned>(static_cast<__mmask8>(m));
    }
    static D lowBitToSign(D d) noexcept {
        return _mm512_castsi512_pd(_mm512_slli_epi64(_mm512_castpd_si512(d), 63));
    }
    static D mulAdd(D a, D b, D c) noexcept { return _mm512_fmadd_pd(a, b, c); }
};
#endif

#if XSIMD_WITH_NEON64
template <>
struct Lanes<xsimd::neon64> {
    using D = xsimd::batch<double, xsimd::neon64>;
    static D load(const float* w) noexcept { return vcvt_f64_f32(vld1_f32(w)); }
    static void store(D d, float* s) noexcept { vst1_f32(s, vcvt_f32_f64(d)); }
    static D roundToFloat(D d) noexcept { return vcvt_f64_f32(vcvt_f32_f64(d)); }
    static unsigned bits(xsimd::batch_bool<double, xsimd::neon64> m) noexcept {
        const uint64x2_t u = m;
        return static_cast<unsigned>((vgetq_lane_u64(u, 0) & 1u) | (vgetq_lane_u64(u, 1) & 2u));
    }
    static D lowBitToSign(D d) noexcept {
        return vreinterpretq_f64_u64(vshlq_n_u64(vreinterpretq_u64_f64(d), 63));
    }
    static D mulAdd(D a, D b, D c) noexcept { return vfmaq_f64(c, a, b); }
};
#endif

// ---- The sine of one vector --------------------------------------------------

// The reduction below is proven up to 2^18·π: k = round(w/π) then has at most
// 18 bits, so k times each 33-bit part of π is exact. Beyond, the exact path.
constexpr double kVectorSineLimit = 823549.6654502591;

// π in three parts: the first two of 33 bits each, the third the rest.
constexpr double kPi1 = 3.14159265346825122833e+00;
constexpr double kPi2 = 1.21542010126079319532e-10;
constexpr double kPi3 = 4.04453249759190126308e-21;
constexpr double kInvPi = 0.318309886183790671538;
// Adding 1.5·2^52 rounds a double below 2^51 in magnitude to an integer, which
// then sits in the low bits of the sum's significand.
constexpr double kRoundingShift = 0x1.8p52;

// sin(r) = r + r·z·(-1/3! + z/5! - ...) with z = r², for |r| <= π/2, to the
// term in r^21: the first term left out is below 2^-59 there.
constexpr double kSineSeries[] = {
    -1.0 / 6.0,
    1.0 / 120.0,
    -1.0 / 5040.0,
    1.0 / 362880.0,
    -1.0 / 39916800.0,
    1.0 / 6227020800.0,
    -1.0 / 1307674368000.0,
    1.0 / 355687428096000.0,
    -1.0 / 121645100408832000.0,
    1.0 / 51090942171709440000.0,
};

// Below 2^-26 in magnitude sin(w) rounds to w itself (zeros and subnormals
// included, sign and all): the lane takes its argument.
constexpr double kTiny = 0x1p-26;

// The window around each result: ±2^-40 of it, thousands of times the error
// of the reduction and the series (a few units of 2^-53); the long sweep
// confirms the bits for every float argument.
constexpr double kWindowBelow = 1.0 - 0x1p-40;
constexpr double kWindowAbove = 1.0 + 0x1p-40;

// s[i] = math::sinToFloat(w[i]) for the lanes `untrusted` marks.
inline void redo(const float* w, float* s, unsigned untrusted) noexcept {
    while (untrusted != 0) {
        const int i = __builtin_ctz(untrusted);
        s[i] = math::sinToFloat(w[i]);
        untrusted &= untrusted - 1;
    }
}

template <class Arch>
struct VectorSine {
    using L = Lanes<Arch>;
    using D = typename L::D;
    static constexpr int kLanes = static_cast<int>(D::size);

    // s[i] = sineToFloat(w[i]) for i < kLanes.
    [[gnu::always_inline]] static void compute(const float* w, float* s) noexcept {
        redo(w, s, computeOrDefer(w, s));
    }
    // The same, in two parts: the lanes the vector decides, with the mask of
    // the others returned, and then those others (so a loop can take many
    // vectors with no call among them).
    static void redo(const float* w, float* s, unsigned lanes) noexcept {
        detail::redo(w, s, lanes);
    }
    [[gnu::always_inline]] static unsigned computeOrDefer(const float* w, float* s) noexcept {
        const D x = L::load(w);
        // k = round(x/π); r = x - k·π in three steps, the first two exact.
        const D shifted = L::mulAdd(x, D(kInvPi), D(kRoundingShift));
        const D k = shifted - D(kRoundingShift);
        D r = L::mulAdd(-k, D(kPi1), x);
        r = L::mulAdd(-k, D(kPi2), r);
        r = L::mulAdd(-k, D(kPi3), r);
        // sin(x) = (-1)^k · sin(r): k's lowest bit, moved to the sign.
        const D sign = L::lowBitToSign(shifted);
        const D z = r * r;
        D p(kSineSeries[9]);
        for (int i = 8; i >= 0; --i) p = L::mulAdd(p, z, D(kSineSeries[i]));
        const D magnitude = xsimd::abs(x);
        const auto tiny = magnitude < D(kTiny);
        const D d = xsimd::select(tiny, x, L::mulAdd(r * z, p, r) ^ sign);
        L::store(d, s);
        const auto trusted =
            (magnitude <= D(kVectorSineLimit)) &
            (L::roundToFloat(d * D(kWindowBelow)) == L::roundToFloat(d * D(kWindowAbove)));
        const unsigned all = (1u << kLanes) - 1u;
        return ~L::bits(trusted) & all;
    }
};

template <class Sine>
void sineBlock(const float* w, float* s, int n) noexcept {
    int i = 0;
    for (; i + Sine::kLanes <= n; i += Sine::kLanes) Sine::compute(w + i, s + i);
    for (; i < n; ++i) s[i] = math::sinToFloat(w[i]);
}

// What one instruction-set file exports: its sine over a run of samples and
// its fast block loops.
template <class Arch>
WidthKernels widthKernels() noexcept {
    return {&sineBlock<VectorSine<Arch>>, kernelsWith<VectorSine<Arch>>()};
}

}  // namespace
}  // namespace vrel::dsp::detail
