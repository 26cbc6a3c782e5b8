// The quick sine: one computation of sin(double(w)) for a float w, written
// once over a lane type, that the scalar sine (math/sine.cpp, with ScalarLane
// below) and every lane of the vector sine (math/sine_vector.h, with the lanes
// of an xsimd instruction set) run alike, with a window that says whether its
// double, rounded to float, is the float of the true sine. Arguments it does
// not decide go to the slow path of math/sine.cpp (Payne and Hanek's reduction
// and the series in double-double).
//
// The computation, for |x| <= kSineQuickLimit (about 2^18·π):
//   k = round(x/π), by adding 1.5·2^52 to x·(1/π) (the sum's last bit is then
//       k's lowest bit, the sign of (-1)^k);
//   r = x - k·π in three steps, with π = kPi1 + kPi2 + kPi3 + δ;
//   sin x = sin((-1)^k·r), the sign put on r (the series is odd, and gives
//       -s for -r bit for bit: z and p are the same, only the last product
//       changes sign); sin r = r·(1 + z·p(z)), z = r², p the Taylor series
//       of (sin r - r)/r³ to the term in z^7 (r^17), by Estrin's scheme
//       (pairs c + c'·z, then pairs of those with z², then with z^4: a
//       chain of four steps after z, where Horner's rule takes eight).
// Tiny arguments need no case of their own: for |x| < 2^-26, k = 0 and r = x
// exactly (x - 0·kPi1 is x, and -0 stays -0), |z·p| < 2^-54.5 (asserted), so
// 1 + z·p rounds to 1 and the result is x itself, the float of sin x, which
// lies within x·2^-54.5 of x; zeros and subnormals keep their bits and sign.
// Its result d is accepted when no double halfway between two floats lies
// within 2^13 units in the last place of d, which is more than 2^-40·|d|:
// every double that near rounds to d's float (rounding is monotone), and the
// true sine and glibc's double both lie that near, by the bounds below. The
// test reads d's bits (clearOfHalfway below): d is x itself, a float, or at
// least 2^-28 in magnitude, a normal float's size, so rounding it to float
// drops the 29 low bits of its significand; a halfway double has the pattern
// 2^28 there, and the halfway doubles of the binades next to d's lie 2^27
// units of d or more away. Otherwise, and beyond kSineQuickLimit (NaN and the
// infinities included), the argument goes to the slow path.
// The same sum gives an accepted d's float, as a double, with no conversion:
// adding 2^28 to the 29 dropped bits and clearing them rounds the magnitude
// to nearest (a carry out of them moves the significand, or the exponent, up
// by one), except where the dropped bits are exactly 2^28, a halfway case,
// which the test rejects; and the test's sum, with 2^13 more, carries out
// of them where 2^28 alone does not only when they lie less than 2^13 below
// 2^28, which the test rejects too. A float (x itself) has no dropped bits
// and keeps its pattern; the sign bit is not touched.
//
// Where a mulAdd fuses (FMA: AVX2, AVX-512, NEON) it rounds once, elsewhere
// (SSE2, the plain C++ of ScalarLane, built with -ffp-contract=off) twice;
// the bounds hold for both, so lanes of different sets may give different
// doubles, never different floats. The bounds, each relative to |sin x|
// (u = 2^-53, the unit roundoff of double; the figures come from
// math/tools/sine_bounds.py):
//
// 1. Reduction. x is a float, exact in double; |k| <= round(kSineQuickLimit/π)
//    = 2^18 (asserted below), so k has at most 19 significant bits. kPi1 and
//    kPi2 have 31 and 32 significant bits (asserted), so k·kPi1 and k·kPi2
//    are exact (at most 51 bits), fused or not. For k != 0, |x| >= π/2 > 1
//    is a multiple of 2^-23 and k·kPi1 of 2^-29 (kPi1's last bit), and
//    |x - k·kPi1| < 2: a multiple of 2^-29 below 2^30 units, exact. The
//    second step rounds once (its product is exact): at most u·|r|. The third
//    rounds once more (u·|r|) and, without FMA, its product k·kPi3 too:
//    u·2^18·kPi3 = 2^-102.8. π's remainder δ = 2.02e-37 = 2^-121.9 adds
//    2^18·δ = 2^-103.9. The smallest |r| any float in range gives is
//    8.37e-9 = 2^-26.83, at w = 505.796417236328125 = 161·π - 8.37e-9 (the
//    script rounds k·π to float for every k up to 2^18): so r's relative error
//    is at most 2u + (2^-102.8 + 2^-103.9)/2^-27 = 2^-52.00 (kReductionError
//    below, asserted < 2^-51). For k = 0, r = x exactly. And |sin r̂ - sin r|
//    <= |r̂ - r|·|cos r| <= (|r̂ - r|/|r|)·|sin r|, since r·cos r <= sin r for
//    |r| <= π/2: the result inherits r's relative error.
// 2. Overshoot. k is the nearest integer to x·(1/π) once or twice rounded:
//    1/π's double is within 2^-55 of it, times |x| <= 2^18·π: 2^-35.35; and
//    rounding the product, below 2^18, costs half an ulp, 2^-36; so
//    |x/π - k| <= 1/2 + 2^-34 and |r| <= π/2 + π·2^-34 < kMaxReduced =
//    π/2 + 2^-30.
// 3. Truncation. For |r| <= kMaxReduced the series alternates with
//    decreasing terms (the ratio of one to the next is z/((2n)(2n + 1)) <=
//    2.47/20), so the error is below the first term left out:
//    kMaxReduced^19/19!, and since sin r >= r·2/π there, relative to the
//    result below (π/2)^18/19!·π/2 = 2^-44.38 (asserted < 2^-44).
// 4. Evaluation. Estrin's scheme over the eight coefficients (each ±1/n!
//    correctly rounded: n! is exact in double up to 21!, asserted) rounds
//    each term c_i·z^i at most ten times on its way to p, unfused (c7·z^7:
//    its product and sum in c6 + c7·z, z² once, that pair's product with z²
//    and sum, z^4 = (z²)² three times, the last product and sum; fused,
//    seven), so it errs by at most γ10·Σ|c_i|z^i (γn = nu/(1 - nu)); the
//    coefficients' rounding adds u·Σ|c_i|z^i, and z's own rounding
//    u·Σ i|c_i|z^i. Relative to |p|, which falls from 1/6 to 0.14727 at π/2
//    while Σ|c_i|z^i rises to 0.18848 (and Σ i|c_i|z^i to 0.02311), that is
//    at most 2^-49.17 (kSeriesRelativeError, asserted < 2^-49). Then
//    1 + z·p: z·p weighs |z·p|/(1 + z·p) = (r - sin r)/sin r <= 0.5708
//    against it, with p's error, z's (u) and, unfused, the product's (u);
//    the sum rounds once (u), and the product with r once more (u):
//    kEvaluationError = 2^-49.51 (asserted < 2^-49).
// Together: 2^-52.00 + 2^-44.38 + 2^-49.51 = 2^-44.33 (kQuickSineError,
// asserted < 2^-44). glibc's double is within an ulp (2^-52) of the true sine,
// and the window's two products round by u each: the window, 2^-40, is more
// than 2^4 times all of it. The window, not the error, sets how often an
// argument goes to the slow path: a window of 2^-40 straddles a float
// rounding boundary for about one argument in 2^15.
#pragma once

