// Audio through the loaded plug-in's record, to the bit.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <vector>

#include "tests/integration/plugin_host.h"
#include "tests/test_support.h"

namespace vrel::test {
namespace {

// The worked example: a fresh instance turns these four samples into the bit patterns in kOutput
// on both channels whenever both channels receive the same samples, whether from one buffer or
// from two.
const std::vector<float> kInput = {0.5f, 0.5f, 0.0f, -0.25f};
const std::vector<std::uint32_t> kOutput = {0x3ed6d90b, 0x3ed76a76, 0x3a7136dc, 0xbe74f623};

// Builds a repeatable signal in [-scale/2, scale/2) from integers; for example, i = 1 gives 7919 %
// 1000 = 919, so with scale 1 the sample is 0.919f - 0.5f.
std::vector<float> signal(std::size_t n, float scale) {
    std::vector<float> s(n);
    for (std::size_t i = 0; i < n; ++i)
        s[i] = scale * static_cast<float>((i * 7919 % 1000)) / 1000.0f - scale / 2;
    return s;
}

// Both input pointers name one buffer, and the outputs start at 9 so that any sample the plug-in
// failed to write would show.
TEST(PluginAudio, WorkedExampleSharedBuffer) {
    Instance fx;
    std::vector<float> in = kInput, outL(4, 9.0f), outR(4, 9.0f);
    fx.processReplacing(in.data(), in.data(), outL.data(), outR.data(), 4);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(bits(outL[i]), kOutput[i]) << i;
        EXPECT_EQ(bits(outR[i]), kOutput[i]) << i;
    }
}

// Two separate buffers with equal contents must give exactly the shared-buffer result.
TEST(PluginAudio, WorkedExampleTwoBuffers) {
    Instance fx;
    std::vector<float> inL = kInput, inR = kInput, outL(4), outR(4);
    fx.processReplacing(inL.data(), inR.data(), outL.data(), outR.data(), 4);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(bits(outL[i]), kOutput[i]) << i;
        EXPECT_EQ(bits(outR[i]), kOutput[i]) << i;
    }
}

TEST(PluginAudio, ProcessAddsIntoOutputs) {
    // Zero in the outputs: the sum is the replacing result itself.
    Instance fx;
    std::vector<float> inL = kInput, inR = kInput, outL(4, 0.0f), outR(4, 0.0f);
    fx.process(inL.data(), inR.data(), outL.data(), outR.data(), 4);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(bits(outL[i]), kOutput[i]) << i;

    // Existing samples: each output is the old sample plus the effect's
    // unrounded result, rounded once. For the second sample that is one unit
    // below what adding the already rounded replacing output would give.
    Instance acc;
    // Outputs start at 1.0, so each kSums entry is 1.0 plus the effect's result for that sample.
    std::vector<float> outA(4, 1.0f), outB(4, 1.0f);
    acc.process(inL.data(), inR.data(), outA.data(), outB.data(), 4);
    const std::uint32_t kSums[] = {0x3fb5b643, 0x3fb5da9d, 0x3f801e27, 0x3f42c277};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(bits(outA[i]), kSums[i]) << i;
        EXPECT_EQ(bits(outB[i]), kSums[i]) << i;
    }
    // Checks that the sum is rounded once: adding 1.0 to the already rounded kOutput[1] gives a
    // different bit pattern.
    EXPECT_NE(bits(outA[1]), bits(1.0f + std::bit_cast<float>(kOutput[1])));
}

// Outputs alias the inputs here, and the in-place results must match a separate-buffer run on a
// second fresh instance bit for bit.
TEST(PluginAudio, InPlaceEqualsSeparateBuffers) {
    const auto l = signal(257, 1.5f), r = signal(257, 0.7f);
    Instance ref, fx;
    std::vector<float> inL = l, inR = r, outL(257), outR(257);
    ref.processReplacing(inL.data(), inR.data(), outL.data(), outR.data(), 257);
    std::vector<float> ioL = l, ioR = r;
    fx.processReplacing(ioL.data(), ioR.data(), ioL.data(), ioR.data(), 257);
    EXPECT_EQ(ioL, outL);
    EXPECT_EQ(ioR, outR);
}

// A block whose two input pointers are equal advances the left channel only, so a later two-buffer
// block finds the right channel still in its initial state.
TEST(PluginAudio, SharedInputLeavesRightChannelFresh) {
    const auto s = signal(128, 1.0f);
    Instance fx, fresh;
    std::vector<float> shared = s, o1(128), o2(128);
    // Both channels read the same buffer, so the two outputs must be equal.
    fx.processReplacing(shared.data(), shared.data(), o1.data(), o2.data(), 128);
    EXPECT_EQ(o1, o2);

    // Next block with two buffers: the right channel starts from zero state.
    std::vector<float> inL = s, inR = s, outL(128), outR(128), freshL(128), freshR(128);
    fx.processReplacing(inL.data(), inR.data(), outL.data(), outR.data(), 128);
    fresh.processReplacing(inL.data(), inR.data(), freshL.data(), freshR.data(), 128);
    EXPECT_EQ(outR, freshR);
    EXPECT_NE(outL, freshL) << "the left channel carries on from the shared block";
}

TEST(PluginAudio, NoFramesReadsAndWritesNothing) {
    // Zero and negative frame counts, down to the most negative VstInt32, must touch no buffer;
    // null pointers make any access fail.
    for (VstInt32 n : {0, -1, -4096, std::numeric_limits<VstInt32>::min()}) {
        Instance fx;
        fx.processReplacing(nullptr, nullptr, nullptr, nullptr, n);
        fx.process(nullptr, nullptr, nullptr, nullptr, n);
        float guard = 3.0f;
        // Every pointer names one float, so any read-and-write would change guard from 3.
        fx.processReplacing(&guard, &guard, &guard, &guard, n);
        EXPECT_EQ(guard, 3.0f);
        // The state is unchanged: the worked example still comes out.
        std::vector<float> in = kInput, outL(4), outR(4);
        // The last worked sample still matches, so the empty calls left no state behind.
        fx.processReplacing(in.data(), in.data(), outL.data(), outR.data(), 4);
        EXPECT_EQ(bits(outL[3]), kOutput[3]) << n;
    }
}

// b processes a different signal first; a must still match ref, which has seen only the same input
// as a.
TEST(PluginAudio, InstancesKeepSeparateState) {
    const auto s = signal(64, 2.0f);
    Instance a, b, ref;
    std::vector<float> in = s, oa(64), ob(64), junkL(64), junkR(64), oref(64);
    std::vector<float> other = signal(64, 3.0f);
    b.processReplacing(other.data(), other.data(), junkL.data(), junkR.data(), 64);
    a.processReplacing(in.data(), in.data(), oa.data(), ob.data(), 64);
    // junkR is reused as ref's right output because only the left channel is compared.
    ref.processReplacing(in.data(), in.data(), oref.data(), junkR.data(), 64);
    EXPECT_EQ(oa, oref);
}

}  // namespace
}  // namespace vrel::test
