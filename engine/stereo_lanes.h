// Both channels side by side in one vector: the lane type the fast loop runs
// the steps of steps.h with. StereoFloats holds the two channels' floats,
// StereoDoubles their exact widening; the operations overload the scalar ones
// of steps.h lane by lane and round at the same points, so the steps give
// each channel the bits they give a lone float.
//
// SSE2 (every x86 build) and NEON (64-bit ARM) hold the lanes in registers;
// any other target in a pair of scalars.
//
// Why these lanes are written by hand and are not xsimd batches: the loop
// needs exactly two lanes, a float pair and its exact widening, whatever set
// it is compiled for, while an xsimd batch is as wide as its set (4 or 8
// doubles under AVX2 and AVX-512); and the pipelined loop also runs in
// builds without xsimd (32-bit x86, with the plain sine), which take these
// lanes all the same.
#pragma once

#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#if defined(__FMA__) || defined(__AVX__)
#include <immintrin.h>
#endif
#elif defined(__aarch64__)
#include <arm_neon.h>
#endif

#include "engine/kernel_set.h"

namespace vrel::dsp {
inline namespace VREL_KERNEL_SET {  // engine/kernel_set.h

#if defined(__SSE2__)

// Two floats in the low lanes of an SSE register (the high lanes are zero).
struct StereoFloats {
    __m128 v;
};
struct StereoDoubles {
    __m128d v;
};

[[gnu::always_inline]] inline StereoFloats stereo(float left, float right) noexcept {
    return {_mm_unpacklo_ps(_mm_set_ss(left), _mm_set_ss(right))};
}
[[gnu::always_inline]] inline float leftOf(StereoFloats x) noexcept { return _mm_cvtss_f32(x.v); }
[[gnu::always_inline]] inline float rightOf(StereoFloats x) noexcept {
    return _mm_cvtss_f32(_mm_shuffle_ps(x.v, x.v, 1));
}
[[gnu::always_inline]] inline double leftOf(StereoDoubles x) noexcept { return _mm_cvtsd_f64(x.v); }
[[gnu::always_inline]] inline double rightOf(StereoDoubles x) noexcept {
    return _mm_cvtsd_f64(_mm_unpackhi_pd(x.v, x.v));
}
// Two floats stored next to each other, as one 64-bit word.
[[gnu::always_inline]] inline StereoFloats loadPair(const float* p) noexcept {
    return {_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)))};
}
[[gnu::always_inline]] inline void storePair(float* p, StereoFloats x) noexcept {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_castps_si128(x.v));
}

// Two doubles stored next to each other.
[[gnu::always_inline]] inline StereoDoubles loadDoubles(const double* p) noexcept {
    return {_mm_loadu_pd(p)};
}
[[gnu::always_inline]] inline StereoDoubles widen(StereoFloats x) noexcept {
    return {_mm_cvtps_pd(x.v)};
}
[[gnu::always_inline]] inline StereoFloats narrow(StereoDoubles x) noexcept {
    return {_mm_cvtpd_ps(x.v)};
}
[[gnu::always_inline]] inline StereoDoubles operator*(StereoDoubles a, float k) noexcept {
    return {_mm_mul_pd(a.v, _mm_set1_pd(k))};
}
[[gnu::always_inline]] inline StereoDoubles operator*(StereoDoubles a, StereoDoubles b) noexcept {
    return {_mm_mul_pd(a.v, b.v)};
}
[[gnu::always_inline]] inline StereoDoubles operator+(StereoDoubles a, StereoDoubles b) noexcept {
    return {_mm_add_pd(a.v, b.v)};
}
[[gnu::always_inline]] inline StereoDoubles exactProductPlus(StereoDoubles a, float b,
                                                             StereoDoubles c) noexcept {
#if defined(__FMA__)
    // a·b is exact: fusing it into the sum leaves the one rounding there was.
    return {_mm_fmadd_pd(a.v, _mm_set1_pd(b), c.v)};
#else
    return {_mm_add_pd(_mm_mul_pd(a.v, _mm_set1_pd(b)), c.v)};
#endif
}
[[gnu::always_inline]] inline StereoFloats roundedProduct(StereoFloats a, float b) noexcept {
    return {_mm_mul_ps(a.v, _mm_set1_ps(b))};
}
[[gnu::always_inline]] inline StereoFloats magnitude(StereoFloats x) noexcept {
    return {_mm_and_ps(x.v, _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff)))};
}
// MAXPS(a, b) is a > b ? a : b, lane by lane.
[[gnu::always_inline]] inline StereoFloats higher(StereoFloats a, StereoFloats b) noexcept {
    return {_mm_max_ps(a.v, b.v)};
}
// |x| < inf is false for NaN and both infinities.
[[gnu::always_inline]] inline StereoFloats finiteOrZero(StereoFloats x) noexcept {
    return {_mm_and_ps(x.v, _mm_cmplt_ps(magnitude(x).v, _mm_set1_ps(__builtin_inff())))};
}

