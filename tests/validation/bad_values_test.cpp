// Values no sensible host sends, on every parameter and in the audio: nothing
// crashes, nothing undefined happens (UBSan), displays keep to 8 characters,
// and the audio does exactly what the signal path does with such values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "tests/integration/plugin_host.h"
#include "tests/validation/reference_model.h"

namespace vrel::test {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// Each of these is set on each of the five parameters: NaN, both infinities, values below 0 and
// above 1, huge magnitudes, and negative zero.
constexpr float kBadParameterValues[] = {kNaN, kInf, -kInf, -1.0f, 2.0f, 1e30f, -1e30f, -0.0f};
// Non-finite samples, subnormals of both signs (1e-40f lies below the smallest normal float too),
// the smallest normal float, the largest finite floats, and a large finite value.
constexpr float kBadSamples[] = {kNaN,
                                 kInf,
                                 -kInf,
                                 std::numeric_limits<float>::denorm_min(),
                                 -std::numeric_limits<float>::denorm_min(),
                                 1e-40f,
                                 std::numeric_limits<float>::min(),
                                 std::numeric_limits<float>::max(),
                                 -std::numeric_limits<float>::max(),
                                 1e20f};

// A signal with the given sample dropped in at a few places.
std::vector<float> signalWith(float special, std::size_t n, std::size_t where) {
    // The clean part stays in [-0.2, 0.2): for i = 1, 7919 % 200 = 119, and 0.4 * 119 / 200 - 0.2
    // gives about 0.038.
    std::vector<float> s(n);
    for (std::size_t i = 0; i < n; ++i)
        s[i] = 0.4f * static_cast<float>((i * 7919) % 200) / 200.0f - 0.2f;
    // A position at or past n leaves the signal clean; callers pass n to get no special sample at
    // all.
    if (where < n) s[where] = special;
    return s;
}

// The display goes to buffer + 8 with '#' canaries around it: the 8 bytes in front must stay, a
// terminator must come within 9 bytes (8 characters plus zero), and everything from byte 17 on
// must stay.
void expectDisplayFits(Instance& fx, int index) {
    char buffer[48];
    std::memset(buffer, '#', sizeof buffer);
    fx.dispatch(effGetParamDisplay, index, 0, buffer + 8);
    for (int i = 0; i < 8; ++i) ASSERT_EQ(buffer[i], '#');
    const void* end = std::memchr(buffer + 8, '\0', 9);
    ASSERT_NE(end, nullptr) << "display of " << index << " has no zero within 9 bytes";
    for (std::size_t i = 8 + 9; i < sizeof buffer; ++i) ASSERT_EQ(buffer[i], '#');
}

TEST(BadValues, ParametersOutsideTheirRange) {
    constexpr int n = 2000;
    for (int index = 0; index < 5; ++index) {
        for (float value : kBadParameterValues) {
            SCOPED_TRACE(::testing::Message() << "index " << index << " value " << value);
            Instance fx;
            ReferenceVrel model;
            // The effect and the reference model get the same bad value, so any difference in the
            // audio below comes from how each handles it.
            fx.setParameter(index, value);
            model.setParameter(index, value);
            (void)fx.getParameter(index);  // any float, but no undefined behaviour
            expectDisplayFits(fx, index);

            // Both channels are clean, but the right one is reversed so the two channels differ.
            auto l = signalWith(0.0f, n, n), r = signalWith(0.0f, n, n);
            std::reverse(r.begin(), r.end());
            std::vector<float> outL(n), outR(n), mL(n), mR(n);
            fx.processReplacing(l.data(), r.data(), outL.data(), outR.data(), n);
            model.run(l.data(), r.data(), mL.data(), mR.data(), n, false);
            for (int i = 0; i < n; ++i) {
                ASSERT_TRUE(sameSample(outL[i], mL[i])) << i << ": " << outL[i] << " vs " << mL[i];
                ASSERT_TRUE(sameSample(outR[i], mR[i])) << i;
            }
        }
    }
}

TEST(BadValues, SpecialSamples) {
    constexpr int n = 1500;
    for (float special : kBadSamples) {
        // With shared set, both inputs point at the left buffer, which runs the effect's one-input
        // path.
        for (bool shared : {false, true}) {
            SCOPED_TRACE(::testing::Message()
                         << "sample " << special << (shared ? " shared" : " stereo"));
            Instance fx;
            ReferenceVrel model;
            auto l = signalWith(special, n, 100);
            auto r = signalWith(0.0f, n, n);  // the right channel stays clean
            // The model is told about the sharing so it can follow the same path as the effect.
            float* inR = shared ? l.data() : r.data();
            std::vector<float> outL(n), outR(n), mL(n), mR(n);
            fx.processReplacing(l.data(), inR, outL.data(), outR.data(), n);
            model.run(l.data(), inR, mL.data(), mR.data(), n, false, shared);
            for (int i = 0; i < n; ++i) {
                ASSERT_TRUE(sameSample(outL[i], mL[i])) << i << ": " << outL[i] << " vs " << mL[i];
                ASSERT_TRUE(sameSample(outR[i], mR[i])) << i << ": " << outR[i] << " vs " << mR[i];
            }
            // Only NaN and the infinities take this branch; the finite special samples are checked
            // against the model alone.
            if (!std::isfinite(special)) {
                // The bad sample comes out non-finite; its channel recovers
                // from the next sample on, and the other goes on normally.
                EXPECT_FALSE(std::isfinite(outL[100]));
                for (int i = 101; i < n; ++i) {
                    ASSERT_TRUE(std::isfinite(outL[i])) << i;
                }
                // When the input is shared, the right channel also receives the bad sample, so its
                // output at 100 is not checked.
                if (!shared) {
                    EXPECT_TRUE(std::isfinite(outR[100]));
                }
            }
            // The displays must still fit after the audio has passed through the extreme samples.
            for (int index = 0; index < 5; ++index) expectDisplayFits(fx, index);

            // process adds into the outputs the same way.
            Instance acc;
            ReferenceVrel accModel;
            // The outputs start at 0.25 and -0.5, so the addition done by process shows in every
            // sample; the model starts from equal copies.
            std::vector<float> aL(n, 0.25f), aR(n, -0.5f), amL = aL, amR = aR;
            acc.process(l.data(), inR, aL.data(), aR.data(), n);
            accModel.run(l.data(), inR, amL.data(), amR.data(), n, true);
            for (int i = 0; i < n; ++i) {
                ASSERT_TRUE(sameSample(aL[i], amL[i])) << i;
                ASSERT_TRUE(sameSample(aR[i], amR[i])) << i;
            }
        }
    }
}

}  // namespace
}  // namespace vrel::test
