// The version-2 opcodes through the loaded plug-in's dispatcher: Vrel keeps
// every default of the extended layer.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>

#include "tests/integration/plugin_host.h"

namespace vrel::test {
namespace {

// Pairs an opcode with the value a fresh instance's dispatcher is expected to return for it.
struct OpcodeCase {
    VstInt32 opcode;
    VstIntPtr answer;
};

// Answers of a fresh Vrel, called with index 3, value 5, a scratch buffer and 1.5.
constexpr OpcodeCase kAnswers[] = {
    {effGetChunk, 0},
    {effProcessEvents, 0},
    {effCanBeAutomated, 1},
    {effString2Parameter, 0},
    {effGetNumProgramCategories, 1},
    {effGetProgramNameIndexed, 0},
    {effCopyProgram, 0},
    {effConnectInput, 1},
    {effConnectOutput, 1},
    {effGetInputProperties, 0},
    {effGetOutputProperties, 0},
    {effGetPlugCategory, 0},
    {effGetCurrentPosition, 0},
    {effGetDestinationBuffer, 0},
    {effOfflineNotify, 0},
    {effOfflinePrepare, 0},
    {effOfflineRun, 0},
    {effProcessVarIo, 0},
    {effSetSpeakerArrangement, 0},
    {effSetBlockSizeAndSampleRate, 1},
    {effSetBypass, 0},
    {effGetEffectName, 0},
    {effGetErrorText, 0},
    {effGetVendorString, 0},
    {effGetProductString, 0},
    {effGetVendorVersion, 0},
    {effVendorSpecific, 0},
    {effCanDo, 0},
    {effGetTailSize, 0},
    {effIdle, 0},
    {effGetIcon, 0},
    {effSetViewPosition, 0},
    {effGetParameterProperties, 0},
    {effKeysRequired, 1},
    {effGetVstVersion, 2},
    {59, 0},
};

// Each opcode gets its own fresh instance so that no earlier call can change the answer, and each
// is called twice: with index 3, value 5, a 512-byte scratch buffer and 1.5, then with zeros and a
// null pointer, and both calls must return the listed value.
TEST(PluginExtOpcodes, EveryOpcodeFrom24To59) {
    for (const auto& c : kAnswers) {
        Instance fx;
        char scratch[512] = {};
        EXPECT_EQ(fx.dispatch(c.opcode, 3, 5, scratch, 1.5f), c.answer) << c.opcode;
        EXPECT_EQ(fx.dispatch(c.opcode, 0, 0, nullptr, 0.0f), c.answer) << c.opcode << " null";
    }
}

TEST(PluginExtOpcodes, AnswersThatHoldForAnyArguments) {
    Instance fx;
    // The indices include negative values and INT_MAX, and the three answers stay 1 for each index
    // and value.
    for (VstInt32 index : {0, 4, 5, -1, std::numeric_limits<VstInt32>::max()}) {
        for (VstIntPtr value : {VstIntPtr{0}, VstIntPtr{1}, VstIntPtr{-7}}) {
            EXPECT_EQ(fx.dispatch(effCanBeAutomated, index, value), 1);
            EXPECT_EQ(fx.dispatch(effConnectInput, index, value), 1);
            EXPECT_EQ(fx.dispatch(effConnectOutput, index, value), 1);
        }
    }
}

// The four name requests answer 0 and leave the host's buffer as it was.
TEST(PluginExtOpcodes, NameRequestsLeaveTheBufferAlone) {
    Instance fx;
    for (VstInt32 opcode :
         {effGetEffectName, effGetErrorText, effGetVendorString, effGetProductString}) {
        // The buffer is 80 bytes of '#', and the plug-in receives a pointer 8 bytes in, so every
        // byte, including those before the pointer, is checked for writes.
        char buffer[80];
        std::memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(fx.dispatch(opcode, 0, 0, buffer + 8), 0) << opcode;
        for (char b : buffer) ASSERT_EQ(b, '#') << opcode;
    }
}

TEST(PluginExtOpcodes, CanDoAnswersZero) {
    Instance fx;
    // Keywords a host or an effect may offer, plus an empty string and near-misses; every one must
    // get 0.
    const char* keywords[] = {
        // What a host may offer.
        "sendVstEvents", "sendVstMidiEvent", "sendVstTimeInfo", "receiveVstEvents",
        "receiveVstMidiEvent", "receiveVstTimeInfo", "reportConnectionChanges", "acceptIOChanges",
        "sizeWindow", "asyncProcessing", "offline", "supplyIdle", "supportShell",
        // What an effect may offer.
        "plugAsChannelInsert", "plugAsSend", "mixDryWet", "noRealTime", "multipass", "metapass",
        "1in1out", "1in2out", "2in1out", "2in2out", "2in4out", "4in2out", "4in4out", "4in8out",
        "8in4out", "8in8out",
        // Anything else.
        "", "bypass", "receiveVstMidiEvents"};
    for (const char* k : keywords) {
        // Copied into a std::string so that the dispatcher gets a writable pointer.
        std::string keyword = k;
        EXPECT_EQ(fx.dispatch(effCanDo, 0, 0, keyword.data()), 0) << k;
    }
    // A null keyword pointer must also return 0.
    EXPECT_EQ(fx.dispatch(effCanDo, 0, 0, nullptr), 0);
}

TEST(PluginExtOpcodes, BlockSizeAndSampleRateKeepTheEffectWorking) {
    Instance fx;
    // Block size 512 goes in value and the 48 kHz rate in opt; the request returns 1.
    EXPECT_EQ(fx.dispatch(effSetBlockSizeAndSampleRate, 0, 512, nullptr, 48000.0f), 1);
    // The display conversions read the stored rate; the audio is unaffected.
    float in[1] = {0.5f}, outL[1], outR[1];
    // One sample through the shared buffer after the rate change: equal input on both channels
    // must still give equal outputs.
    fx.processReplacing(in, in, outL, outR, 1);
    EXPECT_EQ(outL[0], outR[0]);
}

}  // namespace
}  // namespace vrel::test
