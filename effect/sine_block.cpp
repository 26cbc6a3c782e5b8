/*
 * Chooses at run time which block sine and which set of fast block loops to use, based on what the
 * build compiled and what the CPU reports. The vector versions are built in separate
 * per-instruction-set files and are reached only through the declarations compiled under
 * VREL_VECTOR_SINE. Both lookups ask sineWidthAvailable first. Any width that fails that check, or
 * that the switch does not handle, falls back to the scalar sine, so a caller always gets a
 * callable function or kernel set.
 */
#include "effect/sine_block.h"

#include <initializer_list>

#include "effect/fast_kernels.h"
#include "effect/vrel_block.h"

namespace vrel::dsp {

namespace detail {
#if defined(VREL_VECTOR_SINE)
void sineBlock_sse2(const float* w, float* s, int n) noexcept;
void sineBlock_avx2(const float* w, float* s, int n) noexcept;
void sineBlock_avx512(const float* w, float* s, int n) noexcept;
FastKernels fastKernels_sse2() noexcept;
FastKernels fastKernels_avx2() noexcept;
FastKernels fastKernels_avx512() noexcept;
#endif
}  // namespace detail

namespace {

// The plain sine, a sample at a time, for builds and CPUs without a vector one.
struct ScalarSine {
    // One lane makes kChunk % kLanes zero, so the pipelined loops can be built around the plain
    // sine without any vector code.
    static constexpr int kLanes = 1;
    static void compute(const float* w, float* s) noexcept { s[0] = sineToFloat(w[0]); }
};

void scalarSineBlock(const float* w, float* s, int n) noexcept {
    for (int i = 0; i < n; ++i) s[i] = sineToFloat(w[i]);
}

}  // namespace

bool sineWidthAvailable(SineWidth width) noexcept {
#if defined(VREL_VECTOR_SINE)
    // The CPU model must be initialised before __builtin_cpu_supports can be queried.
    __builtin_cpu_init();
    switch (width) {
        case SineWidth::Scalar:
        case SineWidth::Sse2: return true;
        // This branch asks the x86 CPU model, so Neon is reported as unavailable even in vector
        // builds.
        case SineWidth::Neon: return false;
        // The avx2 kernels also need fused multiply-add, so both features are required.
        case SineWidth::Avx2: return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
        case SineWidth::Avx512:
            // This needs avx512f and also avx512dq.
            return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq");
    }
    return false;
#else
    return width == SineWidth::Scalar;
#endif
}

SineWidth bestSineWidth() noexcept {
    // The widest width is tried first. For example, a CPU with avx2 and fma but no avx512f gets
    // Avx2; Sse2 is the last vector width tried before Scalar.
    for (SineWidth w : {SineWidth::Avx512, SineWidth::Avx2, SineWidth::Sse2})
        if (sineWidthAvailable(w)) return w;
    return SineWidth::Scalar;
}

SineBlockFn sineBlockFor([[maybe_unused]] SineWidth width) noexcept {
#if defined(VREL_VECTOR_SINE)
    // The CPU is checked before the switch, so a width that this CPU lacks never returns vector
    // code.
    if (sineWidthAvailable(width)) {
        switch (width) {
            case SineWidth::Sse2: return &detail::sineBlock_sse2;
            case SineWidth::Avx2: return &detail::sineBlock_avx2;
            case SineWidth::Avx512: return &detail::sineBlock_avx512;
            case SineWidth::Scalar:
            case SineWidth::Neon: break;
        }
    }
#endif
    return &scalarSineBlock;
}

FastKernels fastKernelsFor([[maybe_unused]] SineWidth width) noexcept {
#if defined(VREL_VECTOR_SINE)
    if (sineWidthAvailable(width)) {
        switch (width) {
            case SineWidth::Sse2: return detail::fastKernels_sse2();
            case SineWidth::Avx2: return detail::fastKernels_avx2();
            case SineWidth::Avx512: return detail::fastKernels_avx512();
            case SineWidth::Scalar:
            case SineWidth::Neon: break;
        }
    }
#endif
    // These are the pipelined loops of vrel_block.h with a sine taken one sample at a time.
    return kernelsWith<ScalarSine>();
}

}  // namespace vrel::dsp
