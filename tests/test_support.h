// Helpers every test shares: a float's bit pattern; one integer random
// generator whose sequence is the same on every compiler, standard library
// and machine, so signals built from it are bit-exact everywhere; and the
// names of the vector sine's widths.
#pragma once

#include <cstdint>
#include <cstring>

#include "engine/sine_block.h"

namespace vrel::test {

// The bits of a float, for comparing results exactly (NaN payloads and the
// sign of zero included) and printing them in hex, and the float of given
// bits. By memcpy rather than std::bit_cast: render_check also builds with
// GCC 10, on the oldest systems the plug-ins are checked on.
inline std::uint32_t bits(float f) {
    std::uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}
inline float fromBits(std::uint32_t u) {
    float f;
    std::memcpy(&f, &u, sizeof f);
    return f;
}

// The linear congruential generator x' = 1664525 x + 1013904223 (mod 2^32).
// Integer arithmetic only: every build draws the same numbers.
struct Lcg {
    std::uint32_t state;
    std::uint32_t next() { return state = state * 1664525u + 1013904223u; }
};

// A generated word as a signed fraction in [-1, 1): its two's complement value
// over 2^31, rounded to float.
inline float signedUnit(std::uint32_t word) {
    return static_cast<float>(static_cast<std::int32_t>(word)) / 2147483648.0f;
}

// A width's name, for test names and for the message of a skipped width.
inline const char* widthName(dsp::SineWidth width) {
    switch (width) {
        case dsp::SineWidth::Scalar: return "scalar";
        case dsp::SineWidth::Sse2: return "sse2";
        case dsp::SineWidth::Avx2: return "avx2";
        case dsp::SineWidth::Avx512: return "avx512";
        case dsp::SineWidth::Neon: return "neon";
    }
    return "?";
}

// Why a registered width does not run here.
inline constexpr const char* kWidthMissing =
    "this CPU or build lacks the instruction set (the engine falls back to the plain sine there)";

}  // namespace vrel::test
