// The logarithm and exponential behind powRounded and log10Rounded: a quick
// double form with a known error and a double-double form for the arguments
// the quick one cannot decide.
#include "math/power.h"

namespace vrel::math::detail {

namespace {

constexpr double kSqrtHalf = 0x1.6a09e667f3bcdp-1;
// ln 2 as a double-double plus a third part (error 6e-50).
constexpr DD kLn2 = {0x1.62e42fefa39efp-1, 0x1.abc9e3b39803fp-56};
constexpr double kLn2Third = 0x1.7b57a079a1934p-111;
// ln 2 = kLn2A + kLn2B + O(1.2e-26), kLn2A with 32 significant bits so that
// k·kLn2A is exact for |k| < 2^21.
constexpr double kLn2A = 0x1.62e42feep-1;
constexpr double kLn2B = 0x1.a39ef35793c76p-33;
constexpr double kInverseLn2 = 0x1.71547652b82fep+0;
// exp overflows above this and is below half the least subnormal below the
// other (the double nearest ln(2^1024) is just above it; -745.14 is ln 2^-1075).
constexpr double kExpOverflow = 709.782712893384;
constexpr double kExpUnderflow = -745.1332191019412;

// x = m · 2^e with m in [√½, √2), for finite x > 0 (subnormals too).
double splitExponent(double x, int& e) noexcept {
    std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
    e = 0;
    if (bits < 0x0010000000000000ull) {  // subnormal: scale into the normal range
        bits = std::bit_cast<std::uint64_t>(x * 0x1p54);
        e = -54;
    }
    e += static_cast<int>(bits >> 52) - 1023;
    double m = std::bit_cast<double>((bits & 0x000fffffffffffffull) | 0x3ff0000000000000ull);
    if (m > 2.0 * kSqrtHalf) {
        m *= 0.5;
        ++e;
    }
    return m;
}

// v · 2^k for |k| <= 2200, in two exact steps while the result is normal.
double scale(double v, int k) noexcept {
    const int half = k / 2;
    return v * powerOfTwo(half) * powerOfTwo(k - half);
}

}  // namespace

// log x = e·ln 2 + 2 atanh(s), s = (m - 1)/(m + 1), |s| <= 0.1716: the series
// 2s(1 + s²/3 + s⁴/5 + ...) to s^20/21, the first omitted term below 2^-60.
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

// exp t = 2^k · exp r, r = t - k·ln 2, |r| <= 0.347: Taylor to r^13/13!, the
// first omitted term below 2^-57.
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
