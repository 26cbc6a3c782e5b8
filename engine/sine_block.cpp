#include "engine/sine_block.h"

#include "engine/block.h"
#include "engine/kernels.h"

namespace vrel::dsp {

namespace detail {
// One per instruction-set file (kernels_<set>.cpp).
#if defined(VREL_VECTOR_SINE_X86)
WidthKernels kernels_sse2() noexcept;
WidthKernels kernels_avx2() noexcept;
WidthKernels kernels_avx512() noexcept;
#endif
#if defined(VREL_VECTOR_SINE_NEON)
WidthKernels kernels_neon() noexcept;
#endif
}  // namespace detail

namespace {

// The plain sine, a sample at a time, for builds and CPUs without a vector
// one: what the fast loops ask of a sine (math/sine_vector.h's VectorSine
// has the same), on one lane, which it always decides.
struct ScalarSine {
    static constexpr int kLanes = 1;
    static unsigned scaledSineOfProductOrDefer(const float* u, float g, float k,
                                               double* ks) noexcept {
        ks[0] = static_cast<double>(sineToFloat(u[0] * g)) * k;
        return 0;
    }
    // The two halves of the same: the argument itself in place of its
    // reduction, then its sine.
    static unsigned reduceProduct(const float* u, float g, double* r) noexcept {
        r[0] = static_cast<double>(u[0] * g);
        return 0;
    }
    static unsigned scaledSineOfReduced(const double* r, float k, double* ks) noexcept {
        ks[0] = static_cast<double>(sineToFloat(static_cast<float>(r[0]))) * k;
        return 0;
    }
    static void redoProduct(const float*, float, float, double*, unsigned) noexcept {}
};

void scalarSineBlock(const float* w, float* s, int n) noexcept {
    for (int i = 0; i < n; ++i) s[i] = sineToFloat(w[i]);
}

WidthKernels scalarKernels() noexcept { return {&scalarSineBlock, kernelsWith<ScalarSine>()}; }

// The widths this build has, widest first, with their kernels.
struct Width {
    SineWidth width;
    WidthKernels (*kernels)() noexcept;
};
constexpr Width kWidths[] = {
#if defined(VREL_VECTOR_SINE_X86)
    {SineWidth::Avx512, &detail::kernels_avx512}, {SineWidth::Avx2, &detail::kernels_avx2},
    {SineWidth::Sse2, &detail::kernels_sse2},
#endif
#if defined(VREL_VECTOR_SINE_NEON)
    {SineWidth::Neon, &detail::kernels_neon},
#endif
    {SineWidth::Scalar, &scalarKernels},
};

// Every width has its own case and no default: a width added to SineWidth
// without one is a compile error (-Werror=switch), never a kernel taken as
// available on every CPU.
bool cpuRuns(SineWidth width) noexcept {
#if defined(VREL_VECTOR_SINE_X86)
    __builtin_cpu_init();
#endif
    switch (width) {
        case SineWidth::Scalar: return true;
#if defined(VREL_VECTOR_SINE_X86)
        case SineWidth::Sse2: return true;  // every x86-64 CPU, and the 32-bit build's floor
        case SineWidth::Avx2:
            return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
        case SineWidth::Avx512:
            return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512cd") &&
                   __builtin_cpu_supports("avx512dq");
        case SineWidth::Neon: return false;
#elif defined(VREL_VECTOR_SINE_NEON)
        case SineWidth::Sse2:
        case SineWidth::Avx2:
        case SineWidth::Avx512: return false;
        case SineWidth::Neon: return true;  // every 64-bit ARM CPU
#else
        case SineWidth::Sse2:
        case SineWidth::Avx2:
        case SineWidth::Avx512:
        case SineWidth::Neon: return false;  // no vector sine in this build
#endif
    }
    return false;  // not a SineWidth
}

// Whether the fast path runs quicker with AVX2 than with AVX-512 on a CPU that
// has both. The loop waits on the pre-filter's scalar chain, and the sines run
// beside it; Intel's cores issue a 512-bit operation on vector ports 0 and 1 at
// once, the ports that chain's multiply-adds take, so there the wider sines
// most likely hold the chain back. Measured with the speed table on an Intel
// Xeon (Sapphire Rapids) VM: the AVX2 kernel took about 4% less time than the
// AVX-512 kernel at blocks 512 and 4096 and 10 to 12% less at 64; on an AMD
// EPYC (Zen 5) VM the AVX-512 kernel took 7 to 9% less at 512 and 4096, the
// same at 64. The choice changes only the speed: every kernel gives the same
// bits.
bool avx2Quicker() noexcept {
#if defined(VREL_VECTOR_SINE_X86)
    __builtin_cpu_init();
    return __builtin_cpu_is("intel");
#else
    return false;
#endif
}

WidthKernels kernelsFor(SineWidth width) noexcept {
    for (const Width& w : kWidths)
        if (w.width == width && cpuRuns(width)) return w.kernels();
    return scalarKernels();
}

}  // namespace

bool sineWidthAvailable(SineWidth width) noexcept {
    for (const Width& w : kWidths)
        if (w.width == width) return cpuRuns(width);
    return false;
}

SineWidth bestSineWidth() noexcept {
    for (const Width& w : kWidths)
        if (cpuRuns(w.width) && !(w.width == SineWidth::Avx512 && avx2Quicker())) return w.width;
    return SineWidth::Scalar;
}

SineBlockFn sineBlockFor(SineWidth width) noexcept { return kernelsFor(width).sine; }

FastKernels fastKernelsFor(SineWidth width) noexcept { return kernelsFor(width).loops; }

}  // namespace vrel::dsp
