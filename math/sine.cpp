// float(sin(double(w))) for every float w, bit for bit as glibc on x86-64
// rounds it, without the C library.
//
// The argument is reduced to r = w - q·π/2, |r| <= π/4 (plus a hair), held as
// a double-double. A plain double evaluation of sin r or cos r then gives the
// result to well within 2^-44 of its size; when every value in that window
// rounds to the same float, and so does glibc's double (which is within an ulp
// of the true sine, far inside the window), that float is the answer. When the
// window straddles a float rounding boundary - about one argument in 2^19 -
// the slow path evaluates the sine in double-double to about 2^-100, rounds
// it to double as glibc does and then to float. The exhaustive test under
// tests/exhaustive checks all 2^32 arguments against glibc: it needs no list
// of exceptions, since for no float argument does glibc's double, rounded to
// float, differ from the float of the correctly rounded double.
#include <bit>
#include <cstdint>

#include "math/double_double.h"
#include "math/two_over_pi.h"
#include "math/vrel_math.h"

namespace vrel::math {

namespace {

using detail::DD;

constexpr std::uint32_t kSignBit = 0x80000000u;
constexpr std::uint32_t kExponentBits = 0x7f800000u;
constexpr std::uint32_t kQuietBit = 0x00400000u;
// sin(±inf) in glibc is inf - inf: the x86 default NaN, sign bit set.
constexpr std::uint32_t kSineOfInfinity = 0xffc00000u;
// |w| <= this float (0.785398, just below π/4) needs no reduction.
constexpr std::uint32_t kQuarterPiBits = 0x3f490fdau;
// Below 2^20 (quadrant numbers below 2^20) Cody and Waite's three-part
// reduction is quick and accurate enough for the quick path; the slow path
// always takes Payne and Hanek's.
constexpr std::uint32_t kCodyWaiteLimitBits = 0x49800000u;

constexpr double kTwoOverPi = 0x1.45f306dc9c883p-1;
// π/2 = kPiOver2A + kPiOver2B + kPiOver2C + O(2^-123). The first two have 33
// significant bits, so k·kPiOver2A and k·kPiOver2B are exact for k < 2^20.
constexpr double kPiOver2A = 0x1.921fb544p+0;
constexpr double kPiOver2B = 0x1.0b4611a6p-34;
constexpr double kPiOver2C = 0x1.3198a2e037073p-69;
// π/2 as a double-double (error 1.5e-33).
constexpr DD kPiOver2 = {0x1.921fb54442d18p+0, 0x1.1a62633145c07p-54};

struct Reduced {
    DD r;        // w - q·π/2, |r| <= π/4 plus a hair
    unsigned q;  // the quadrant, q mod 4
};

// Cody-Waite, for π/4 < w < 2^20. The first step is exact (both terms are
// multiples of 2^-32 and |r1| < 1) and k·kPiOver2B is exact; the two roundings
// after it leave r within a few ulps, plenty for the quick path (r.lo is 0).
Reduced reduceCodyWaite(double w) noexcept {
    const double k = detail::nearestInteger(w * kTwoOverPi);
    const double r1 = w - k * kPiOver2A;
    const double r = (r1 - k * kPiOver2B) - k * kPiOver2C;
    return {{r, 0.0}, static_cast<unsigned>(static_cast<std::int32_t>(k)) & 3u};
}

// Bits [pos, pos + 63] of the little-endian integer held in 32-bit limbs;
// bits below 0 or beyond the limbs read as zero.
std::uint64_t bitsAt(const std::uint32_t* limbs, int count, int pos) noexcept {
    std::uint64_t out = 0;
    // Assemble from the (up to) three limbs that overlap the window.
    for (int i = 0; i < count; ++i) {
        const int lowBit = 32 * i - pos;  // where limb i's bit 0 lands in the window
        if (lowBit <= -32 || lowBit >= 64) continue;
        const std::uint64_t limb = limbs[i];
        out |= lowBit >= 0 ? limb << lowBit : limb >> -lowBit;
    }
    return out;
}

// Payne and Hanek's reduction, exact for every finite float w > π/4: w = m·2^e
// with a 24-bit integer m, multiplied by 192 bits of 2/π starting where the
// product's bits stop counting whole turns. The fraction keeps at least 190
// bits, far more than the ~60 that cancel for the float closest to a multiple
// of π/2.
Reduced reducePayneHanek(std::uint32_t bits) noexcept {
    const int e = static_cast<int>(bits >> 23) - 150;
    const std::uint32_t m = (bits & 0x007fffffu) | 0x00800000u;
    // Bit i of 2/π (weight 2^-i, i >= 1) adds m·2^(e - i): a multiple of 4, a
    // whole number of turns, for i <= e - 2. Start at s.
    const int s = e - 1 > 1 ? e - 1 : 1;
    std::uint64_t t[3];
    for (int j = 0; j < 3; ++j) {
        const int offset = s - 1 + 64 * j;
        const int word = offset / 64, shift = offset % 64;
        t[j] = detail::kTwoOverPi[word] << shift;
        if (shift) t[j] |= detail::kTwoOverPi[word + 1] >> (64 - shift);
    }
    // m · T in 32-bit limbs, little-endian.
    const std::uint32_t tl[6] = {
        static_cast<std::uint32_t>(t[2]), static_cast<std::uint32_t>(t[2] >> 32),
        static_cast<std::uint32_t>(t[1]), static_cast<std::uint32_t>(t[1] >> 32),
        static_cast<std::uint32_t>(t[0]), static_cast<std::uint32_t>(t[0] >> 32)};
    std::uint32_t p[7];
    std::uint64_t carry = 0;
    for (int i = 0; i < 6; ++i) {
        carry += static_cast<std::uint64_t>(tl[i]) * m;
        p[i] = static_cast<std::uint32_t>(carry);
        carry >>= 32;
    }
    p[6] = static_cast<std::uint32_t>(carry);
    // w·2/π = m·T·2^(e - s - 191): the binary point is at bit `point`.
    const int point = s + 191 - e;
    unsigned q = static_cast<unsigned>(bitsAt(p, 7, point)) & 3u;
    // The 192 fraction bits below the point, high word first.
    std::uint64_t f[3] = {bitsAt(p, 7, point - 64), bitsAt(p, 7, point - 128),
                          bitsAt(p, 7, point - 192)};
    bool negative = false;
    if (f[0] >> 63) {  // fraction >= 1/2: round to the next quadrant, r < 0
        ++q;
        negative = true;
        // f = 2^192 - f
        f[2] = ~f[2] + 1;
        f[1] = ~f[1] + (f[2] == 0 ? 1 : 0);
        f[0] = ~f[0] + (f[2] == 0 && f[1] == 0 ? 1 : 0);
    }
    // Normalise: the fraction is never zero (π is irrational).
    int lz = 0;
    while (lz < 128 && !((lz < 64 ? f[0] << lz : f[1] << (lz - 64)) >> 63)) ++lz;
    std::uint64_t n0, n1;  // the first 128 bits from the leading one
    if (lz == 0) {
        n0 = f[0], n1 = f[1];
    } else if (lz < 64) {
        n0 = (f[0] << lz) | (f[1] >> (64 - lz));
        n1 = (f[1] << lz) | (f[2] >> (64 - lz));
    } else if (lz == 64) {
        n0 = f[1], n1 = f[2];
    } else {
        n0 = (f[1] << (lz - 64)) | (f[2] >> (128 - lz));
        n1 = f[2] << (lz - 64);
    }
    // fraction = n · 2^(-128 - lz): the top 53 and next 53 bits, exact doubles.
    const auto a = static_cast<double>(n0 >> 11);
    const auto b = static_cast<double>(((n0 & 0x7ffu) << 42) | (n1 >> 22));
    const DD fraction = {a * detail::powerOfTwo(-53 - lz), b * detail::powerOfTwo(-106 - lz)};
    DD r = detail::mul(fraction, kPiOver2);
    if (negative) r = detail::neg(r);
    return {r, q & 3u};
}

Reduced reduce(std::uint32_t magnitudeBits, double magnitude) noexcept {
    if (magnitudeBits <= kQuarterPiBits) return {{magnitude, 0.0}, 0};
    if (magnitudeBits < kCodyWaiteLimitBits) return reduceCodyWaite(magnitude);
    return reducePayneHanek(magnitudeBits);
}

// Taylor coefficients 1/n! (rounded to double) for the quick path. For
// |r| <= 0.7854 the first omitted terms, r^19/19! and r^20/20!, are below
// 2^-62 of the result.
constexpr double kS3 = -1.0 / 6.0, kS5 = 1.0 / 120.0, kS7 = -1.0 / 5040.0, kS9 = 1.0 / 362880.0,
                 kS11 = -1.0 / 39916800.0, kS13 = 1.0 / 6227020800.0, kS15 = -1.0 / 1307674368000.0,
                 kS17 = 1.0 / 355687428096000.0;
constexpr double kC2 = -0.5, kC4 = 1.0 / 24.0, kC6 = -1.0 / 720.0, kC8 = 1.0 / 40320.0,
                 kC10 = -1.0 / 3628800.0, kC12 = 1.0 / 479001600.0, kC14 = -1.0 / 87178291200.0,
                 kC16 = 1.0 / 20922789888000.0, kC18 = -1.0 / 6402373705728000.0;

// sin(hi + lo) or cos(hi + lo) to within a few ulps.
inline double quickSine(DD r) noexcept {
    const double z = r.hi * r.hi;
    const double p =
        z *
        (kS3 + z * (kS5 + z * (kS7 + z * (kS9 + z * (kS11 + z * (kS13 + z * (kS15 + z * kS17)))))));
    return r.hi + (r.hi * p + r.lo * (1.0 - 0.5 * z));
}

inline double quickCosine(DD r) noexcept {
    const double z = r.hi * r.hi;
    const double p =
        z * (kC2 +
             z * (kC4 +
                  z * (kC6 +
                       z * (kC8 + z * (kC10 + z * (kC12 + z * (kC14 + z * (kC16 + z * kC18))))))));
    return 1.0 + (p - r.hi * r.lo);
}

// sin r and cos r in double-double, summing the Taylor series until the terms
// no longer count (about 2^-106 of the sum).
DD exactSine(DD r) noexcept {
    const DD r2 = detail::mul(r, r);
    DD sum = r, term = r;
    for (int k = 2; k < 60; k += 2) {
        term = detail::mul(term, r2);
        term = detail::div(term, DD{-static_cast<double>(k * (k + 1)), 0.0});
        sum = detail::add(sum, term);
        const double t = term.hi < 0 ? -term.hi : term.hi, s = sum.hi < 0 ? -sum.hi : sum.hi;
        if (t < s * 0x1p-112) break;
    }
    return sum;
}

DD exactCosine(DD r) noexcept {
    const DD r2 = detail::mul(r, r);
    DD sum = {1.0, 0.0}, term = {1.0, 0.0};
    for (int k = 1; k < 60; k += 2) {
        term = detail::mul(term, r2);
        term = detail::div(term, DD{-static_cast<double>(k * (k + 1)), 0.0});
        sum = detail::add(sum, term);
        const double t = term.hi < 0 ? -term.hi : term.hi;
        if (t < 0x1p-113) break;
    }
    return sum;
}

// The slow path always reduces with Payne-Hanek, the more accurate of the two.
[[gnu::noinline]] float slowSine(std::uint32_t magnitudeBits, double magnitude,
                                 bool negative) noexcept {
    const Reduced red = magnitudeBits <= kQuarterPiBits ? Reduced{{magnitude, 0.0}, 0}
                                                        : reducePayneHanek(magnitudeBits);
    const DD v = (red.q & 1u) ? exactCosine(red.r) : exactSine(red.r);
    double d = v.hi + v.lo;  // rounded to double, as glibc's result is
    if (((red.q >> 1) & 1u) != static_cast<unsigned>(negative)) d = -d;
    return static_cast<float>(d);
}

}  // namespace

float sinToFloat(float w) noexcept {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(w);
    const std::uint32_t magnitudeBits = bits & ~kSignBit;
    if ((magnitudeBits & kExponentBits) == kExponentBits) {
        // NaN: glibc returns it (quietened); infinity: its own NaN.
        if (magnitudeBits != kExponentBits) return std::bit_cast<float>(bits | kQuietBit);
        return std::bit_cast<float>(kSineOfInfinity);
    }
    const bool negative = (bits & kSignBit) != 0;
    const double magnitude = std::bit_cast<float>(magnitudeBits);
    const Reduced red = reduce(magnitudeBits, magnitude);
    double y = (red.q & 1u) ? quickCosine(red.r) : quickSine(red.r);
    if (((red.q >> 1) & 1u) != static_cast<unsigned>(negative)) y = -y;
    // Accept when the whole window rounds to one float.
    const double margin = (y < 0 ? -y : y) * 0x1p-44;
    const float low = static_cast<float>(y - margin), high = static_cast<float>(y + margin);
    if (std::bit_cast<std::uint32_t>(low) == std::bit_cast<std::uint32_t>(high))
        return static_cast<float>(y);
    return slowSine(magnitudeBits, magnitude, negative);
}

}  // namespace vrel::math
