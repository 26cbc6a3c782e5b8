// Vrel's sine where the bounds of math/sine_lane.h are tightest: the quick
// sine's double within the error bound worked out there, and the float the
// same as glibc's, for arguments on both sides of each edge of the quick path.
// (The long stage checks every float; this runs in every build.)
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "math/bit_cast.h"
#include "math/sine_lane.h"
#include "math/vrel_math.h"

namespace {

namespace m = vrel::math::detail;

TEST(Sine, QuickSineWithinItsBoundAndGlibcsFloatAtTheEdges) {
#if !(defined(__GLIBC__) && defined(__x86_64__))
    GTEST_SKIP() << "the reference is glibc's sine on x86-64; this build runs another C library";
#else
    const struct {
        float w;
        const char* what;
    } cases[] = {
        {505.796417236328125f, "the float nearest a multiple of pi in range (r = 8.37e-9)"},
        {0x1p-26f, "the smallest argument the series takes"},
        {std::nextafter(0x1p-26f, 0.0f), "the largest taken as its own sine"},
        {1.49999988f, "the last float without reduction"},
        {1.57079637f, "pi/2: k = 0 or 1, |r| at its largest"},
        {4.71238899f, "3pi/2"},
        {3.14159274f, "pi"},
        {823549.625f, "the last float of the quick range"},
        {823549.6875f, "the first beyond it: Payne and Hanek"},
        {0x1p20f, "2^20"},
        {1.0e38f, "1e38"},
        {0x1.fffffep127f, "the largest float"},
    };
    for (const auto& c : cases) {
        for (const float w : {c.w, -c.w}) {
            const double reference = std::sin(static_cast<double>(w));
            EXPECT_EQ(vrel::bitCast<std::uint32_t>(vrel::math::sinToFloat(w)),
                      vrel::bitCast<std::uint32_t>(static_cast<float>(reference)))
                << "w = " << w << ", " << c.what;
            if (std::fabs(w) > m::kSineQuickLimit) continue;
            double d;
            m::quickSine<m::ScalarLane>(static_cast<double>(w), d);
            if (std::fabs(w) < m::kUnreducedLimit) {  // the scalar sine's shortcut: the same double
                double unreduced;
                m::quickSineUnreduced<m::ScalarLane>(static_cast<double>(w), unreduced);
                EXPECT_EQ(vrel::bitCast<std::uint64_t>(unreduced), vrel::bitCast<std::uint64_t>(d));
            }
            // glibc's double is within an ulp (2^-52) of the true sine.
            EXPECT_LE(std::fabs(d - reference),
                      (m::kQuickSineError + 0x1p-52) * std::fabs(reference))
                << "w = " << w << ", " << c.what;
        }
    }
#endif
}

}  // namespace
