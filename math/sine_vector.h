// The vector sine: math/sine_lane.h's quick sine on every lane of a vector of
// doubles, written once over xsimd's instruction-set tag `Arch` and compiled
// once per set (the engine's kernels_<set>.cpp). A lane whose window
// straddles a float rounding boundary, or whose argument lies outside the
// quick range (NaN and the infinities included), is computed again by
// sinToFloat, whose quick path is the same computation on one lane and whose
// slow path decides every argument. So each lane gives sinToFloat's float,
// which the long sweep checks for every one of the 2^32 floats.
#pragma once

#include <xsimd/xsimd.hpp>

#if XSIMD_WITH_SSE2
#include <immintrin.h>
#endif
#if XSIMD_WITH_NEON64
#include <arm_neon.h>
#endif

#include "math/sine_lane.h"
#include "math/vrel_math.h"

// Everything here has internal linkage, for the reason math/sine_lane.h
// gives: each object file that includes it is built for its own instruction
// set, and the linker must not pick one file's copy of a function for callers
// that run on lesser CPUs.
namespace vrel::math {
namespace detail {
namespace {

// ---- The few operations xsimd does not spell the same way on every set ------
//
// Lanes<Arch> is the lane type of math/sine_lane.h for one set. It moves
// floats into and out of a vector of doubles (the double vector holds as many
// lanes as the float one it is loaded from), turns a lane mask into bits,
// moves the lowest bit of each lane's pattern to its sign bit (all other bits
// clear), and multiplies and adds with one rounding where the set has it
// (where it has not, two roundings: the bounds of math/sine_lane.h hold for
// either), and applies the quick sine's test to each lane's bits
// (clearOfHalfway, integer operations on the double's pattern, which give the
// accepted lanes' floats as well: no conversions, no products). These are
// written with the set's own intrinsics on the vector's native register,
// which every xsimd version converts to and from the same way.
template <class Arch>
struct Lanes;

// What every set spells the same way, through xsimd.
template <class D>
struct BatchOps {
    static D abs(D d) noexcept { return xsimd::abs(d); }
    static D withSign(D d, D s) noexcept { return d ^ s; }
    static void storeDoubles(D d, double* p) noexcept { d.store_unaligned(p); }
};

#if XSIMD_WITH_SSE2
template <>
struct Lanes<xsimd::sse2> : BatchOps<xsimd::batch<double, xsimd::sse2>> {
    using D = xsimd::batch<double, xsimd::sse2>;
    static D load(const float* w) noexcept {
        // Two floats, loaded as one unaligned 64-bit word.
        return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(w))));
    }
    static D loadProduct(const float* u, float g) noexcept {
        const __m128 x = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(u)));
        return _mm_cvtps_pd(_mm_mul_ps(x, _mm_set1_ps(g)));
    }
    static void store(D d, float* s) noexcept {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(s), _mm_castps_si128(_mm_cvtpd_ps(d)));
    }
    static unsigned bits(xsimd::batch_bool<double, xsimd::sse2> m) noexcept {
        return static_cast<unsigned>(_mm_movemask_pd(m));
    }
    static D lowBitToSign(D d) noexcept {
        return _mm_castsi128_pd(_mm_slli_epi64(_mm_castpd_si128(d), 63));
    }
    static D mulAdd(D a, D b, D c) noexcept { return a * b + c; }
    static D negMulAdd(D a, D b, D c) noexcept { return c - a * b; }
    static xsimd::batch_bool<double, xsimd::sse2> clearOfHalfway(D d, D& rounded) noexcept {
        const __m128i sum = _mm_add_epi64(_mm_castpd_si128(d),
                                          _mm_set1_epi64x(static_cast<long long>(kClearanceShift)));
        const __m128i dropped = _mm_set1_epi64x(static_cast<long long>(kDroppedBits));
        rounded = _mm_castsi128_pd(_mm_andnot_si128(dropped, sum));
        const __m128i v = _mm_and_si128(sum, dropped);
        // Each lane's sum is below 2^29: its low half compares as one int,
        // and its result is copied to the high half.
        const __m128i clear = _mm_cmpgt_epi32(v, _mm_set1_epi32(static_cast<int>(2 * kClearance)));
        return _mm_castsi128_pd(_mm_shuffle_epi32(clear, _MM_SHUFFLE(2, 2, 0, 0)));
    }
};
#endif