#if defined(__AVX__)
// Two frames of both channels in one register, (left, right, left, right):
// the outputs the loop writes four lanes at a time, with what outputProduct
// takes of a lane type.
struct TwoFrameFloats {
    __m128 v;
};
struct TwoFrameDoubles {
    __m256d v;
};
// Two frames the loop stored as two pairs (two 64-bit stores), loaded as two
// 64-bit words: a 128-bit load of them would wait for both stores to leave
// the core, where each 64-bit load takes its store's data at once.
[[gnu::always_inline]] inline TwoFrameFloats loadTwoPairs(const float* p) noexcept {
    const __m128d low = _mm_load_sd(reinterpret_cast<const double*>(p));
    return {_mm_castpd_ps(_mm_loadh_pd(low, reinterpret_cast<const double*>(p + 2)))};
}
[[gnu::always_inline]] inline TwoFrameDoubles widen(TwoFrameFloats x) noexcept {
    return {_mm256_cvtps_pd(x.v)};
}
[[gnu::always_inline]] inline TwoFrameFloats narrow(TwoFrameDoubles x) noexcept {
    return {_mm256_cvtpd_ps(x.v)};
}
[[gnu::always_inline]] inline TwoFrameDoubles operator*(TwoFrameDoubles a, float k) noexcept {
    return {_mm256_mul_pd(a.v, _mm256_set1_pd(k))};
}
[[gnu::always_inline]] inline TwoFrameDoubles operator*(TwoFrameDoubles a,
                                                        TwoFrameDoubles b) noexcept {
    return {_mm256_mul_pd(a.v, b.v)};
}
#endif

#elif defined(__aarch64__)

struct StereoFloats {
    float32x2_t v;
};
struct StereoDoubles {
    float64x2_t v;
};

[[gnu::always_inline]] inline StereoFloats stereo(float left, float right) noexcept {
    return {vset_lane_f32(right, vdup_n_f32(left), 1)};
}
[[gnu::always_inline]] inline float leftOf(StereoFloats x) noexcept {
    return vget_lane_f32(x.v, 0);
}
[[gnu::always_inline]] inline float rightOf(StereoFloats x) noexcept {
    return vget_lane_f32(x.v, 1);
}
[[gnu::always_inline]] inline double leftOf(StereoDoubles x) noexcept {
    return vgetq_lane_f64(x.v, 0);
}
[[gnu::always_inline]] inline double rightOf(StereoDoubles x) noexcept {
    return vgetq_lane_f64(x.v, 1);
}
[[gnu::always_inline]] inline StereoFloats loadPair(const float* p) noexcept {
    return {vld1_f32(p)};
}
[[gnu::always_inline]] inline void storePair(float* p, StereoFloats x) noexcept {
    vst1_f32(p, x.v);
}

