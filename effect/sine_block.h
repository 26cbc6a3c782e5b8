// The shaper's sine for a whole run of samples at once: s[i] =
// float(sin(double(w[i]))), bit for bit the same as the per-sample step.
//
// A vector sine of double precision is accurate to a few units in the last
// place of a double but not identical to the standard library's. Rounded to
// float the two agree unless the double lies within a few units of a point
// halfway between two floats; those samples, and every sample outside the
// range where the vector sine is trusted, are computed again with the
// standard library. So the result is always the plain path's.
#pragma once

#include "math/vrel_math.h"

namespace vrel::dsp {

// The plain step: the sine in double precision, rounded to float.
[[gnu::always_inline]] inline float sineToFloat(float w) noexcept { return math::sinToFloat(w); }

enum class SineWidth {
    Scalar,  // the plain step, sample by sample
    Sse2,    // 2 doubles at a time, every x86-64 CPU
    Avx2,    // 4 doubles at a time
    Avx512,  // 8 doubles at a time
    Neon,    // 2 doubles at a time, every 64-bit ARM CPU
};

// Every width, whether this build has it or not.
inline constexpr SineWidth kSineWidths[] = {SineWidth::Scalar, SineWidth::Sse2, SineWidth::Avx2,
                                            SineWidth::Avx512, SineWidth::Neon};

using SineBlockFn = void (*)(const float* w, float* s, int n) noexcept;

// Whether this CPU (and this build) can run a width.
bool sineWidthAvailable(SineWidth width) noexcept;
// The widest width this CPU runs well.
SineWidth bestSineWidth() noexcept;
// The function for a width; the scalar one for a width this build lacks.
SineBlockFn sineBlockFor(SineWidth width) noexcept;

// The most samples a sine block function takes at once.
inline constexpr int kMaxSineBlock = 256;

}  // namespace vrel::dsp
