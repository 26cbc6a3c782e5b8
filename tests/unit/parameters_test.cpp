// The engine's parameter mapping: the coefficient stored for a normalised
// value, to the bit; and VrelEffect's program name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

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

// A faulty host or automation lane: NaN changes nothing, a cut-off or the
// Env speed outside 0 to 1 takes the nearer end, a drive or a gain keeps any
// value with a finite coefficient (an infinity takes the nearer end). And
// whatever is set, a finite input gives finite output within the effect's
// own bound: |out| <= |gain| times the input's peak (0.5 here), since the
// filters average and the sine stays within 1. Every bad (parameter, value)
// pair is listed.
TEST(VrelParameters, AnyValueGivesFiniteBoundedOutput) {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    constexpr float kValues[] = {
        -1e-30f, -1.0f, 1.01f, 1.5f, 2.0f, 10.0f, std::numeric_limits<float>::quiet_NaN(),
        kInf,    -kInf};
    constexpr int kFrames = 88200;  // 2 s at 44.1 kHz
    std::vector<float> in(kFrames);
    vrel::test::Lcg random{5};
    for (float& x : in) x = 0.5f * vrel::test::signedUnit(random.next());  // peak 0.5
    std::vector<float> outL(kFrames), outR(kFrames);
    std::string bad;
    for (int index = 0; index < vrel::kNumParams; ++index) {
        for (float value : kValues) {
            vrel::Engine fx;
            const float before = fx.getParameter(index);
            fx.setParameter(index, value);
            const float back = fx.getParameter(index);
            const bool gain = index == vrel::kPreGain || index == vrel::kPostGain;
            const float end = value < 0.0f ? 0.0f : 1.0f;
            if (std::isnan(value))
                EXPECT_EQ(bits(back), bits(before)) << vrel::test::kNames[index];
            else if (!gain || std::isinf(value))
                EXPECT_EQ(bits(back), bits(end)) << vrel::test::kNames[index] << " " << value;
            else
                EXPECT_EQ(bits(back),
                          bits(vrel::normalisedFor(index, vrel::coefficientFor(index, value))))
                    << vrel::test::kNames[index] << " " << value;
            const float bound = 0.5f * std::fabs(fx.coefficient(vrel::kPostGain)) * (1.0f + 1e-6f);
            float peak = 0.0f;
            for (int at = 0; at < kFrames; at += 512) {
                const int n = std::min(512, kFrames - at);
                fx.processStereo(in.data() + at, in.data() + at, outL.data(), outR.data(), n,
                                 vrel::dsp::Output::Replace);
                for (int i = 0; i < n; ++i)
                    peak = std::max({peak, std::isfinite(outL[i]) ? std::fabs(outL[i]) : kInf,
                                     std::isfinite(outR[i]) ? std::fabs(outR[i]) : kInf});
            }
            if (!std::isfinite(peak) || !(peak <= bound))
                bad += std::string(vrel::test::kNames[index]) + " " + std::to_string(value) +
                       ": peak " + std::to_string(peak) + "\n";
        }
    }
    EXPECT_EQ(bad, "") << "the pairs above give non-finite or unbounded output";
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
