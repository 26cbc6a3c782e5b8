// Parameters, their texts and the program name, through the loaded plug-in's
// record and dispatcher, as a host reaches them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "tests/integration/plugin_host.h"
#include "tests/parameter_cases.h"
#include "tests/test_support.h"

namespace vrel::test {
namespace {

// On a fresh instance, before any setParameter, each of the five parameters must read back and
// show its texts exactly as the shared case tables give them, and the single program must be named
// "Default".
TEST(PluginParameters, FreshEffect) {
    Instance fx;
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(bits(fx.getParameter(i)), kInitialReadBack[i]);
        EXPECT_EQ(fx.text(effGetParamName, i), kNames[i]);
        EXPECT_EQ(fx.text(effGetParamLabel, i), kLabels[i]);
        EXPECT_EQ(fx.text(effGetParamDisplay, i), kInitialDisplays[i]);
    }
    EXPECT_EQ(fx.text(effGetProgramName), "Default");
}

// Each case gets its own fresh instance, so an earlier set cannot change a later read-back. The
// expected bits are the table's readBack, which need not equal the value that was set.
TEST(PluginParameters, ReadBackToTheBit) {
    for (const auto& c : kReadBackCases) {
        Instance fx;
        fx.setParameter(c.index, c.value);
        EXPECT_EQ(bits(fx.getParameter(c.index)), c.readBack) << c.index << " " << c.value;
    }
}

// Out-of-range values are among the cases. -1.0 on parameter 1 shows the same "  -oo   " as 0.0,
// while 2.0 on parameter 4 shows "15.56302", beyond the "9.542425" it shows for 1.0.
TEST(PluginParameters, DisplaysFollowChanges) {
    const struct {
        int index;
        float value;
        const char* display;
    } cases[] = {
        {4, 0.0f, "  -oo   "},  {1, 0.0f, "  -oo   "}, {2, 1.0f, "46.06392"}, {2, 0.0f, "0.000000"},
        {4, 1.0f, "9.542425"},  {0, 0.5f, "0.125000"}, {3, 1.0f, "1.000000"}, {1, 1.0f, "-0.00000"},
        {1, -1.0f, "  -oo   "}, {0, 2.0f, "1.000000"}, {4, 2.0f, "15.56302"},
    };
    for (const auto& c : cases) {
        Instance fx;
        fx.setParameter(c.index, c.value);
        EXPECT_EQ(fx.text(effGetParamDisplay, c.index), c.display) << c.index << " " << c.value;
    }
}

// An index outside 0 to 4 leaves the host's buffer exactly as it was, and
// no text request writes past what it needs.
TEST(PluginParameters, TextRequestsStayInsideTheBuffer) {
    // One instance serves every request, so the end of the test can check that no out-of-range
    // call changed it.
    Instance fx;
    for (VstInt32 opcode : {effGetParamName, effGetParamLabel, effGetParamDisplay}) {
        // The indices cover both ends of the valid range, one past each end, a large value and the
        // most negative 32-bit index.
        for (VstInt32 index : {-1, 0, 1, 2, 3, 4, 5, 1000, std::numeric_limits<VstInt32>::min()}) {
            // The buffer is filled with '#' and the plug-in gets buffer + 8, leaving 8 guard bytes
            // before the text. Any write before the pointer or past the terminator shows up as a
            // changed '#'.
            char buffer[48];
            std::memset(buffer, '#', sizeof buffer);
            fx.dispatch(opcode, index, 0, buffer + 8);
            for (int i = 0; i < 8; ++i) ASSERT_EQ(buffer[i], '#') << opcode << " " << index;
            // An invalid index must leave all 48 bytes untouched; not even a terminator may be
            // written.
            if (index < 0 || index > 4) {
                for (char b : buffer) ASSERT_EQ(b, '#') << opcode << " " << index;
                continue;
            }
            // The display may be at most 8 characters and the name and label at most 10. Every
            // byte after the terminator must still be '#'. For example, "  -oo   " has length 8,
            // so its terminator sits at byte 16 and bytes 17 to 47 must be unchanged.
            const std::size_t length = std::strlen(buffer + 8);
            ASSERT_LE(length, opcode == effGetParamDisplay ? 8u : 10u);
            for (std::size_t i = 8 + length + 1; i < sizeof buffer; ++i)
                ASSERT_EQ(buffer[i], '#') << opcode << " " << index;
        }
        // A null buffer is ignored.
        EXPECT_EQ(fx.dispatch(opcode, 0, 0, nullptr), 0);
    }
    // Out-of-range sets must leave all five parameters at their initial bits, and an out-of-range
    // get must answer 0.
    fx.setParameter(-1, 0.5f);
    fx.setParameter(5, 0.5f);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(bits(fx.getParameter(i)), kInitialReadBack[i]);
    EXPECT_EQ(fx.getParameter(5), 0.0f);
    EXPECT_EQ(fx.getParameter(-1), 0.0f);
}

TEST(PluginProgram, NameRoundTrip) {
    Instance fx;
    std::string name31(31, 'a');
    // The 31 characters run A to Z and then A to E, so a shifted or truncated copy cannot compare
    // equal.
    for (int i = 0; i < 31; ++i) name31[i] = static_cast<char>('A' + i % 26);
    fx.dispatch(effSetProgramName, 0, 0, name31.data());
    EXPECT_EQ(fx.text(effGetProgramName), name31);

    // The longer name is 42 characters and must be cut to its first 31. Read into a '#'-filled
    // buffer, the terminator lands at byte 31 and bytes 32 to 63 stay untouched.
    std::string longer = name31 + "overflowing";
    fx.dispatch(effSetProgramName, 0, 0, longer.data());
    char buffer[64];
    std::memset(buffer, '#', sizeof buffer);
    fx.dispatch(effGetProgramName, 0, 0, buffer);
    EXPECT_EQ(std::string(buffer), name31);
    for (int i = 32; i < 64; ++i) ASSERT_EQ(buffer[i], '#');

    // A null pointer answers 0 for both opcodes and leaves the stored name as it was.
    EXPECT_EQ(fx.dispatch(effSetProgramName, 0, 0, nullptr), 0);
    EXPECT_EQ(fx.dispatch(effGetProgramName, 0, 0, nullptr), 0);
    EXPECT_EQ(fx.text(effGetProgramName), name31);
}

}  // namespace
}  // namespace vrel::test
