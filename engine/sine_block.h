// The shaper's sine for a whole run of samples at once: s[i] =
// float(sin(double(w[i]))), bit for bit the same as the per-sample step.
//
// A vector sine of double precision is accurate to a few units in the last
// place of a double but not identical to the correctly rounded one. Rounded
// to float the two agree unless the double lies within a few units of a point
// halfway between two floats; those samples, and every sample outside the
// range where the vector sine is trusted, are computed again by Vrel's scalar
// sine (sineToFloat in steps.h, the plain step's). So the result is always
// the plain path's.
#pragma once

namespace vrel::dsp {

// The instruction set of the fast path: the width of its vector sine, and
// the set the whole fast block loop (filters, envelopes and outputs around
// the sine) is compiled for.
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
// The width the fast path takes on this CPU: the widest it runs, but AVX2
// where that is quicker than AVX-512 (Intel's cores).
SineWidth bestSineWidth() noexcept;
// The function for a width; the scalar one for a width this build lacks.
SineBlockFn sineBlockFor(SineWidth width) noexcept;

// Not a limit: a sine block function takes any number of samples. The run
// length the tests and the speed table hand it at a time.
inline constexpr int kMaxSineBlock = 256;

}  // namespace vrel::dsp