[[gnu::always_inline]] inline StereoDoubles loadDoubles(const double* p) noexcept {
    return {vld1q_f64(p)};
}
[[gnu::always_inline]] inline StereoDoubles widen(StereoFloats x) noexcept {
    return {vcvt_f64_f32(x.v)};
}
[[gnu::always_inline]] inline StereoFloats narrow(StereoDoubles x) noexcept {
    return {vcvt_f32_f64(x.v)};
}
[[gnu::always_inline]] inline StereoDoubles operator*(StereoDoubles a, float k) noexcept {
    return {vmulq_n_f64(a.v, k)};
}
[[gnu::always_inline]] inline StereoDoubles operator*(StereoDoubles a, StereoDoubles b) noexcept {
    return {vmulq_f64(a.v, b.v)};
}
[[gnu::always_inline]] inline StereoDoubles operator+(StereoDoubles a, StereoDoubles b) noexcept {
    return {vaddq_f64(a.v, b.v)};
}
// a·b is exact: fusing it into the sum leaves the one rounding there was.
[[gnu::always_inline]] inline StereoDoubles exactProductPlus(StereoDoubles a, float b,
                                                             StereoDoubles c) noexcept {
    return {vfmaq_n_f64(c.v, a.v, b)};
}
[[gnu::always_inline]] inline StereoFloats roundedProduct(StereoFloats a, float b) noexcept {
    return {vmul_n_f32(a.v, b)};
}
[[gnu::always_inline]] inline StereoFloats magnitude(StereoFloats x) noexcept {
    return {vabs_f32(x.v)};
}
// a > b ? a : b, lane by lane (FMAX would pass a NaN on and pick +0 over -0).
[[gnu::always_inline]] inline StereoFloats higher(StereoFloats a, StereoFloats b) noexcept {
    return {vbsl_f32(vcgt_f32(a.v, b.v), a.v, b.v)};
}
[[gnu::always_inline]] inline StereoFloats finiteOrZero(StereoFloats x) noexcept {
    const uint32x2_t finite = vclt_f32(vabs_f32(x.v), vdup_n_f32(__builtin_inff()));
    return {vreinterpret_f32_u32(vand_u32(vreinterpret_u32_f32(x.v), finite))};
}

#else

// Any other target: a pair of scalars, the operations of steps.h on each.
struct StereoFloats {
    float l, r;
};
struct StereoDoubles {
    double l, r;
};

inline StereoFloats stereo(float left, float right) noexcept { return {left, right}; }
inline float leftOf(StereoFloats x) noexcept { return x.l; }
inline float rightOf(StereoFloats x) noexcept { return x.r; }
inline double leftOf(StereoDoubles x) noexcept { return x.l; }
inline double rightOf(StereoDoubles x) noexcept { return x.r; }
inline StereoFloats loadPair(const float* p) noexcept { return {p[0], p[1]}; }
inline void storePair(float* p, StereoFloats x) noexcept { p[0] = x.l, p[1] = x.r; }
inline StereoDoubles loadDoubles(const double* p) noexcept { return {p[0], p[1]}; }
inline StereoDoubles widen(StereoFloats x) noexcept { return {x.l, x.r}; }
inline StereoFloats narrow(StereoDoubles x) noexcept {
    return {static_cast<float>(x.l), static_cast<float>(x.r)};
}
inline StereoDoubles operator*(StereoDoubles a, float k) noexcept { return {a.l * k, a.r * k}; }
inline StereoDoubles operator*(StereoDoubles a, StereoDoubles b) noexcept {
    return {a.l * b.l, a.r * b.r};
}
inline StereoDoubles operator+(StereoDoubles a, StereoDoubles b) noexcept {
    return {a.l + b.l, a.r + b.r};
}
inline StereoDoubles exactProductPlus(StereoDoubles a, float b, StereoDoubles c) noexcept {
    return {a.l * b + c.l, a.r * b + c.r};
}
inline StereoFloats roundedProduct(StereoFloats a, float b) noexcept { return {a.l * b, a.r * b}; }
inline StereoFloats magnitude(StereoFloats x) noexcept { return {std::fabs(x.l), std::fabs(x.r)}; }
inline StereoFloats higher(StereoFloats a, StereoFloats b) noexcept {
    return {a.l > b.l ? a.l : b.l, a.r > b.r ? a.r : b.r};
}
inline StereoFloats finiteOrZero(StereoFloats x) noexcept {
    return {std::isfinite(x.l) ? x.l : 0.0f, std::isfinite(x.r) ? x.r : 0.0f};
}

#endif

}  // namespace VREL_KERNEL_SET
}  // namespace vrel::dsp
