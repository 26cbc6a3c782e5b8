// Helpers every test shares: a float's bit pattern, and one integer random
// generator whose sequence is the same on every compiler, standard library
// and machine, so signals built from it are bit-exact everywhere. Nothing
// here needs the engine: render_check also builds with GCC 10 on the oldest
// systems the plug-ins are checked on (the widths' names are in
// sine_widths.h).
#pragma once

#include <cstdint>
#include <cstring>

namespace vrel::test {

// The bits of a float, for comparing results exactly (NaN payloads and the
// sign of zero included) and printing them in hex, and the float of given
// bits. By memcpy rather than std::bit_cast, which GCC 10 lacks.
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

}  // namespace vrel::test
