// The engine's parameter mapping: the coefficient stored for a normalised
// value, to the bit; and VrelEffect's program name.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>

#include "engine/engine.h"
#include "tests/parameter_cases.h"
#include "tests/test_support.h"
#include "vst2/vrel_effect.h"

namespace {

using vrel::test::bits;

float coefficient(const vrel::Engine& fx, int index) {
    const auto k = fx.coefficients();
    const float all[] = {k.preCutoff, k.envDecay, k.preGain, k.postCutoff, k.postGain};
    EXPECT_EQ(bits(fx.coefficient(index)), bits(all[index]));
    return all[index];
}

// The parameter table's defaults are what a fresh engine reads back, to the
// bit, and the README's table of the LV2 controls says the same symbols,
// names, units and defaults.
TEST(ParameterTable, DefaultsAreWhatAFreshEngineReadsBack) {
    const vrel::Engine fresh;
    for (int i = 0; i < vrel::kNumParams; ++i) {
        const auto& p = vrel::kParams[i];
        EXPECT_EQ(bits(p.defaultValue), bits(fresh.getParameter(i))) << p.symbol;
        EXPECT_EQ(bits(p.defaultValue), bits(vrel::normalisedFor(i, vrel::kInitialCoefficients[i])))
            << p.symbol;
        EXPECT_EQ(p.minimum, 0.0f);
        EXPECT_EQ(p.maximum, 1.0f);
    }
}

TEST(ParameterTable, ReadmeTableFollowsIt) {
    std::ifstream readme(VREL_README);
    if (!readme) GTEST_SKIP() << "the README is not readable from here: " << VREL_README;
    std::string text((std::istreambuf_iterator<char>(readme)), std::istreambuf_iterator<char>());
    for (const auto& p : vrel::kParams) {
        char row[160];
        std::snprintf(row, sizeof row, "| %s (`%s`) | %s | ", p.name, p.units.symbol,
                      p.units.unitText);
        EXPECT_NE(text.find(row), std::string::npos) << "README lacks the row " << row;
        std::snprintf(row, sizeof row, "(`%s`, default %.9g) |", p.symbol,
                      static_cast<double>(p.defaultValue));
        EXPECT_NE(text.find(row), std::string::npos) << "README lacks the row " << row;
    }
}

TEST(VrelParameters, StoresTheMappedCoefficient) {
    for (const auto& c : vrel::test::kReadBackCases) {
        vrel::Engine fx;
        fx.setParameter(c.index, c.value);
        EXPECT_EQ(bits(coefficient(fx, c.index)), c.stored) << c.index << " " << c.value;
        EXPECT_EQ(bits(fx.getParameter(c.index)), c.readBack) << c.index << " " << c.value;
        const vrel::Engine fresh;
        for (int other = 0; other < 5; ++other) {
            if (other == c.index) continue;
            EXPECT_EQ(coefficient(fx, other), coefficient(fresh, other));
        }
    }
}

TEST(VrelParameters, OutOfRangeValuesGoThroughTheFormulas) {
    vrel::Engine fx;
    fx.setParameter(1, -0.5f);  // a negative base to a fractional power
    EXPECT_TRUE(std::isnan(coefficient(fx, 1)));
    fx.setParameter(0, -0.5f);  // stores -0.125; the cube root of a negative is NaN
    EXPECT_EQ(coefficient(fx, 0), -0.125f);
    EXPECT_TRUE(std::isnan(fx.getParameter(0)));
    fx.setParameter(2, std::numeric_limits<float>::quiet_NaN());
    EXPECT_TRUE(std::isnan(coefficient(fx, 2)));
}

TEST(VrelParameters, IndicesOutsideTheTableChangeNothing) {
    for (int index :
         {5, -1, 6, 1000, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()}) {
        vrel::Engine fx;
        fx.setParameter(index, 0.123f);
        const vrel::Engine fresh;
        for (int i = 0; i < 5; ++i) EXPECT_EQ(coefficient(fx, i), coefficient(fresh, i));
        EXPECT_EQ(fx.getParameter(index), 0.0f);
    }
}

TEST(VrelProgramName, KeepsAtMost31Characters) {
    VrelEffect fx(nullptr);
    char name[64];
    std::memset(name, '#', sizeof name);
    std::memset(name, 'x', 40);
    name[40] = '\0';
    fx.setProgramName(name);
    char out[64];
    std::memset(out, '#', sizeof out);
    fx.getProgramName(out);
    EXPECT_EQ(std::string(out), std::string(31, 'x'));
    for (int i = 32; i < 64; ++i) EXPECT_EQ(out[i], '#') << "wrote past 32 bytes";
    fx.setProgramName(nullptr);
    fx.getProgramName(nullptr);
    fx.getProgramName(out);
    EXPECT_EQ(std::string(out), std::string(31, 'x'));
}

}  // namespace