#include <cstdint>

#include "math/bit_cast.h"

// Everything here has internal linkage: this header is compiled into files
// built for different instruction sets (the engine's kernels_<set>.cpp, with
// -mavx2 -mfma and the like), and a function the compiler keeps out of line
// with one name in every object file could be linked into a caller built for
// a lesser CPU. With internal linkage each object file keeps its own copy.
namespace vrel::math::detail {
namespace {

// The quick path's range: k = round(x/π) stays within 2^18.
constexpr double kSineQuickLimit = 823549.6654502591;

// π in three parts: the first two of 31 and 32 significant bits, the third
// the next 53; π - (kPi1 + kPi2 + kPi3) = 2.02e-37.
constexpr double kPi1 = 3.14159265346825122833e+00;
constexpr double kPi2 = 1.21542010126079319532e-10;
constexpr double kPi3 = 4.04453249759190126308e-21;
constexpr double kPiRemainder = 2.1e-37;  // bound on the above
constexpr double kInvPi = 0.318309886183790671538;
// Adding 1.5·2^52 rounds a double below 2^51 in magnitude to an integer, which
// then sits in the low bits of the sum's significand.
constexpr double kRoundingShift = 0x1.8p52;

// sin r = r·(1 + z·(-1/3! + z/5! - ...)), z = r², to the term in r^17.
constexpr int kSineTerms = 8;
constexpr double kSineSeries[kSineTerms] = {
    -1.0 / 6.0,        1.0 / 120.0,        -1.0 / 5040.0,          1.0 / 362880.0,
    -1.0 / 39916800.0, 1.0 / 6227020800.0, -1.0 / 1307674368000.0, 1.0 / 355687428096000.0,
};

// The window around each result: ±2^-40 of it.
constexpr double kWindow = 0x1p-40;
constexpr double kWindowBelow = 1.0 - kWindow;
constexpr double kWindowAbove = 1.0 + kWindow;
// The quick sine's test of the same: d's 29 dropped bits plus 2^28 + 2^13,
// modulo 2^29, map the patterns within 2^13 of the halfway 2^28 onto 0 to
// 2^14, so d is clear of every halfway double when that sum exceeds 2^14
// (an addition, a mask and a comparison on the bits, where the window takes
// two products and four conversions). 2^13 units of d's last place are more
// than 2^-40·|d|, |d| being below twice the binade's first power of two.
constexpr std::uint64_t kDroppedBits = (1ull << 29) - 1;
constexpr std::uint64_t kClearance = 1ull << 13;
constexpr std::uint64_t kClearanceShift = (1ull << 28) + kClearance;
static_assert(kClearance * 0x1p-52 >= 2 * kWindow,
              "2^13 units in the last place of d exceed 2^-40·|d|");

// ---- The bounds of the comment above, as compile-time facts -----------------

constexpr double kUnitRoundoff = 0x1p-53;
// The smallest |r| a float argument in range gives (2^-26.83, from
// math/tools/sine_bounds.py), rounded down.
constexpr double kSmallestReduced = 0x1p-27;
// |r| never exceeds this: π/2 plus the overshoot of k's rounding.
constexpr double kMaxReduced = 1.5707963267948966 + 0x1p-30;

constexpr int significantBits(double x) {
    std::uint64_t m = (bitCast<std::uint64_t>(x) & ((1ull << 52) - 1)) | (1ull << 52);
    int bits = 53;
    while ((m & 1) == 0) m >>= 1, --bits;
    return bits;
}
// The weight of x's last significant bit, as a power of two.
constexpr int lastBitExponent(double x) {
    return static_cast<int>((bitCast<std::uint64_t>(x) >> 52) & 0x7ff) - 1023 - significantBits(x) +
           1;
}
constexpr double power(double x, int n) {
    double p = 1.0;
    for (int i = 0; i < n; ++i) p *= x;
    return p;
}
constexpr double factorial(int n) {
    double f = 1.0;
    for (int i = 2; i <= n; ++i) f *= i;
    return f;
}

// k's range, and the exactness of the first two steps of the reduction.
constexpr double kMaxK = 0x1p18;
static_assert(kSineQuickLimit * kInvPi * (1.0 + 0x1p-50) + 0.5 < kMaxK + 1.0,
              "k = round(x/π) is at most 2^18 in the quick range");
static_assert(significantBits(kPi1) + 19 <= 53 && significantBits(kPi2) + 19 <= 53,
              "k·kPi1 and k·kPi2 are exact for |k| <= 2^18 (19 bits)");
static_assert(lastBitExponent(kPi1) <= -23 && 1 - lastBitExponent(kPi1) <= 53,
              "x - k·kPi1, a multiple of kPi1's last bit (x's ulp, 2^-23 or more, is one too) "
              "below 2 in magnitude, fits in 53 bits: exact");
// 1. The reduction's relative error.
constexpr double kReductionError =
    2.0 * kUnitRoundoff * (1.0 + kUnitRoundoff) +
    (kUnitRoundoff * kMaxK * kPi3 + kMaxK * kPiRemainder) / kSmallestReduced;
static_assert(kReductionError < 0x1p-51, "the reduction within 2^-51 of the result");

// 3. The series: alternating, decreasing, and the first term left out small.
static_assert(kMaxReduced * kMaxReduced / (4 * 5) < 1.0, "the series' terms decrease from r^5");
// The first term left out is r^(2·kSineTerms + 3)/(2·kSineTerms + 3)!.
constexpr int kFirstLeftOut = 2 * kSineTerms + 3;
constexpr double kTruncationError =
    power(kMaxReduced, kFirstLeftOut - 1) / factorial(kFirstLeftOut) * kMaxReduced;
static_assert(kTruncationError < 0x1p-44, "(π/2)^19/19! < 2^-44, relative to sin r >= 1·(2r/π)");
consteval bool coefficientsAreOneOverFactorials() {
    for (int i = 0; i < kSineTerms; ++i) {
        const double n = factorial(2 * i + 3);
        if (n > 0x1p53 * 0x1p20 || kSineSeries[i] != (i % 2 ? 1.0 : -1.0) / n) return false;
    }
    return true;
}
static_assert(coefficientsAreOneOverFactorials(),
              "kSineSeries[i] = ±1/(2i+3)!, correctly rounded (n! exact up to 21!)");

// 4. Estrin's scheme, at z = kMaxReduced², where the relative errors peak.
constexpr double kZ = kMaxReduced * kMaxReduced;
constexpr double seriesSum(int weight) {  // Σ c_i z^i, Σ |c_i| z^i or Σ i |c_i| z^i
    double s = 0.0;
    for (int i = 0; i < kSineTerms; ++i) {
        const double t = kSineSeries[i] * power(kZ, i);
        s += weight == 0 ? t : (t < 0 ? -t : t) * (weight == 1 ? 1 : i);
    }
    return s;
}
static_assert(kSineTerms == 8, "the rounding count below is for Estrin's scheme over 8 terms");
constexpr double kGamma10 = 10 * kUnitRoundoff / (1 - 10 * kUnitRoundoff);
constexpr double kSeriesRelativeError =
    ((kGamma10 + kUnitRoundoff) * seriesSum(1) + kUnitRoundoff * seriesSum(2)) / -seriesSum(0);
static_assert(kSeriesRelativeError < 0x1p-49, "p(z) by Estrin's scheme within 2^-49 of p");
// (r - sin r)/sin r at kMaxReduced, the most r·z·p weighs against the result.
constexpr double kSineAtMax = kMaxReduced + kMaxReduced * kZ * seriesSum(0);
constexpr double kExcess = (kMaxReduced - kSineAtMax) / kSineAtMax;
constexpr double kEvaluationError =
    kExcess * (kSeriesRelativeError + 2 * kUnitRoundoff) + 2 * kUnitRoundoff;
static_assert(kEvaluationError < 0x1p-49, "the evaluation within 2^-49 of the result");

// All together, and the window over it, glibc's ulp and the window's products
// (the quick sine's test, wider and with no products, holds a fortiori).
constexpr double kQuickSineError = kReductionError + kTruncationError + kEvaluationError;
static_assert(kQuickSineError < 0x1p-44, "the quick sine is within 2^-44 of the true sine");
static_assert(kQuickSineError + 0x1p-52 + 2 * kUnitRoundoff < kWindow / 16,
              "the window is more than 2^4 times every error together");

// Below 2^-26 in magnitude z·p lies below 2^-54, so 1 + z·p rounds to 1 and
// the result is x itself (|p| <= 1/6 for z that small).
constexpr double kTiny = 0x1p-26;
static_assert(kTiny * kTiny / 6 < 0x1p-54, "1 + z·p rounds to 1 below kTiny");

// ---- The computation, over a lane type --------------------------------------
//
// A lane type L has D (a double, or a vector of them) with + - * and the
// comparisons, and static functions mulAdd(a, b, c) = a·b + c and
// negMulAdd(a, b, c) = c - a·b (fused or not), lowBitToSign (the lowest bit
// of each lane's pattern moved to its sign bit, all others clear),
// withSign(d, s) (d's sign flipped where s has the sign bit), abs,
// roundToFloat (to float and back, for windowDecides) and
// clearOfHalfway(d, rounded) (the mask of the lanes whose pattern passes the
// quick sine's test, sum = bits + kClearanceShift, (sum & kDroppedBits) >
// 2·kClearance; and rounded = sum with kDroppedBits cleared, d's float in
// those lanes).

// sin r for |r| <= kMaxReduced, to the term in r^17, by Estrin's scheme.
template <class L>
[[gnu::always_inline]] inline typename L::D sineSeries(typename L::D r) noexcept {
    using D = typename L::D;
    const D z = r * r;
    const D z2 = z * z;
    const D z4 = z2 * z2;
    const D q0 = L::mulAdd(D(kSineSeries[1]), z, D(kSineSeries[0]));
    const D q1 = L::mulAdd(D(kSineSeries[3]), z, D(kSineSeries[2]));
    const D q2 = L::mulAdd(D(kSineSeries[5]), z, D(kSineSeries[4]));
    const D q3 = L::mulAdd(D(kSineSeries[7]), z, D(kSineSeries[6]));
    const D s0 = L::mulAdd(q1, z2, q0);  // c0 + ... + c3·z³
    const D s1 = L::mulAdd(q3, z2, q2);  // c4 + ... + c7·z³
    const D p = L::mulAdd(s1, z4, s0);
    return r * L::mulAdd(z, p, D(1.0));
}

// Whether d's window rounds to one float (the slow path's results).
template <class L>
[[gnu::always_inline]] inline auto windowDecides(typename L::D d) noexcept {
    using D = typename L::D;
    return L::roundToFloat(d * D(kWindowBelow)) == L::roundToFloat(d * D(kWindowAbove));
}

// The reduction: r = (-1)^k·(x - k·π), the sign of (-1)^k put on the
// argument rather than on the result (the series is odd: it gives -s for -r,
// bit for bit, since z and p are the same and only the last product changes
// sign); returns the mask of the lanes in the quick range.
template <class L>
[[gnu::always_inline]] inline auto reduceToHalfPi(typename L::D x, typename L::D& r) noexcept {
    using D = typename L::D;
    const D shifted = L::mulAdd(x, D(kInvPi), D(kRoundingShift));
    const D k = shifted - D(kRoundingShift);
    D reduced = L::negMulAdd(k, D(kPi1), x);
    reduced = L::negMulAdd(k, D(kPi2), reduced);
    reduced = L::negMulAdd(k, D(kPi3), reduced);
    r = L::withSign(reduced, L::lowBitToSign(shifted));
    return L::abs(x) <= D(kSineQuickLimit);
}

// d = the series of a reduced argument, and `rounded` its float (as a
// double) in the lanes of the returned mask, those whose d passes the test.
template <class L>
[[gnu::always_inline]] inline auto sineOfReduced(typename L::D r, typename L::D& d,
                                                 typename L::D& rounded) noexcept {
    d = sineSeries<L>(r);
    return L::clearOfHalfway(d, rounded);
}

// d = the quick sine of x (x a float in double, lane by lane); returns the
// mask of the lanes whose float(d) is the answer, `rounded` in those lanes.
template <class L>
[[gnu::always_inline]] inline auto quickSine(typename L::D x, typename L::D& d,
                                             typename L::D& rounded) noexcept {
    typename L::D r;
    const auto inRange = reduceToHalfPi<L>(x, r);
    return inRange & sineOfReduced<L>(r, d, rounded);
}
template <class L>
[[gnu::always_inline]] inline auto quickSine(typename L::D x, typename L::D& d) noexcept {
    typename L::D rounded;
    return quickSine<L>(x, d, rounded);
}

// Below 1.5 in magnitude k is 0 and the three steps of the reduction give x
// itself, exactly: quickSine's double, without the reduction's latency (the
// scalar sine's path for the arguments it mostly sees).
constexpr double kUnreducedLimit = 1.5;
static_assert(kUnreducedLimit * kInvPi * (1.0 + 0x1p-50) < 0.5, "k = round(x/π) = 0 below it");

template <class L>
[[gnu::always_inline]] inline auto quickSineUnreduced(typename L::D x, typename L::D& d) noexcept {
    d = sineSeries<L>(x);
    typename L::D rounded;
    return L::clearOfHalfway(d, rounded);
}

// One lane in plain C++: what the scalar sine runs (two roundings per mulAdd,
// as -ffp-contract=off keeps them).
struct ScalarLane {
    using D = double;
    static double mulAdd(double a, double b, double c) noexcept { return a * b + c; }
    static double negMulAdd(double a, double b, double c) noexcept { return c - a * b; }
    static double lowBitToSign(double d) noexcept {
        return bitCast<double>(bitCast<std::uint64_t>(d) << 63);
    }
    static double withSign(double d, double s) noexcept {
        return bitCast<double>(bitCast<std::uint64_t>(d) ^ bitCast<std::uint64_t>(s));
    }
    static double abs(double d) noexcept { return d < 0 ? -d : d; }
    static double roundToFloat(double d) noexcept { return static_cast<float>(d); }
    static bool clearOfHalfway(double d, double& rounded) noexcept {
        const std::uint64_t sum = bitCast<std::uint64_t>(d) + kClearanceShift;
        rounded = bitCast<double>(sum & ~kDroppedBits);
        return (sum & kDroppedBits) > 2 * kClearance;
    }
};

}  // namespace
}  // namespace vrel::math::detail