#if XSIMD_WITH_AVX2 && XSIMD_WITH_FMA3_AVX2
template <>
struct Lanes<xsimd::fma3<xsimd::avx2>> : BatchOps<xsimd::batch<double, xsimd::fma3<xsimd::avx2>>> {
    using Arch = xsimd::fma3<xsimd::avx2>;
    using D = xsimd::batch<double, Arch>;
    static D load(const float* w) noexcept { return _mm256_cvtps_pd(_mm_loadu_ps(w)); }
    static D loadProduct(const float* u, float g) noexcept {
        return _mm256_cvtps_pd(_mm_mul_ps(_mm_loadu_ps(u), _mm_set1_ps(g)));
    }
    static void store(D d, float* s) noexcept { _mm_storeu_ps(s, _mm256_cvtpd_ps(d)); }
    static unsigned bits(xsimd::batch_bool<double, Arch> m) noexcept {
        return static_cast<unsigned>(_mm256_movemask_pd(m));
    }
    static D lowBitToSign(D d) noexcept {
        return _mm256_castsi256_pd(_mm256_slli_epi64(_mm256_castpd_si256(d), 63));
    }
    static D mulAdd(D a, D b, D c) noexcept { return _mm256_fmadd_pd(a, b, c); }
    static D negMulAdd(D a, D b, D c) noexcept { return _mm256_fnmadd_pd(a, b, c); }
    static xsimd::batch_bool<double, Arch> clearOfHalfway(D d, D& rounded) noexcept {
        const __m256i sum = _mm256_add_epi64(
            _mm256_castpd_si256(d), _mm256_set1_epi64x(static_cast<long long>(kClearanceShift)));
        const __m256i dropped = _mm256_set1_epi64x(static_cast<long long>(kDroppedBits));
        rounded = _mm256_castsi256_pd(_mm256_andnot_si256(dropped, sum));
        return _mm256_castsi256_pd(
            _mm256_cmpgt_epi64(_mm256_and_si256(sum, dropped),
                               _mm256_set1_epi64x(static_cast<long long>(2 * kClearance))));
    }
};
#endif

#if XSIMD_WITH_AVX512F
template <>
struct Lanes<xsimd::avx512f> : BatchOps<xsimd::batch<double, xsimd::avx512f>> {
    using D = xsimd::batch<double, xsimd::avx512f>;
    static D load(const float* w) noexcept { return _mm512_cvtps_pd(_mm256_loadu_ps(w)); }
    static D loadProduct(const float* u, float g) noexcept {
        return _mm512_cvtps_pd(_mm256_mul_ps(_mm256_loadu_ps(u), _mm256_set1_ps(g)));
    }
    static void store(D d, float* s) noexcept { _mm256_storeu_ps(s, _mm512_cvtpd_ps(d)); }
    static unsigned bits(xsimd::batch_bool<double, xsimd::avx512f> m) noexcept {
        return static_cast<unsigned>(static_cast<__mmask8>(m));
    }
    static D lowBitToSign(D d) noexcept {
        return _mm512_castsi512_pd(_mm512_slli_epi64(_mm512_castpd_si512(d), 63));
    }
    static D mulAdd(D a, D b, D c) noexcept { return _mm512_fmadd_pd(a, b, c); }
    static D negMulAdd(D a, D b, D c) noexcept { return _mm512_fnmadd_pd(a, b, c); }
    static xsimd::batch_bool<double, xsimd::avx512f> clearOfHalfway(D d, D& rounded) noexcept {
        const __m512i sum = _mm512_add_epi64(
            _mm512_castpd_si512(d), _mm512_set1_epi64(static_cast<long long>(kClearanceShift)));
        const __m512i dropped = _mm512_set1_epi64(static_cast<long long>(kDroppedBits));
        rounded = _mm512_castsi512_pd(_mm512_andnot_si512(dropped, sum));
        return _mm512_cmpgt_epi64_mask(_mm512_and_si512(sum, dropped),
                                       _mm512_set1_epi64(static_cast<long long>(2 * kClearance)));
    }
};
#endif

