// Vrel's fmod against the C library's: fmod is exact, so every correct
// implementation gives the same bits, and any difference is a fault.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>

#include "math/vrel_math.h"

namespace {

std::uint64_t bitsOf(double d) {
    std::uint64_t u;
    std::memcpy(&u, &d, sizeof u);
    return u;
}

double doubleOf(std::uint64_t u) {
    double d;
    std::memcpy(&d, &u, sizeof d);
    return d;
}

void expectSameAsLibrary(double x, double y) {
    const double want = std::fmod(x, y), got = vrel::math::remainderOf(x, y);
    if (std::isnan(want)) {
        EXPECT_TRUE(std::isnan(got)) << "fmod(" << x << ", " << y << ")";
    } else {
        EXPECT_EQ(bitsOf(got), bitsOf(want))
            << std::hexfloat << "fmod(" << x << ", " << y << ") = " << want << ", got " << got;
    }
}

TEST(Remainder, EdgeCasesAsTheLibrary) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    const double minSub = std::numeric_limits<double>::denorm_min();
    const double maxD = std::numeric_limits<double>::max();
    const double values[] = {0.0,    -0.0,   minSub, -minSub, 0x1p-1022, 0x1.fffffffffffffp-1023,
                             0.5,    1.0,    -1.0,   1.5,     9.999999,  10.0,
                             -10.0,  123.75, 1e15,   1e16,    0x1p53,    0x1p53 + 2,
                             3.4e38, 1e300,  maxD,   -maxD,   inf,       -inf,
                             nan};
    for (double x : values)
        for (double y : values) expectSameAsLibrary(x, y);
}

TEST(Remainder, RandomPatternsAsTheLibrary) {
    std::mt19937_64 rng(2026);
    for (int i = 0; i < 200000; ++i) {
        const double x = doubleOf(rng());
        // Half the divisors near x's size (long quotients' last steps), half anywhere.
        const double y = i % 2 ? doubleOf(rng()) : x / (1.0 + static_cast<double>(rng() % 4096));
        expectSameAsLibrary(x, y);
    }
    // What the display texts ask: a float's integer part by 10, its fraction by 1.
    for (int i = 0; i < 200000; ++i) {
        const double q = std::floor(std::fabs(
            static_cast<double>(doubleOf(rng() & 0x47efffffffffffffull))));  // below 2^127
        expectSameAsLibrary(q, 10.0);
        expectSameAsLibrary(doubleOf(rng() >> 2), 1.0);
    }
}

}  // namespace
