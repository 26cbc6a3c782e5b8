// Random calls into the dispatcher, as a careless or hostile host makes them:
// no crash, no sanitizer report, no write past the first 32 bytes of a text
// buffer, and the answers the interface fixes are still as fixed afterwards.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <limits>
#include <random>
#include <string>

#include "tests/integration/plugin_host.h"

namespace vrel::test {
namespace {

constexpr int kCalls = 300000;
// The area handed out is kGuard + kBuffer + kGuard = 640 bytes; ptr points 64 bytes in, at the
// 512-byte buffer, so a write before it or well past it lands in guard bytes that are compared
// afterwards.
constexpr std::size_t kBuffer = 512;
constexpr std::size_t kGuard = 64;
constexpr std::size_t kWritable = 32;  // the most any text request may write

// Answers a version query with 2400 and every other request with 0, so nothing the plug-in asks of
// the host changes what a run does.
VstIntPtr VREL_CALLBACK quietHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
    return opcode == audioMasterVersion ? 2400 : 0;
}

// Picks the lowest and the highest VstInt32 one time in five each, a small value one time in five,
// and otherwise the low 32 bits of a random 64-bit draw.
VstInt32 randomIndex(std::mt19937_64& rng) {
    switch (rng() % 5) {
        case 0: return std::numeric_limits<VstInt32>::min();
        case 1: return std::numeric_limits<VstInt32>::max();
        // rng() % 8 is 0 to 7, so this gives -1 to 6: the five parameter indices 0 to 4 and the
        // values just outside them.
        case 2: return static_cast<VstInt32>(rng() % 8) - 1;
        default: return static_cast<VstInt32>(rng());
    }
}

VstIntPtr randomValue(std::mt19937_64& rng) {
    switch (rng() % 5) {
        case 0: return std::numeric_limits<VstIntPtr>::min();
        case 1: return std::numeric_limits<VstIntPtr>::max();
        case 2: return static_cast<VstIntPtr>(rng() % 5) - 2;
        default: return static_cast<VstIntPtr>(rng());
    }
}

// One draw in three takes a special value; the rest reinterpret 32 random bits, which also reaches
// NaNs with payloads, subnormals and infinities.
float randomFloat(std::mt19937_64& rng) {
    static constexpr float kSpecial[] = {0.0f,
                                         -0.0f,
                                         1.0f,
                                         44100.0f,
                                         std::numeric_limits<float>::infinity(),
                                         -std::numeric_limits<float>::infinity(),
                                         std::numeric_limits<float>::quiet_NaN(),
                                         std::numeric_limits<float>::denorm_min(),
                                         std::numeric_limits<float>::max()};
    if (rng() % 3 == 0) return kSpecial[rng() % std::size(kSpecial)];
    return std::bit_cast<float>(static_cast<std::uint32_t>(rng()));
}

// The answers and record fields no call may change.
void expectFixedAnswers(AEffect* e, const AEffect& original) {
    auto d = [e](VstInt32 op, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr) {
        return e->dispatcher(e, op, index, value, ptr, 0.0f);
    };
    EXPECT_EQ(d(effIdentify), 0x4E764566);
    EXPECT_EQ(d(effGetVstVersion), 2);
    EXPECT_EQ(d(effCanBeAutomated, 3), 1);
    EXPECT_EQ(d(effGetNumProgramCategories), 1);
    EXPECT_EQ(d(effKeysRequired), 1);
    EXPECT_EQ(d(effConnectInput, 1, 1), 1);
    EXPECT_EQ(d(effGetPlugCategory), 0);
    std::string keyword = "2in2out";
    // The keyword sits in a writable string because the dispatcher's pointer argument is a
    // non-const void*, which a string literal cannot become.
    EXPECT_EQ(d(effCanDo, 0, 0, keyword.data()), 0);
    const char* names[] = {"PreCutOff", "Env speed", "PreGain", "PostCutOff", "PostGain"};
    for (int i = 0; i < 5; ++i) {
        char text[32] = {};
        d(effGetParamName, i, 0, text);
        EXPECT_STREQ(text, names[i]);
    }
    // The record: everything but `user` (the host's) exactly as it was.
    EXPECT_EQ(e->magic, original.magic);
    EXPECT_EQ(e->dispatcher, original.dispatcher);
    EXPECT_EQ(e->process, original.process);
    EXPECT_EQ(e->processReplacing, original.processReplacing);
    EXPECT_EQ(e->setParameter, original.setParameter);
    EXPECT_EQ(e->getParameter, original.getParameter);
    EXPECT_EQ(e->numPrograms, original.numPrograms);
    EXPECT_EQ(e->numParams, original.numParams);
    EXPECT_EQ(e->numInputs, original.numInputs);
    EXPECT_EQ(e->numOutputs, original.numOutputs);
    EXPECT_EQ(e->flags, original.flags);
    EXPECT_EQ(e->resvd1, 0);
    EXPECT_EQ(e->resvd2, 0);
    EXPECT_EQ(e->initialDelay, original.initialDelay);
    EXPECT_EQ(e->ioRatio, original.ioRatio);
    EXPECT_EQ(e->object, original.object);
    EXPECT_EQ(e->uniqueID, original.uniqueID);
    EXPECT_EQ(e->version, original.version);
    for (unsigned char byte : e->future) EXPECT_EQ(byte, 0);
}

TEST(DispatcherFuzz, RandomCallsStayInBoundsAndKeepFixedAnswers) {
    // A fixed seed makes every run make the same calls, so a failure repeats.
    std::mt19937_64 rng(20261214);
    AEffect* e = pluginMain()(&quietHost);
    ASSERT_NE(e, nullptr);
    // A copy of the record before any call; the checks compare the live record with it.
    AEffect original = *e;

    alignas(16) unsigned char area[kGuard + kBuffer + kGuard];
    unsigned char before[sizeof area];
    int calls = 0, reopened = 0, textCalls = 0;
    const auto start = std::chrono::steady_clock::now();
    for (; calls < kCalls; ++calls) {
        // rng() % 145 is 0 to 144; minus 16 that spans negative opcodes, the known ones and some
        // past them.
        const VstInt32 opcode = static_cast<VstInt32>(rng() % 145) - 16;  // -16 to 128
        const VstInt32 index = randomIndex(rng);
        const VstIntPtr value = randomValue(rng);
        const float opt = randomFloat(rng);
        for (auto& byte : area) byte = static_cast<unsigned char>(rng());
        // The last buffer byte is zero, so any string the plug-in reads from ptr ends inside the
        // 512 bytes.
        area[kGuard + kBuffer - 1] = 0;
        // One call in four ends the string earlier, at a random spot; at offset 0 it is empty.
        if (rng() % 4 == 0) area[kGuard + rng() % kBuffer] = 0;
        std::memcpy(before, area, sizeof area);
        const bool null = rng() % 10 == 0;
        void* ptr = null ? nullptr : area + kGuard;

        e->dispatcher(e, opcode, index, value, ptr, opt);

        // effClose ends the instance, so a new one is made and its record becomes the reference
        // for the checks that follow.
        if (opcode == effClose) {
            e = pluginMain()(&quietHost);
            ASSERT_NE(e, nullptr);
            original = *e;
            ++reopened;
        }
        // These opcodes may change the first 32 bytes of the buffer; effSetProgramName is counted
        // among them.
        const bool text = opcode == effGetProgramName || opcode == effGetParamLabel ||
                          opcode == effGetParamDisplay || opcode == effGetParamName ||
                          opcode == effSetProgramName ||
                          (opcode >= effGetEffectName && opcode <= effGetProductString);
        textCalls += text;
        // Nothing outside the first 32 bytes changed, guards included.
        ASSERT_EQ(std::memcmp(area, before, kGuard), 0)
            << "opcode " << opcode << " wrote before the buffer";
        // From offset 64 + 32 to the end: 640 - 96 = 544 bytes, the rest of the buffer and the
        // rear guard.
        ASSERT_EQ(std::memcmp(area + kGuard + kWritable, before + kGuard + kWritable,
                              sizeof area - kGuard - kWritable),
                  0)
            << "opcode " << opcode << " index " << index << " wrote past 32 bytes";
        if (!text) {
            ASSERT_EQ(std::memcmp(area, before, sizeof area), 0)
                << "opcode " << opcode << " wrote into ptr";
        }
        // At calls 0, 50000 and so on up to 250000, six checks in all, so a changed answer is
        // caught close to the calls that caused it.
        if (calls % 50000 == 0) expectFixedAnswers(e, original);
    }
    expectFixedAnswers(e, original);
    e->dispatcher(e, effClose, 0, 0, nullptr, 0.0f);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::cout << "fuzz calls: " << calls << " (" << textCalls << " text requests, " << reopened
              << " instances closed and reopened) in " << seconds << " s\n";
}

}  // namespace
}  // namespace vrel::test
