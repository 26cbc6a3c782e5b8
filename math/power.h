// The definitions of powRounded and log10Rounded, declared in
// math/vrel_math.h (include that): templates over the caller's rounding.
//
// pow and log10, rounded the way a caller rounds them: for every argument the
// caller passes, the same bits as glibc's double result on x86-64 once the
// caller has rounded it (to float, usually after a scaling). The caller's
// rounding `finish` must be monotone (non-decreasing) from double to float.
//
// pow x^y = exp(y · log x) and log10 x = log x / ln 10, from the quick and
// exact log and exp of math/log_exp.h. A quick double evaluation comes with
// an error bound (a window around it). When finish() gives the same float at
// both ends of the window it is the answer: the true value and glibc's double
// (within an ulp of it) both lie inside. Otherwise the value is computed in
// double-double (about 2^-100), rounded to double as glibc rounds, and
// finished. The exhaustive test under tests/exhaustive checks every float
// argument of every use in Vrel; none needs an exception for a glibc result
// that is not correctly rounded.
//
// The windows:
// - pow: quickLog is within 2^-50 of log x, so t = y · quickLog(x) is within
//   2^-50·|t| plus its rounding 2^-53·|t| < 2^-49·|t| of y · log x. An error
//   δ in t is a relative error e^δ - 1 ≈ δ of exp t; with quickExp's own
//   2^-50 and the roundings that is below (|t| + 1)·2^-46 of the result, the
//   margin used. The 2^-1074 covers results that are subnormal.
// - log10: quickLog within 2^-50, times a 1/ln 10 rounded to double (2^-53)
//   and the product rounded (2^-53): within 2^-49 of the result, and the
//   margin is 2^-44.
#pragma once

#include <cstdint>

#include "math/bit_cast.h"
#include "math/log_exp.h"
#include "math/vrel_math.h"

namespace vrel::math {

namespace detail {

inline constexpr double kInverseLn10 = 0x1.bcb7b1526e50ep-2;
inline constexpr DD kInverseLn10DD = {0x1.bcb7b1526e50ep-2, 0x1.95355baaafad3p-57};

// The NaN glibc makes for an invalid operation on x86-64 (0/0, inf - inf):
// the sign bit set. Given by its bits so that every platform returns it.
inline double defaultNaN() noexcept {
    return bitCast<double>(std::uint64_t{0xfff8000000000000ull});
}

// A NaN argument comes back quietened, payload and sign kept.
inline double quietened(double x) noexcept {
    return bitCast<double>(bitCast<std::uint64_t>(x) | 0x0008000000000000ull);
}

// exp t overflows for t above 709.783 and is below the least subnormal for t
// below -745.14; these bounds leave room for the error of a quick t.
inline constexpr double kSurelyOverflows = 709.79;
inline constexpr double kSurelyUnderflows = -745.2;

inline bool isNaN(double x) noexcept {
    return (bitCast<std::uint64_t>(x) << 1) > (bitCast<std::uint64_t>(kInfinity) << 1);
}

template <class Finish>
bool sameFloat(const Finish& finish, double low, double high, float& out) noexcept {
    const float a = finish(low), b = finish(high);
    out = a;
    return bitCast<std::uint32_t>(a) == bitCast<std::uint32_t>(b);
}

}  // namespace detail

// finish(pow(x, y)) for a finite y > 0, as glibc's pow would give it.
template <class Finish>
float powRounded(double x, double y, Finish finish) noexcept {
    using namespace detail;
    if (isNaN(x)) return finish(quietened(x));
    const bool yInteger = magnitude(y) < 0x1p52 ? nearestInteger(y) == y : true;
    const bool yOdd = yInteger && magnitude(y) < 0x1p53 && nearestInteger(y * 0.5) != y * 0.5;
    double sign = 1.0;
    if (bitCast<std::uint64_t>(x) >> 63) {  // x < 0 or x = -0
        if (x != 0.0 && x != -kInfinity && !yInteger) return finish(defaultNaN());
        if (yOdd) sign = -1.0;
        x = -x;
    }
    if (x == 0.0) return finish(sign * 0.0);
    if (x == kInfinity) return finish(sign * kInfinity);

    // Far beyond the double range both ways the result is plain.
    const double t = y * quickLog(x);
    if (t > kSurelyOverflows) return finish(sign * kInfinity);
    if (t < kSurelyUnderflows) return finish(sign * 0.0);
    const double p = sign * quickExp(t);
    // The error of t (2^-49 of it) becomes a relative error of exp t; the
    // last term covers subnormal results.
    const double margin = magnitude(p) * ((magnitude(t) + 1.0) * 0x1p-46) + 0x1p-1074;
    float out;
    if (magnitude(p) != kInfinity && sameFloat(finish, p - margin, p + margin, out)) return out;
    const DD e = exactExp(mul(exactLog(x), y));
    return finish(sign * (e.hi + e.lo));
}

// finish(log10(x)), as glibc's log10 would give it.
template <class Finish>
float log10Rounded(double x, Finish finish) noexcept {
    using namespace detail;
    if (isNaN(x)) return finish(quietened(x));
    if (x == 0.0) return finish(-kInfinity);
    if (x < 0.0)
        return finish(
            bitCast<double>(std::uint64_t{0x7ff8000000000000ull}));  // glibc's log10: NaN, positive
    if (x == kInfinity) return finish(kInfinity);
    const double l = quickLog(x) * kInverseLn10;
    const double margin = magnitude(l) * 0x1p-44;
    float out;
    if (sameFloat(finish, l - margin, l + margin, out)) return out;
    const DD e = mul(exactLog(x), kInverseLn10DD);
    return finish(e.hi + e.lo);
}

}  // namespace vrel::math