#if XSIMD_WITH_NEON64
template <>
struct Lanes<xsimd::neon64> : BatchOps<xsimd::batch<double, xsimd::neon64>> {
    using D = xsimd::batch<double, xsimd::neon64>;
    static D load(const float* w) noexcept { return vcvt_f64_f32(vld1_f32(w)); }
    static D loadProduct(const float* u, float g) noexcept {
        return vcvt_f64_f32(vmul_n_f32(vld1_f32(u), g));
    }
    static void store(D d, float* s) noexcept { vst1_f32(s, vcvt_f32_f64(d)); }
    static unsigned bits(xsimd::batch_bool<double, xsimd::neon64> m) noexcept {
        const uint64x2_t u = m;
        return static_cast<unsigned>((vgetq_lane_u64(u, 0) & 1u) | (vgetq_lane_u64(u, 1) & 2u));
    }
    static D lowBitToSign(D d) noexcept {
        return vreinterpretq_f64_u64(vshlq_n_u64(vreinterpretq_u64_f64(d), 63));
    }
    static D mulAdd(D a, D b, D c) noexcept { return vfmaq_f64(c, a, b); }
    static D negMulAdd(D a, D b, D c) noexcept { return vfmsq_f64(c, a, b); }
    static xsimd::batch_bool<double, xsimd::neon64> clearOfHalfway(D d, D& rounded) noexcept {
        const uint64x2_t sum = vaddq_u64(vreinterpretq_u64_f64(d), vdupq_n_u64(kClearanceShift));
        rounded = vreinterpretq_f64_u64(vbicq_u64(sum, vdupq_n_u64(kDroppedBits)));
        const uint64x2_t v = vandq_u64(sum, vdupq_n_u64(kDroppedBits));
        return vcgtq_u64(v, vdupq_n_u64(2 * kClearance));
    }
};
#endif

}  // namespace
}  // namespace detail

namespace {

// s[i] = sinToFloat(w[i]) for i < kLanes, kLanes at a time.
template <class Arch>
struct VectorSine {
    using L = detail::Lanes<Arch>;
    using D = typename L::D;
    static constexpr int kLanes = static_cast<int>(D::size);

    [[gnu::always_inline]] static void compute(const float* w, float* s) noexcept {
        redo(w, s, computeOrDefer(w, s));
    }
    // The same, in two parts: the lanes the vector decides, with the mask of
    // the others returned, and then those others (so a loop can take many
    // vectors with no call among them).
    [[gnu::always_inline]] static unsigned computeOrDefer(const float* w, float* s) noexcept {
        D d, rounded;
        const auto decided = detail::quickSine<L>(L::load(w), d, rounded);
        L::store(rounded, s);
        return ~L::bits(decided) & ((1u << kLanes) - 1u);
    }
    // For the engine's shaper and post-filter: ks[i] = k·sinToFloat(w) for
    // w = u[i]·g rounded to float (the drive's product), in double precision
    // (exact: a product of two floats), kLanes at a time, with neither w nor
    // the sine stored; returns the lanes left for redoProduct.
    [[gnu::always_inline]] static unsigned scaledSineOfProductOrDefer(const float* u, float g,
                                                                      float k,
                                                                      double* ks) noexcept {
        D d, rounded;
        const auto decided = detail::quickSine<L>(L::loadProduct(u, g), d, rounded);
        L::storeDoubles(rounded * D(static_cast<double>(k)), ks);
        return ~L::bits(decided) & ((1u << kLanes) - 1u);
    }
    // The same in two halves, so that a loop can start the second once the
    // first is done rather than have both wait in the core at once: the
    // arguments reduced (r[i] for w = u[i]·g rounded; returns the lanes out
    // of the quick range), and then ks[i] = k·sinToFloat(w) from r[i]
    // (returns the lanes whose window straddles a rounding boundary).
    // redoProduct takes the lanes of either.
    [[gnu::always_inline]] static unsigned reduceProduct(const float* u, float g,
                                                         double* r) noexcept {
        D reduced;
        const auto inRange = detail::reduceToHalfPi<L>(L::loadProduct(u, g), reduced);
        L::storeDoubles(reduced, r);
        return ~L::bits(inRange) & ((1u << kLanes) - 1u);
    }
    [[gnu::always_inline]] static unsigned scaledSineOfReduced(const double* r, float k,
                                                               double* ks) noexcept {
        D d, rounded;
        const auto clear = detail::sineOfReduced<L>(D::load_unaligned(r), d, rounded);
        L::storeDoubles(rounded * D(static_cast<double>(k)), ks);
        return ~L::bits(clear) & ((1u << kLanes) - 1u);
    }
    static void redoProduct(const float* u, float g, float k, double* ks, unsigned lanes) noexcept {
        while (lanes != 0) {
            const int i = __builtin_ctz(lanes);
            ks[i] = static_cast<double>(sinToFloat(u[i] * g)) * k;
            lanes &= lanes - 1;
        }
    }
    static void redo(const float* w, float* s, unsigned lanes) noexcept {
        while (lanes != 0) {
            const int i = __builtin_ctz(lanes);
            s[i] = sinToFloat(w[i]);
            lanes &= lanes - 1;
        }
    }
};

}  // namespace
}  // namespace vrel::math
