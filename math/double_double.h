// Double-double arithmetic: a value held as the unevaluated sum hi + lo of two
// doubles, |lo| <= ulp(hi)/2, about 106 significant bits. Every step uses
// only double additions and multiplications rounded to nearest, so it gives
// the same bits on every IEEE machine; products come from Dekker's
// two-product with Veltkamp's split, not from a fused multiply-add (without
// one in the CPU, std::fma would call the C library).
#pragma once

#include <cstdint>

#include "math/bit_cast.h"

namespace vrel::math::detail {

struct DD {
    double hi;
    double lo;
};

// a + b = s + e exactly (Knuth).
[[gnu::always_inline]] inline DD twoSum(double a, double b) noexcept {
    const double s = a + b;
    const double bb = s - a;
    const double e = (a - (s - bb)) + (b - bb);
    return {s, e};
}

// a + b = s + e exactly, for |a| >= |b| or a = 0 (Dekker).
[[gnu::always_inline]] inline DD fastTwoSum(double a, double b) noexcept {
    const double s = a + b;
    return {s, b - (s - a)};
}

// a = hi + lo with 26 and 27 significant bits (Veltkamp), for |a| < 2^995.
[[gnu::always_inline]] inline DD split(double a) noexcept {
    const double c = 134217729.0 * a;  // 2^27 + 1
    const double hi = c - (c - a);
    return {hi, a - hi};
}

// a · b = p + e exactly, barring underflow (Dekker).
[[gnu::always_inline]] inline DD twoProduct(double a, double b) noexcept {
    const double p = a * b;
    const DD x = split(a), y = split(b);
    const double e = ((x.hi * y.hi - p) + x.hi * y.lo + x.lo * y.hi) + x.lo * y.lo;
    return {p, e};
}

inline DD add(DD a, DD b) noexcept {
    DD s = twoSum(a.hi, b.hi);
    const DD t = twoSum(a.lo, b.lo);
    s.lo += t.hi;
    s = fastTwoSum(s.hi, s.lo);
    s.lo += t.lo;
    return fastTwoSum(s.hi, s.lo);
}

inline DD add(DD a, double b) noexcept {
    DD s = twoSum(a.hi, b);
    s.lo += a.lo;
    return fastTwoSum(s.hi, s.lo);
}

inline DD mul(DD a, DD b) noexcept {
    DD p = twoProduct(a.hi, b.hi);
    p.lo += a.hi * b.lo + a.lo * b.hi;
    return fastTwoSum(p.hi, p.lo);
}

inline DD mul(DD a, double b) noexcept {
    DD p = twoProduct(a.hi, b);
    p.lo += a.lo * b;
    return fastTwoSum(p.hi, p.lo);
}

inline DD div(DD a, DD b) noexcept {
    const double q1 = a.hi / b.hi;
    DD r = add(a, mul(b, -q1));
    const double q2 = r.hi / b.hi;
    r = add(r, mul(b, -q2));
    const double q3 = r.hi / b.hi;
    return add(fastTwoSum(q1, q2), q3);
}

inline DD neg(DD a) noexcept { return {-a.hi, -a.lo}; }

// 2^e for -1022 <= e <= 1023, from its bits.
[[gnu::always_inline]] inline double powerOfTwo(int e) noexcept {
    return bitCast<double>(static_cast<std::uint64_t>(e + 1023) << 52);
}

// The nearest integer to |x| < 2^51, as a double (ties to even).
[[gnu::always_inline]] inline double nearestInteger(double x) noexcept {
    constexpr double kShift = 6755399441055744.0;  // 1.5 · 2^52
    return (x + kShift) - kShift;
}

}  // namespace vrel::math::detail
