// exp t, the exponential behind powRounded (pow x^y = exp(y · log x)), in
// two forms: quickExp in double, exactExp in double-double.
//
// Range reduction: k = round(t / ln 2) and r = t - k·ln 2, so that
// exp t = 2^k · exp r with |r| <= ln 2 / 2 = 0.34657... (plus the rounding of
// t / ln 2: below 2^-43 · ln 2 for |t| < 746). The quick form subtracts ln 2
// in two parts (Cody and Waite): kLn2A has 32 significant bits, so k·kLn2A
// is exact for |k| < 2^21 and t - k·kLn2A is exact (Sterbenz); kLn2B carries
// the rest to 1.2e-26. The exact form subtracts k times the three-part ln 2
// of math/log_exp.h (error 3.6e-50) in double-double.
//
// Polynomial: the Taylor series of exp r about 0, coefficients 1/n! rounded
// to double. The quick form stops at r^13/13!. For |r| <= 0.347 the omitted
// tail is
//   sum_{n>=14} r^n/n! <= r^14/14! · 1/(1 - r/15)
//                      <= 0.347^14 / 14! · 1.024
//                       = 3.67e-7 / 8.72e10 · 1.024 = 4.3e-18 ≈ 2^-57.7,
// and exp r >= e^-0.347 = 0.707, so below 2^-57.2 of the result. The
// evaluation by Horner's rule in double adds a few ulps (2^-52 each), so
// quickExp is within 2^-50 of its size plus the final double rounding. The
// exact form sums the series in double-double until a term falls below
// 2^-112, then scales by 2^k.
//
// Range: exp t overflows above 709.782712893384 = ln(2^1024) and is below
// half the least subnormal below -745.1332191019412 = ln(2^-1075).
#include "math/log_exp.h"

namespace vrel::math::detail {

namespace {

// ln 2 = kLn2A + kLn2B + O(1.2e-26), kLn2A with 32 significant bits so that
// k·kLn2A is exact for |k| < 2^21.
constexpr double kLn2A = 0x1.62e42feep-1;
constexpr double kLn2B = 0x1.a39ef35793c76p-33;
constexpr double kInverseLn2 = 0x1.71547652b82fep+0;
// exp overflows above this and is below half the least subnormal below the
// other (the double nearest ln(2^1024) is just above it; -745.14 is ln 2^-1075).
constexpr double kExpOverflow = 709.782712893384;
constexpr double kExpUnderflow = -745.1332191019412;

// v · 2^k for |k| <= 2200, in two exact steps while the result is normal.
double scale(double v, int k) noexcept {
    const int half = k / 2;
    return v * powerOfTwo(half) * powerOfTwo(k - half);
}

}  // namespace

// exp t = 2^k · exp r, r = t - k·ln 2, |r| <= 0.347: Taylor to r^13/13!, the
// omitted tail below 2^-57.
double quickExp(double t) noexcept {
    if (t > kExpOverflow) return kInfinity;
    if (t < kExpUnderflow) return 0.0;
    const double k = nearestInteger(t * kInverseLn2);
    const double r = (t - k * kLn2A) - k * kLn2B;  // the first step exact (Sterbenz)
    const double p =
        1.0 +
        r * (1.0 +
             r * (1.0 / 2 +
                  r * (1.0 / 6 +
                       r * (1.0 / 24 +
                            r * (1.0 / 120 +
                                 r * (1.0 / 720 +
                                      r * (1.0 / 5040 +
                                           r * (1.0 / 40320 +
                                                r * (1.0 / 362880 +
                                                     r * (1.0 / 3628800 +
                                                          r * (1.0 / 39916800 +
                                                               r * (1.0 / 479001600 +
                                                                    r * (1.0 /
                                                                         6227020800.0)))))))))))));
    return scale(p, static_cast<int>(k));
}

DD exactExp(DD t) noexcept {
    if (t.hi > kExpOverflow) return {kInfinity, 0.0};
    if (t.hi < kExpUnderflow) return {0.0, 0.0};
    const double k = nearestInteger(t.hi * kInverseLn2);
    DD r = add(t, neg(twoProduct(k, kLn2.hi)));
    r = add(r, neg(twoProduct(k, kLn2.lo)));
    r = add(r, -(k * kLn2Third));
    DD term = {1.0, 0.0}, sum = {1.0, 0.0};
    for (int n = 1; n < 60; ++n) {
        term = div(mul(term, r), DD{static_cast<double>(n), 0.0});
        sum = add(sum, term);
        if (magnitude(term.hi) <= 0x1p-112) break;
    }
    const int ki = static_cast<int>(k);
    return {scale(sum.hi, ki), scale(sum.lo, ki)};
}

}  // namespace vrel::math::detail
