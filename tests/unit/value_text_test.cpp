// The value-to-text conversions: exact texts, the 8-character bound on every
// path, the virtual chaining through floatToText, and the engine's parameter
// texts as VrelEffect shows them.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "engine/display_text.h"
#include "tests/parameter_cases.h"
#include "vst2/effect_base.h"
#include "vst2/vrel_effect.h"

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr char kGuard = '#';

class TextEffect : public EffectBase {
public:
    TextEffect() : EffectBase(nullptr, 1, 1) {}
    void process(float**, float**, VstInt32) noexcept override {}
};

// A display buffer with guard bytes around its 9 bytes: returns the text and
// checks nothing beyond the 9 bytes was touched and the text is terminated.
template <typename Write>
std::string written(Write&& write) {
    char buffer[32];
    std::memset(buffer, kGuard, sizeof buffer);
    char* text = buffer + 8;
    write(text);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(buffer[i], kGuard) << "wrote before the buffer";
    for (int i = 8 + kDisplayTextSize; i < 32; ++i)
        EXPECT_EQ(buffer[i], kGuard) << "wrote past 9 bytes";
    EXPECT_NE(std::memchr(text, '\0', kDisplayTextSize), nullptr) << "no terminating zero";
    return text;
}

struct FloatCase {
    float value;
    const char* text;
};

TEST(FloatToText, Table) {
    const FloatCase cases[] = {
        {0.0f, "0.000000"},
        {-0.0f, "0.000000"},
        {1.0f, "1.000000"},
        {0.5f, "0.500000"},
        {-0.25f, "-0.25000"},
        {12.5f, "12.50000"},
        {123.456f, "123.4560"},
        {0.29f, "0.289999"},
        {3.14159265f, "3.141592"},
        {-1.0f, "-1.00000"},
        {-0.000001f, "-0.00000"},
        {1234567.0f, "1234567."},
        {-123456.0f, "-123456."},
        {9999999.0f, "9999999."},
        {99999999.0f, " Huge!  "},
        {1e9f, " Huge!  "},
        {-10000000.0f, " Huge!  "},
        // Sign, digits and point would need nine characters: every digit
        // stays and the point goes.
        {12345678.0f, "12345678"},
        {10000000.0f, "10000000"},
        {99999992.0f, "99999992"},
        {-1000000.0f, "-1000000"},
        {-9999999.0f, "-9999999"},
        // Not a number, infinities, the smallest values.
        {kNaN, "  NaN   "},
        {-kNaN, "  NaN   "},
        {kInf, " Huge!  "},
        {-kInf, " Huge!  "},
        {std::numeric_limits<float>::denorm_min(), "0.000000"},
        {-std::numeric_limits<float>::denorm_min(), "-0.00000"},
    };
    TextEffect fx;
    for (const auto& c : cases) {
        EXPECT_EQ(written([&](char* t) { fx.floatToText(c.value, t); }), c.text) << c.value;
    }
}

TEST(DbToText, Table) {
    const FloatCase cases[] = {
        {0.0f, "  -oo   "},
        {-0.0f, "  -oo   "},
        {-1.0f, "  -oo   "},
        {-kInf, "  -oo   "},
        {1.0f, "0.000000"},
        {10.0f, "20.00000"},
        {2.0f, "6.020599"},
        {0.5f, "-6.02059"},
        {0.1f, "-20.0000"},
        {0.001f, "-60.0000"},
        {kInf, " Huge!  "},
        {kNaN, "  NaN   "},
        {std::numeric_limits<float>::denorm_min(), "-897.069"},
        {std::numeric_limits<float>::max(), "770.6367"},
    };
    TextEffect fx;
    for (const auto& c : cases) {
        EXPECT_EQ(written([&](char* t) { fx.dbToText(c.value, t); }), c.text) << c.value;
    }
}

