/*
 * Runs the pre-filter recurrence over a block of both channels in several instruction sets, and
 * hands back the loop asked for. In the vector loops each frame's left and right values share one
 * vector. The carried pair is widened to double, multiplied by the complement, and added to the
 * input times k. It is then narrowed back to float and stored as the frame's output pair. The last
 * pair goes back into `state` for the next block.
 */
#include "bench/recurrence_floor.h"

#if defined(__SSE2__)
#include <immintrin.h>
#elif defined(__aarch64__)
#include <arm_neon.h>
#endif

namespace vrel::bench {
namespace {

#if defined(__SSE2__)

// x·k, both channels: the part of the sum that waits for nothing.
[[gnu::always_inline]] inline __m128d input(const float* inL, const float* inR, int i,
                                            __m128d k) noexcept {
    // The unpack puts the left sample in lane 0 and the right in lane 1; the conversion widens
    // just those two lanes.
    return _mm_mul_pd(_mm_cvtps_pd(_mm_unpacklo_ps(_mm_load_ss(inL + i), _mm_load_ss(inR + i))), k);
}

void floorPlain(const float* inL, const float* inR, float* u, int frames, float k, float complement,
                float state[2]) noexcept {
    const __m128d kk = _mm_set1_pd(k), cc = _mm_set1_pd(complement);
    // The two floats of `state` load as one 64-bit value, so state[0] sits in lane 0 and state[1]
    // in lane 1, the same order as the input.
    __m128 s = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(state)));
    for (int i = 0; i < frames; ++i) {
        s = _mm_cvtpd_ps(_mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(s), cc), input(inL, inR, i, kk)));
        // One 8-byte store writes lane 0 to u[2i] and lane 1 to u[2i+1].
        _mm_store_sd(reinterpret_cast<double*>(u + 2 * i), _mm_castps_pd(s));
    }
    _mm_store_sd(reinterpret_cast<double*>(state), _mm_castps_pd(s));
}

#if defined(__x86_64__) || defined(__i386__)
// Built for AVX2 and FMA in this function alone; recurrenceFloor hands it out only after checking
// the CPU has both.
[[gnu::target("avx2,fma")]] void floorFused(const float* inL, const float* inR, float* u,
                                            int frames, float k, float complement,
                                            float state[2]) noexcept {
    const __m128d kk = _mm_set1_pd(k), cc = _mm_set1_pd(complement);
    __m128 s = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(state)));
    for (int i = 0; i < frames; ++i) {
        const __m128d x = _mm_mul_pd(
            _mm_cvtps_pd(_mm_unpacklo_ps(_mm_load_ss(inL + i), _mm_load_ss(inR + i))), kk);
        s = _mm_cvtpd_ps(_mm_fmadd_pd(_mm_cvtps_pd(s), cc, x));
        _mm_store_sd(reinterpret_cast<double*>(u + 2 * i), _mm_castps_pd(s));
    }
    _mm_store_sd(reinterpret_cast<double*>(state), _mm_castps_pd(s));
}
#endif

#elif defined(__aarch64__)

template <bool kFused>
void floorNeon(const float* inL, const float* inR, float* u, int frames, float k, float complement,
               float state[2]) noexcept {
    float32x2_t s = vld1_f32(state);
    for (int i = 0; i < frames; ++i) {
        const float64x2_t x =
            vmulq_n_f64(vcvt_f64_f32(vset_lane_f32(inR[i], vdup_n_f32(inL[i]), 1)), k);
        const float64x2_t w = vcvt_f64_f32(s);
        // vfmaq_n_f64(x, w, complement) gives x + w·complement.
        s = vcvt_f32_f64(kFused ? vfmaq_n_f64(x, w, complement)
                                : vaddq_f64(vmulq_n_f64(w, complement), x));
        vst1_f32(u + 2 * i, s);
    }
    vst1_f32(state, s);
}

#else

void floorPlain(const float* inL, const float* inR, float* u, int frames, float k, float complement,
                float state[2]) noexcept {
    float l = state[0], r = state[1];
    for (int i = 0; i < frames; ++i) {
        l = static_cast<float>(static_cast<double>(l) * complement +
                               static_cast<double>(inL[i]) * k);
        r = static_cast<float>(static_cast<double>(r) * complement +
                               static_cast<double>(inR[i]) * k);
        u[2 * i] = l;
        u[2 * i + 1] = r;
    }
    state[0] = l, state[1] = r;
}

#endif

}  // namespace

FloorFn recurrenceFloor(FloorSet set) noexcept {
#if defined(__aarch64__)
    // On this architecture both sets get a loop, so this branch never returns nullptr.
    return set == FloorSet::Fused ? &floorNeon<true> : &floorNeon<false>;
#else
    if (set == FloorSet::Plain) return &floorPlain;
#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
    // Fills in the CPU feature data that __builtin_cpu_supports reads.
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return &floorFused;
#endif
    // Reached for Fused when the CPU lacks AVX2 or FMA, or when the build has no fused loop.
    return nullptr;
#endif
}

}  // namespace vrel::bench
