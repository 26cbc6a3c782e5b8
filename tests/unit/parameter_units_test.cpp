// The parameters in their units: the exact floats of the table, values that
// come back through the engine's coefficients at every sample rate, and the
// clamping of any float.
#include "engine/parameter_units.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "math/vrel_math.h"
#include "tests/test_support.h"

namespace {

using namespace vrel;
using vrel::test::bits;

TEST(ParameterUnits, TableFloatsAreTheValuesTheyStandFor) {
    const double decay = kInitialEnvDecay;
    EXPECT_EQ(bits(kInitialEnvFall), bits(static_cast<float>(-20.0 * std::log10(decay) * 44100.0)));
    EXPECT_EQ(bits(kMaxDriveDecibels), bits(math::decibelsToFloat(201.0f)));
    EXPECT_EQ(bits(kInitialDriveDecibels), bits(math::decibelsToFloat(kInitialPreGain)));
    EXPECT_EQ(bits(kMaxOutputDecibels), bits(math::decibelsToFloat(3.0f)));
    for (const ParamInfo& p : kParams) {
        const UnitInfo& c = p.units;
        SCOPED_TRACE(c.symbol);
        EXPECT_LT(c.minimum, c.maximum);
        EXPECT_GE(c.initial, c.minimum);
        EXPECT_LE(c.initial, c.maximum);
        if (c.logarithmic) {
            EXPECT_GT(c.minimum, 0.0f) << "a logarithmic range starts above 0";
        }
    }
}

// A value converted to a normalised value and read back through the engine's
// coefficient at the same rate. The envelope's decay is a float near 1, so
// its resolution in dB/s grows with the rate (about 0.023 dB/s at 44.1 kHz).
TEST(ParameterUnits, ValuesComeBackAtEveryRate) {
    const struct {
        int index;
        float value;
    } cases[] = {
        {kPreCutoff, 5.0f},      {kPreCutoff, 110.0f}, {kPreCutoff, 940.0f}, {kPreCutoff, 3900.0f},
        {kPostCutoff, 10000.0f}, {kEnvSpeed, 1.0f},    {kEnvSpeed, 26.0f},   {kEnvSpeed, 660.0f},
        {kEnvSpeed, 20000.0f},   {kPreGain, 0.5f},     {kPreGain, 14.0f},    {kPreGain, 40.0f},
        {kPostGain, -59.0f},     {kPostGain, -3.5f},   {kPostGain, 6.0f},
    };
    for (const double rate : {22050.0, 44100.0, 48000.0, 96000.0, 192000.0}) {
        for (const auto& c : cases) {
            if (c.index == kPostCutoff || c.index == kPreCutoff)
                if (c.value >= rate / 2) continue;
            const float v = normalisedFromUnit(c.index, c.value, rate);
            const double back = unitFromNormalised(c.index, v, rate);
            const double tolerance = c.index == kEnvSpeed ? 1e-4 * c.value + 6e-7 * rate
                                     : kParams[c.index].units.unit == Unit::Decibels
                                         ? 1e-4
                                         : 1e-5 * c.value;
            EXPECT_NEAR(back, c.value, tolerance)
                << kParams[c.index].units.symbol << " at " << rate << " Hz";
        }
    }
}

TEST(ParameterUnits, AnyFloatIsClampedAndTheSpecialEndsHold) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    for (int i = 0; i < kNumParams; ++i) {
        const UnitInfo& c = kParams[i].units;
        SCOPED_TRACE(c.symbol);
        EXPECT_EQ(clampToRange(i, nan), c.initial);
        EXPECT_EQ(clampToRange(i, -nan), c.initial);
        EXPECT_EQ(clampToRange(i, -inf), c.minimum);
        EXPECT_EQ(clampToRange(i, inf), c.maximum);
        EXPECT_EQ(clampToRange(i, -1e30f), c.minimum);
        EXPECT_EQ(clampToRange(i, 3e38f), c.maximum);
        for (const float bad : {nan, -inf, inf, -1.4e-45f, 1.4e-45f, -1.0f, 1e30f}) {
            const float v = normalisedFromUnit(i, bad, 44100.0);
            EXPECT_TRUE(v >= 0.0f && v <= 1.0f) << bad << " gives " << v;
        }
    }
    // The ends without a finite value.
    EXPECT_EQ(normalisedFromUnit(kPreCutoff, kOpenCutoff, 44100.0), 1.0f);
    EXPECT_EQ(normalisedFromUnit(kPostCutoff, inf, 96000.0), 1.0f);
    EXPECT_EQ(normalisedFromUnit(kEnvSpeed, 100000.0f, 48000.0), 0.0f);
    EXPECT_EQ(normalisedFromUnit(kPostGain, -60.0f, 48000.0), 0.0f);
    EXPECT_EQ(normalisedFromUnit(kPostGain, -inf, 48000.0), 0.0f);
    EXPECT_EQ(normalisedFromUnit(kPreGain, 0.0f, 48000.0), 0.0f);
    EXPECT_EQ(normalisedFromUnit(kPreGain, kMaxDriveDecibels, 48000.0), 1.0f);
    EXPECT_EQ(normalisedFromUnit(kPostGain, kMaxOutputDecibels, 48000.0), 1.0f);
    // Above half the sample rate (and below open): the −3 dB point at half the rate.
    EXPECT_EQ(normalisedFromUnit(kPreCutoff, 19000.0f, 32000.0),
              normalisedFromUnit(kPreCutoff, 16000.0f, 32000.0));
    EXPECT_EQ(unitText(kPreCutoff, normalisedFromUnit(kPreCutoff, 16000.0f, 32000.0), 32000.0),
              "-3 dB at 16000 Hz");
    // Slower than the envelope falls at its slowest: its slowest.
    EXPECT_EQ(normalisedFromUnit(kEnvSpeed, 0.05f, 96000.0), 1.0f);
}

TEST(ParameterUnits, TextsReadInTheUnits) {
    EXPECT_EQ(unitText(kPreCutoff, 1.0f, 44100.0), "open");
    EXPECT_EQ(unitText(kEnvSpeed, 0.0f, 44100.0), "instant");
    EXPECT_EQ(unitText(kPostGain, 0.0f, 44100.0), "silence");
    EXPECT_EQ(unitText(kPreCutoff, normalisedFromUnit(kPreCutoff, 940.0f, 48000.0), 48000.0),
              "940 Hz");
    EXPECT_EQ(unitText(kEnvSpeed, normalisedFromUnit(kEnvSpeed, 26.0f, 44100.0), 44100.0),
              "26 dB/s");
    EXPECT_EQ(unitText(kPreGain, normalisedFromUnit(kPreGain, 14.0f, 44100.0), 44100.0), "14 dB");
    // The initial cut-off keeps the whole band within 3 dB without being open.
    EXPECT_EQ(unitText(kPreCutoff, normalisedFor(kPreCutoff, kInitialCutoff), 44100.0),
              "-0.017 dB at 22050 Hz");
}

}  // namespace
