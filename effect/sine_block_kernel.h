// The vector sine, compiled once for each instruction set it serves
// (fast_kernels_sse2.cpp, fast_kernels_avx2.cpp, fast_kernels_avx512.cpp),
// with the fast block loops built on it.
#pragma once

#include <xsimd/xsimd.hpp>

#include <immintrin.h>

#include <cmath>

#include "effect/sine_block.h"
#include "effect/vrel_block.h"

// Everything here has internal linkage: each object file is built for its own
// instruction set, and the linker must not pick one file's copy of a function
// for callers that run on lesser CPUs.
namespace vrel::dsp::detail {
namespace {

// Beyond this the vector sine's argument reduction changes method; the
// exact scalar sine takes those samples (2^18·π, the vector sine's own limit
// for its short reduction).
constexpr double kVectorSineLimit = 823549.6654502591;

// The window around each vector result: if its two ends round to the same
// float, so does every double in between, glibc's result
// included (the vector sine is within a few units of it; the window is
// thousands of units wide). Otherwise a point halfway between two floats is
// near, and the exact scalar sine decides.
constexpr double kWindowBelow = 1.0 - 0x1p-40;
constexpr double kWindowAbove = 1.0 + 0x1p-40;

// Below the smallest normal float the rounding grid is coarser; the exact
// scalar sine takes those samples too.
constexpr double kSmallestNormalFloat = 0x1p-126;

// Redoes the samples marked in `untrusted` with the exact scalar sine.
inline void redo(const float* w, float* s, unsigned untrusted) noexcept {
    while (untrusted != 0) {
        const int i = __builtin_ctz(untrusted);
        s[i] = sineToFloat(w[i]);
        untrusted &= untrusted - 1;
    }
}

template <class Arch>
struct VectorSine;

// s[i] = sineToFloat(w[i]) for i < kLanes, in each specialisation.

// Each object file compiles the specialisations its instruction set allows.
#if XSIMD_WITH_SSE2
template <>
struct VectorSine<xsimd::sse2> {
    static constexpr int kLanes = 2;
    static void compute(const float* w, float* s) noexcept {
        // Two floats, loaded and stored as one unaligned 64-bit word.
        const __m128 in = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(w)));
        const __m128d x = _mm_cvtps_pd(in);
        const __m128d d = xsimd::sin(xsimd::batch<double, xsimd::sse2>(x));
        const __m128d sign = _mm_set1_pd(-0.0);
        const __m128 f = _mm_cvtpd_ps(d);
        const __m128 lo = _mm_cvtpd_ps(_mm_mul_pd(d, _mm_set1_pd(kWindowBelow)));
        const __m128 hi = _mm_cvtpd_ps(_mm_mul_pd(d, _mm_set1_pd(kWindowAbove)));
        const int inRange = _mm_movemask_pd(_mm_and_pd(_mm_cmple_pd(_mm_andnot_pd(sign, x), _mm_set1_pd(kVectorSineLimit)),
                                                       _mm_cmpge_pd(_mm_andnot_pd(sign, d), _mm_set1_pd(kSmallestNormalFloat))));
        const int sameFloat = _mm_movemask_ps(_mm_cmpeq_ps(lo, hi)) & 3;
        // sin(±0) is ±0: zero lanes take their argument, sign and all.
        const __m128 zero = _mm_cmpeq_ps(in, _mm_setzero_ps());
        const __m128 out = _mm_or_ps(_mm_and_ps(zero, in), _mm_andnot_ps(zero, f));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(s), _mm_castps_si128(out));
        redo(w, s, ~static_cast<unsigned>((inRange & sameFloat) | _mm_movemask_ps(zero)) & 3u);
    }
};

#endif

#if XSIMD_WITH_AVX2
template <>
struct VectorSine<xsimd::avx2> {
    static constexpr int kLanes = 4;
    static void compute(const float* w, float* s) noexcept {
        const __m256d x = _mm256_cvtps_pd(_mm_loadu_ps(w));
        const __m256d d = xsimd::sin(xsimd::batch<double, xsimd::avx2>(x));
        const __m256d sign = _mm256_set1_pd(-0.0);
        const __m128 f = _mm256_cvtpd_ps(d);
        const __m128 lo = _mm256_cvtpd_ps(_mm256_mul_pd(d, _mm256_set1_pd(kWindowBelow)));
        const __m128 hi = _mm256_cvtpd_ps(_mm256_mul_pd(d, _mm256_set1_pd(kWindowAbove)));
        const __m256d inRange = _mm256_and_pd(
            _mm256_cmp_pd(_mm256_andnot_pd(sign, x), _mm256_set1_pd(kVectorSineLimit), _CMP_LE_OQ),
            _mm256_cmp_pd(_mm256_andnot_pd(sign, d), _mm256_set1_pd(kSmallestNormalFloat), _CMP_GE_OQ));
        const int ok = _mm256_movemask_pd(inRange) & _mm_movemask_ps(_mm_cmp_ps(lo, hi, _CMP_EQ_OQ));
        // sin(±0) is ±0: zero lanes take their argument, sign and all.
        const __m128 in = _mm_loadu_ps(w);
        const __m128 zero = _mm_cmpeq_ps(in, _mm_setzero_ps());
        _mm_storeu_ps(s, _mm_blendv_ps(f, in, zero));
        redo(w, s, ~static_cast<unsigned>(ok | _mm_movemask_ps(zero)) & 0xfu);
    }
};

#endif

#if XSIMD_WITH_AVX512F
template <>
struct VectorSine<xsimd::avx512f> {
    static constexpr int kLanes = 8;
    static void compute(const float* w, float* s) noexcept {
        const __m512d x = _mm512_cvtps_pd(_mm256_loadu_ps(w));
        const __m512d d = xsimd::sin(xsimd::batch<double, xsimd::avx512f>(x));
        const __m256 f = _mm512_cvtpd_ps(d);
        const __m256 lo = _mm512_cvtpd_ps(_mm512_mul_pd(d, _mm512_set1_pd(kWindowBelow)));
        const __m256 hi = _mm512_cvtpd_ps(_mm512_mul_pd(d, _mm512_set1_pd(kWindowAbove)));
        const __mmask8 inRange =
            _mm512_cmp_pd_mask(_mm512_abs_pd(x), _mm512_set1_pd(kVectorSineLimit), _CMP_LE_OQ) &
            _mm512_cmp_pd_mask(_mm512_abs_pd(d), _mm512_set1_pd(kSmallestNormalFloat), _CMP_GE_OQ);
        const int ok = inRange & _mm256_movemask_ps(_mm256_cmp_ps(lo, hi, _CMP_EQ_OQ));
        // sin(±0) is ±0: zero lanes take their argument, sign and all.
        const __m256 in = _mm256_loadu_ps(w);
        const __m256 zero = _mm256_cmp_ps(in, _mm256_setzero_ps(), _CMP_EQ_OQ);
        _mm256_storeu_ps(s, _mm256_blendv_ps(f, in, zero));
        redo(w, s, ~static_cast<unsigned>(ok | _mm256_movemask_ps(zero)) & 0xffu);
    }
};
#endif

template <class Sine>
void sineBlock(const float* w, float* s, int n) noexcept {
    int i = 0;
    for (; i + Sine::kLanes <= n; i += Sine::kLanes) Sine::compute(w + i, s + i);
    for (; i < n; ++i) s[i] = sineToFloat(w[i]);
}

}  // namespace
}  // namespace vrel::dsp::detail
