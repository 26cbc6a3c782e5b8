// The natural logarithm and exponential behind powRounded and log10Rounded
// (math/power.h), each in two forms: a quick double one with a known error
// bound, and a double-double one (about 2^-100) for the arguments the quick
// one cannot decide. log x is in math/log.cpp, exp t in math/exp.cpp.
#pragma once

#include <cstdint>

#include "math/bit_cast.h"
#include "math/double_double.h"

namespace vrel::math::detail {

// For finite x > 0: log x within 2^-50 of its size.
double quickLog(double x) noexcept;
// exp t within 2^-50 of its size plus the double rounding, for every t
// (0 below -746, infinity above 710).
double quickExp(double t) noexcept;
// log x and exp t in double-double, to about 2^-100.
DD exactLog(double x) noexcept;
DD exactExp(DD t) noexcept;

inline constexpr double kInfinity = bitCast<double>(std::uint64_t{0x7ff0000000000000ull});

// ln 2 as a double-double plus a third part (error 3.6e-50): both the
// logarithm (e·ln 2) and the exponential (t - k·ln 2) use it.
inline constexpr DD kLn2 = {0x1.62e42fefa39efp-1, 0x1.abc9e3b39803fp-56};
inline constexpr double kLn2Third = 0x1.7b57a079a1934p-111;

inline double magnitude(double x) noexcept {
    return bitCast<double>(bitCast<std::uint64_t>(x) & 0x7fffffffffffffffull);
}

}  // namespace vrel::math::detail