TEST(HzAndMsToText, AtTheDefaultRate) {
    const FloatCase hz[] = {{0.0f, "0.000000"},    {-0.0f, "0.000000"},    {1.0f, "44100.00"},
                            {100.0f, "441.0000"},  {44100.0f, "1.000000"}, {-100.0f, "-441.000"},
                            {0.0001f, " Huge!  "}, {kNaN, "  NaN   "}};
    const FloatCase ms[] = {{0.0f, "0.000000"},     {1.0f, "0.022675"},    {441.0f, "10.00000"},
                            {44100.0f, "1000.000"}, {-441.0f, "-10.0000"}, {kInf, " Huge!  "}};
    TextEffect fx;
    for (const auto& c : hz)
        EXPECT_EQ(written([&](char* t) { fx.hzToText(c.value, t); }), c.text) << c.value;
    for (const auto& c : ms)
        EXPECT_EQ(written([&](char* t) { fx.msToText(c.value, t); }), c.text) << c.value;
}

TEST(HzAndMsToText, FollowTheSampleRate) {
    TextEffect fx;
    fx.setSampleRate(48000.0f);
    EXPECT_EQ(written([&](char* t) { fx.hzToText(100.0f, t); }), "480.0000");
    EXPECT_EQ(written([&](char* t) { fx.msToText(480.0f, t); }), "10.00000");
    // A rate of 0: any non-zero length is out of range; zero over zero is NaN.
    fx.setSampleRate(0.0f);
    EXPECT_EQ(written([&](char* t) { fx.msToText(1.0f, t); }), " Huge!  ");
    EXPECT_EQ(written([&](char* t) { fx.msToText(0.0f, t); }), "  NaN   ");
    EXPECT_EQ(written([&](char* t) { fx.hzToText(5.0f, t); }), "0.000000");
}

TEST(LongToText, Table) {
    const struct {
        VstInt32 value;
        const char* text;
    } cases[] = {
        {0, "      0"},
        {-5, "     -5"},
        {1234567, "1234567"},
        {12345678, "12345678"},
        {99999999, "99999999"},
        {-1234567, "-1234567"},
        {-9999999, "-9999999"},
        {100000000, " Huge!  "},
        {std::numeric_limits<VstInt32>::max(), " Huge!  "},
        // Below -9999999 "%7d" needs more than 8 characters.
        {-10000000, " Huge!  "},
        {std::numeric_limits<VstInt32>::min(), " Huge!  "},
    };
    TextEffect fx;
    for (const auto& c : cases)
        EXPECT_EQ(written([&](char* t) { fx.longToText(c.value, t); }), c.text) << c.value;
}

// Every conversion writes at most 8 characters and a zero, for any value.
TEST(ValueToText, NeverMoreThanEightCharacters) {
    TextEffect fx;
    std::mt19937 rng(12345);
    for (int i = 0; i < 200000; ++i) {
        const float f = std::bit_cast<float>(static_cast<std::uint32_t>(rng()));
        const auto n = static_cast<VstInt32>(rng());
        fx.setSampleRate(i % 7 == 0 ? std::bit_cast<float>(static_cast<std::uint32_t>(rng()))
                                    : 44100.0f);
        const std::string texts[] = {
            written([&](char* t) { fx.floatToText(f, t); }),
            written([&](char* t) { fx.dbToText(f, t); }),
            written([&](char* t) { fx.hzToText(f, t); }),
            written([&](char* t) { fx.msToText(f, t); }),
            written([&](char* t) { fx.longToText(n, t); }),
        };
        for (const auto& t : texts) ASSERT_LE(t.size(), 8u) << f << " " << n;
        ASSERT_EQ(texts[0].size(), 8u) << f;
        if (::testing::Test::HasFailure()) return;
    }
}

