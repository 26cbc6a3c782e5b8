// fmod, exactly: x − n·y for the integer n = trunc(x / y), which is always a
// double, so the result needs no rounding and every correct fmod gives these
// bits. Vrel computes it itself because C libraries version their fmod (glibc
// 2.38 added a new one): a plug-in linked against a new libm would then not
// load on an older system.
//
// The method is long division on the significands: both are taken as
// integers with their implicit bit (subnormals normalised), and the larger
// exponent is walked down to the smaller one, taking y's significand away
// whenever it fits and doubling what is left. The remainder at y's exponent
// is normalised and scaled back; it is never larger than |y| and carries x's
// sign.
#include <cstdint>
#include <cstring>

#include "math/vrel_math.h"

namespace vrel::math {

namespace {

std::uint64_t bitsOf(double d) noexcept {
    std::uint64_t u;
    std::memcpy(&u, &d, sizeof u);
    return u;
}

double fromBits(std::uint64_t u) noexcept {
    double d;
    std::memcpy(&d, &u, sizeof d);
    return d;
}

constexpr std::uint64_t kImplicitBit = std::uint64_t{1} << 52;
constexpr std::uint64_t kFraction = kImplicitBit - 1;

// The significand as an integer with its implicit bit at bit 52, and the
// exponent that goes with it (subnormals are shifted up until the bit is
// there, their exponent going below 1).
std::uint64_t significand(std::uint64_t magnitude, int& exponent) noexcept {
    exponent = static_cast<int>(magnitude >> 52);
    if (exponent != 0) return (magnitude & kFraction) | kImplicitBit;
    exponent = 1;
    while ((magnitude & kImplicitBit) == 0) {
        magnitude <<= 1;
        --exponent;
    }
    return magnitude;
}

}  // namespace

double remainderOf(double x, double y) noexcept {
    const std::uint64_t ux = bitsOf(x), uy = bitsOf(y);
    const std::uint64_t sign = ux & (std::uint64_t{1} << 63);
    const std::uint64_t ax = ux & ~(std::uint64_t{1} << 63), ay = uy & ~(std::uint64_t{1} << 63);
    constexpr std::uint64_t kInfinityBits = std::uint64_t{0x7ff} << 52;
    // x infinite or NaN, y zero or NaN: NaN, as the hardware makes it.
    if (ax >= kInfinityBits || ay > kInfinityBits || ay == 0) return (x * y) / (x * y);
    if (ax < ay) return x;  // |x| < |y| (y = ±infinity included)
    if (ax == ay) return fromBits(sign);

    int ex, ey;
    std::uint64_t mx = significand(ax, ex);
    const std::uint64_t my = significand(ay, ey);
    for (; ex > ey; --ex) {
        if (mx >= my) mx -= my;
        if (mx == 0) return fromBits(sign);
        mx <<= 1;
    }
    if (mx >= my) mx -= my;
    if (mx == 0) return fromBits(sign);
    while ((mx & kImplicitBit) == 0) {
        mx <<= 1;
        --ex;
    }
    // Back to a double: normal when the exponent stayed above 0, else a
    // subnormal (shifted right without loss: the remainder is below |y|).
    const std::uint64_t magnitude =
        ex > 0 ? (mx & kFraction) | (static_cast<std::uint64_t>(ex) << 52) : mx >> (1 - ex);
    return fromBits(sign | magnitude);
}

}  // namespace vrel::math
