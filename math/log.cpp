// log x, the natural logarithm behind powRounded (pow x^y = exp(y · log x))
// and log10Rounded (log10 x = log x / ln 10), in two forms: quickLog in
// double, exactLog in double-double.
//
// Range reduction: x = m · 2^e with m in [√½, √2) (subnormals scaled by 2^54
// first), so log x = e·ln 2 + log m, and log m = 2 atanh(s) with
// s = (m - 1)/(m + 1). m - 1 is exact (Sterbenz), and at the ends of the
// interval |s| <= (√2 - 1)/(√2 + 1) = 3 - 2√2 = 0.171573.
//
// Polynomial: the series 2 atanh s = 2s (1 + s²/3 + s⁴/5 + ...), coefficients
// 1/(2j + 1) rounded to double. The quick form stops at s^20/21. Relative to
// 2s (and log m = 2 atanh s >= 2s in size), the omitted tail is
//   sum_{j>=11} s^2j/(2j + 1) <= s^22/23 · 1/(1 - s²)
//                             <= 1.44e-17 / 23 · 1.030 = 6.4e-19 ≈ 2^-60.4.
// The evaluation in double adds a few ulps (2^-52 each). e·ln 2 uses ln 2's
// leading double, off by 1.67·2^-56 = 2^-54.7 of ln 2; since |log m| <=
// ln 2 / 2, |e·ln 2 + log m| >= |e|·ln 2 / 2, so that is at most 2^-53.7 of
// the result. In all quickLog is within 2^-50 of its size. The exact form sums the series in
// double-double until a term falls below 2^-112 of the sum, and adds e times
// the three-part ln 2 of math/log_exp.h (error 3.6e-50).
#include "math/bit_cast.h"
#include "math/log_exp.h"

namespace vrel::math::detail {

namespace {

constexpr double kSqrtHalf = 0x1.6a09e667f3bcdp-1;

// x = m · 2^e with m in [√½, √2), for finite x > 0 (subnormals too).
double splitExponent(double x, int& e) noexcept {
    std::uint64_t bits = bitCast<std::uint64_t>(x);
    e = 0;
    if (bits < 0x0010000000000000ull) {  // subnormal: scale into the normal range
        bits = bitCast<std::uint64_t>(x * 0x1p54);
        e = -54;
    }
    e += static_cast<int>(bits >> 52) - 1023;
    double m = bitCast<double>((bits & 0x000fffffffffffffull) | 0x3ff0000000000000ull);
    if (m > 2.0 * kSqrtHalf) {
        m *= 0.5;
        ++e;
    }
    return m;
}

}  // namespace

// log x = e·ln 2 + 2 atanh(s), s = (m - 1)/(m + 1), |s| <= 0.1716: the series
// 2s(1 + s²/3 + s⁴/5 + ...) to s^20/21, the omitted tail below 2^-60.
double quickLog(double x) noexcept {
    int e;
    const double m = splitExponent(x, e);
    const double s = (m - 1.0) / (m + 1.0);  // m - 1 exact
    const double z = s * s;
    const double series =
        z * (1.0 / 3 +
             z * (1.0 / 5 +
                  z * (1.0 / 7 +
                       z * (1.0 / 9 +
                            z * (1.0 / 11 +
                                 z * (1.0 / 13 +
                                      z * (1.0 / 15 +
                                           z * (1.0 / 17 + z * (1.0 / 19 + z * (1.0 / 21))))))))));
    const double logM = 2.0 * s + 2.0 * s * series;
    return static_cast<double>(e) * kLn2.hi + logM;
}

DD exactLog(double x) noexcept {
    int e;
    const double m = splitExponent(x, e);
    const DD s = div(DD{m - 1.0, 0.0}, twoSum(m, 1.0));
    const DD z = mul(s, s);
    DD power = s, sum = s;
    for (int n = 3; n < 200; n += 2) {
        power = mul(power, z);
        const DD term = div(power, DD{static_cast<double>(n), 0.0});
        sum = add(sum, term);
        if (magnitude(term.hi) <= magnitude(sum.hi) * 0x1p-112) break;
    }
    const DD logM = {2.0 * sum.hi, 2.0 * sum.lo};
    const double k = e;
    DD eLn2 = twoProduct(k, kLn2.hi);
    eLn2 = add(eLn2, twoProduct(k, kLn2.lo));
    eLn2 = add(eLn2, k * kLn2Third);
    return add(eLn2, logM);
}

}  // namespace vrel::math::detail