// The float texts never show a wrong number: parsing the text gives the
// value cut toward zero to the digits shown.
TEST(ValueToText, FloatTextReadsBackAsTheValue) {
    TextEffect fx;
    std::mt19937 rng(777);
    std::uniform_real_distribution<double> exponent(-8.0, 8.0);
    for (int i = 0; i < 100000; ++i) {
        const float f =
            static_cast<float>((rng() & 1 ? -1.0 : 1.0) * std::pow(10.0, exponent(rng)));
        const std::string t = written([&](char* s) { fx.floatToText(f, s); });
        if (t == " Huge!  ") {
            ASSERT_TRUE(f > 99999999.0f || f < -9999999.0f) << f;
            continue;
        }
        const double shown = std::strtod(t.c_str(), nullptr);
        const std::size_t point = t.find('.');
        const int fraction =
            point == std::string::npos ? 0 : static_cast<int>(t.size() - point - 1);
        ASSERT_LE(std::fabs(static_cast<double>(f) - shown), std::pow(10.0, -fraction) * 1.000001)
            << f << " shown as " << t;
    }
}

// dbToText, hzToText and msToText go through the virtual floatToText.
TEST(ValueToText, ConversionsUseTheVirtualFloatToText) {
    struct Marking : TextEffect {
        void floatToText(float value, char* text) noexcept override {
            const std::string digits = std::to_string(static_cast<int>(value));
            text[0] = '<';
            std::memcpy(text + 1, digits.data(), digits.size());
            std::memcpy(text + 1 + digits.size(), ">", 2);
        }
    } fx;
    EXPECT_EQ(written([&](char* t) { fx.dbToText(10.0f, t); }), "<20>");
    EXPECT_EQ(written([&](char* t) { fx.hzToText(100.0f, t); }), "<441>");
    EXPECT_EQ(written([&](char* t) { fx.msToText(441.0f, t); }), "<10>");
    EXPECT_EQ(written([&](char* t) { fx.dbToText(0.0f, t); }), "  -oo   ");
}

TEST(ValueToText, NullTextWritesNothing) {
    TextEffect fx;
    fx.floatToText(1.0f, nullptr);
    fx.dbToText(1.0f, nullptr);
    fx.dbToText(0.0f, nullptr);
    fx.hzToText(1.0f, nullptr);
    fx.msToText(1.0f, nullptr);
    fx.longToText(1, nullptr);
    SUCCEED();
}

// The engine's text for a normalised value is what the VST 2 effect shows
// once given that value (a cut-off or the Env speed outside 0 to 1 shows as
// the end it takes, NaN leaves the display as it was), and its names and labels are the
// effect's; an index outside 0 to 4 writes nothing.
TEST(ParameterText, IsWhatTheEffectShows) {
    const float values[] = {0.0f, 0.001f, 0.25f, 0.5f, 0.973603189f, 1.0f, -1.0f, 2.0f, kNaN};
    for (int index = 0; index < vrel::kNumParams; ++index) {
        for (float v : values) {
            VrelEffect fx(nullptr), fresh(nullptr);
            fx.setParameter(index, v);
            const bool gain = index == vrel::kPreGain || index == vrel::kPostGain;
            const float taken = gain ? v : v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v;
            EXPECT_EQ(std::isnan(v)
                          ? written([&](char* t) { fresh.getParamDisplay(index, t); })
                          : written([&](char* t) { vrel::parameterText(index, taken, t); }),
                      written([&](char* t) { fx.getParamDisplay(index, t); }))
                << index << " " << v;
        }
        char name[16], label[16];
        vrel::parameterName(index, name);
        vrel::parameterLabel(index, label);
        EXPECT_STREQ(name, vrel::test::kNames[index]);
        EXPECT_STREQ(label, vrel::test::kLabels[index]);
    }
    for (int index : {-1, 5}) {
        char text[16];
        std::memset(text, kGuard, sizeof text);
        vrel::parameterText(index, 0.5f, text);
        vrel::parameterName(index, text);
        vrel::parameterLabel(index, text);
        for (char c : text) ASSERT_EQ(c, kGuard) << index;
    }
}

}  // namespace
