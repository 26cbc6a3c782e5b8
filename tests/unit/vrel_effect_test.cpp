// The signal path of VrelEffect, on the class itself, and of the engine it
// wraps where a test looks at the engine's state.
#include "vst2/vrel_effect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <new>
#include <vector>

#include "engine/engine.h"
#include "engine/fp_state.h"
#include "engine/steps.h"
#include "tests/test_support.h"
#include "tests/unit/allocation_counter.h"

namespace {

using Bits = std::uint32_t;
using vrel::test::bits;

// The worked example: a fresh effect, the same signal on both channels.
const std::vector<float> kExampleInput = {0.5f, 0.5f, 0.0f, -0.25f};
const std::vector<Bits> kExampleOutput = {0x3ed6d90b, 0x3ed76a76, 0x3a7136dc, 0xbe74f623};

struct Stereo {
    std::vector<float> left, right;
    explicit Stereo(std::size_t n, float fill = 0.0f) : left(n, fill), right(n, fill) {}
    Stereo(std::vector<float> l, std::vector<float> r) : left(std::move(l)), right(std::move(r)) {}
    float* ptrs[2];
    float** channels() {
        ptrs[0] = left.data();
        ptrs[1] = right.data();
        return ptrs;
    }
};

// A test signal with attacks, silence and both signs.
std::vector<float> testSignal(std::size_t n, unsigned seed) {
    std::vector<float> s(n);
    vrel::test::Lcg random{seed * 2654435761u + 1};
    for (std::size_t i = 0; i < n; ++i) {
        const float noise = vrel::test::signedUnit(random.next());
        const float decay = std::exp(-static_cast<float>(i % 700) / 150.0f);
        s[i] = (i % 2000 < 1500) ? noise * decay : 0.0f;
    }
    return s;
}

TEST(VrelEffectConstruction, RecordAndInitialState) {
    VrelEffect fx(nullptr);
    const AEffect& r = *fx.getAeffect();
    EXPECT_EQ(r.numPrograms, 1);
    EXPECT_EQ(r.numParams, 5);
    EXPECT_EQ(r.numInputs, 2);
    EXPECT_EQ(r.numOutputs, 2);
    EXPECT_EQ(r.flags, effFlagsCanMono | effFlagsCanReplacing);
    EXPECT_EQ(r.uniqueID, 0x5672656c);  // 'Vrel'
    EXPECT_EQ(r.object, &fx);
    const auto k = vrel::Engine{}.coefficients();
    EXPECT_EQ(bits(k.preCutoff), 0x3f7fbe77u);
    EXPECT_EQ(bits(k.envDecay), 0x3f7ffb9cu);
    EXPECT_EQ(k.preGain, 2.0f);
    EXPECT_EQ(bits(k.postCutoff), 0x3f7fbe77u);
    EXPECT_EQ(k.postGain, 1.0f);
    EXPECT_EQ(fx.getSampleRate(), 44100.0f);
    EXPECT_EQ(fx.getBlockSize(), 1024);
    char name[32];
    fx.getProgramName(name);
    EXPECT_STREQ(name, "Default");
}

// The worked example to the bit: shared buffer (one-channel path) and two
// distinct buffers holding the same signal.
TEST(VrelEffectSignal, WorkedExampleToTheBit) {
    for (bool shared : {true, false}) {
        SCOPED_TRACE(shared ? "shared input buffer" : "two input buffers");
        VrelEffect fx(nullptr);
        Stereo in(kExampleInput, kExampleInput);
        Stereo out(4, -7.0f);
        float* inputs[2] = {in.left.data(), shared ? in.left.data() : in.right.data()};
        fx.processReplacing(inputs, out.channels(), 4);
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(bits(out.left[i]), kExampleOutput[i]) << i;
            EXPECT_EQ(bits(out.right[i]), kExampleOutput[i]) << i;
        }
    }
}

TEST(EngineSignal, WorkedExampleIntermediates) {
    vrel::Engine fx;
    Stereo out(4);
    fx.processShared(kExampleInput.data(), out.left.data(), out.right.data(), 1);
    EXPECT_EQ(bits(fx.leftState().pre), 0x3effbe77u);  // first pre-filtered sample
    fx.processShared(kExampleInput.data() + 1, out.left.data(), out.right.data(), 2);
    EXPECT_FLOAT_EQ(fx.leftState().env, 0.499965996f);  // envelope after the third sample
    EXPECT_EQ(fx.rightState().env, 0.0f);               // one input for both: the right state stays
}

TEST(VrelEffectSignal, ProcessAddsIntoOutputsRoundingOnce) {
    VrelEffect fx(nullptr);
    Stereo in(kExampleInput, kExampleInput);
    const std::vector<float> existing = {1.0f, -0.3f, 1e-3f, 123.25f};
    Stereo out(existing, existing);
    fx.process(in.channels(), out.channels(), 4);
    // Each sum is the unrounded product plus the old sample, rounded once.
    vrel::dsp::ChannelState st;
    const auto k = vrel::Engine{}.coefficients();
    const auto c = vrel::dsp::complementsOf(k.preCutoff, k.postCutoff);
    for (std::size_t i = 0; i < 4; ++i) {
        const double y = vrel::dsp::processSample(kExampleInput[i], k, c, st);
        EXPECT_EQ(bits(out.left[i]), bits(static_cast<float>(y + existing[i]))) << i;
        EXPECT_EQ(bits(out.right[i]), bits(out.left[i])) << i;
    }
}

TEST(EngineSignal, SilenceStaysExactlyZero) {
    vrel::Engine fx;
    Stereo in(256);
    Stereo out(256, 5.0f);
    using vrel::dsp::Output;
    fx.processStereo(in.left.data(), in.right.data(), out.left.data(), out.right.data(), 256,
                     Output::Replace);
    for (float y : out.left) EXPECT_EQ(bits(y), 0u);
    fx.processStereo(in.left.data(), in.right.data(), out.left.data(), out.right.data(), 256,
                     Output::Add);
    for (float y : out.right) EXPECT_EQ(bits(y), 0u);
    EXPECT_EQ(fx.leftState().pre, 0.0f);
    EXPECT_EQ(fx.rightState().env, 0.0f);
    EXPECT_EQ(fx.rightState().post, 0.0f);
}

TEST(VrelEffectSignal, NoFramesTouchesNothing) {
    for (VstInt32 count : {0, -1, std::numeric_limits<VstInt32>::min()}) {
        VrelEffect fx(nullptr);
        // Null channel pointers would crash on any access.
        float* none[2] = {nullptr, nullptr};
        fx.processReplacing(none, none, count);
        fx.process(none, none, count);
        float* sharedNone[2] = {nullptr, nullptr};
        fx.processReplacing(sharedNone, none, count);
        // Nothing advanced: the worked example still comes out to the bit.
        Stereo in(kExampleInput, kExampleInput);
        Stereo out(4);
        fx.processReplacing(in.channels(), out.channels(), 4);
        for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(bits(out.right[i]), kExampleOutput[i]) << i;
    }
}

// The shared-input path advances only the left state; a later stereo block
// continues the left channel and starts the right one from zero.
TEST(VrelEffectSignal, SharedInputLeavesRightStateAlone) {
    const auto sig = testSignal(300, 1);
    VrelEffect fx(nullptr);
    std::vector<float> first(sig.begin(), sig.begin() + 100);
    Stereo out(100);
    float* shared[2] = {first.data(), first.data()};
    fx.processReplacing(shared, out.channels(), 100);
    EXPECT_EQ(out.left, out.right);

    Stereo in2(std::vector<float>(sig.begin() + 100, sig.end()),
               std::vector<float>(sig.begin() + 100, sig.end()));
    Stereo out2(200);
    fx.processReplacing(in2.channels(), out2.channels(), 200);

    VrelEffect whole(nullptr);  // left: the whole signal in one go
    Stereo inW(sig, sig);
    Stereo outW(300);
    whole.processReplacing(inW.channels(), outW.channels(), 300);
    VrelEffect fresh(nullptr);  // right: only the second part, from zero
    Stereo outF(200);
    fresh.processReplacing(in2.channels(), outF.channels(), 200);
    for (std::size_t i = 0; i < 200; ++i) {
        EXPECT_EQ(bits(out2.left[i]), bits(outW.left[100 + i])) << i;
        EXPECT_EQ(bits(out2.right[i]), bits(outF.right[i])) << i;
    }
}

// In-place and crossed buffers give what separate buffers give.
TEST(VrelEffectSignal, InPlaceAndCrossedEqualSeparate) {
    const auto l = testSignal(513, 2);
    const auto r = testSignal(513, 3);
    VrelEffect ref(nullptr);
    Stereo in(l, r), out(513);
    ref.processReplacing(in.channels(), out.channels(), 513);

    {
        VrelEffect fx(nullptr);
        Stereo io(l, r);
        fx.processReplacing(io.channels(), io.channels(), 513);
        EXPECT_EQ(io.left, out.left);
        EXPECT_EQ(io.right, out.right);
    }
    {
        VrelEffect fx(nullptr);
        Stereo io(l, r);
        float* ins[2] = {io.left.data(), io.right.data()};
        float* outs[2] = {io.right.data(), io.left.data()};
        fx.processReplacing(ins, outs, 513);
        EXPECT_EQ(io.right, out.left);
        EXPECT_EQ(io.left, out.right);
    }
    {
        // In-place process turns each x into x plus the effect's result for x.
        VrelEffect fx(nullptr);
        Stereo io(l, r);
        fx.process(io.channels(), io.channels(), 513);
        vrel::dsp::ChannelState sl, sr;
        const auto k = vrel::Engine{}.coefficients();
        const auto c = vrel::dsp::complementsOf(k.preCutoff, k.postCutoff);
        for (std::size_t i = 0; i < 513; ++i) {
            ASSERT_EQ(bits(io.left[i]),
                      bits(static_cast<float>(vrel::dsp::processSample(l[i], k, c, sl) + l[i])));
            ASSERT_EQ(bits(io.right[i]),
                      bits(static_cast<float>(vrel::dsp::processSample(r[i], k, c, sr) + r[i])));
        }
    }
}

// State carries over exactly: one long block equals the same signal split into
// blocks of any size, across both operations of the same kind.
TEST(VrelEffectSignal, BlockSplitDoesNotChangeResult) {
    const auto l = testSignal(1000, 4);
    const auto r = testSignal(1000, 5);
    VrelEffect ref(nullptr);
    Stereo in(l, r), out(1000);
    ref.processReplacing(in.channels(), out.channels(), 1000);
    for (int block : {1, 3, 64, 333, 999}) {
        SCOPED_TRACE(block);
        VrelEffect fx(nullptr);
        Stereo o(1000);
        for (int start = 0; start < 1000; start += block) {
            const int n = std::min(block, 1000 - start);
            float* ins[2] = {in.left.data() + start, in.right.data() + start};
            float* outs[2] = {o.left.data() + start, o.right.data() + start};
            fx.processReplacing(ins, outs, n);
        }
        EXPECT_EQ(o.left, out.left);
        EXPECT_EQ(o.right, out.right);
    }
}

// A NaN sample comes out as NaN; its channel recovers from the next sample
// on, and the other channel never notices. (Every bad value, position and
// path: fast_path_test.cpp.)
TEST(VrelEffectSignal, NanOnOneChannelRecovers) {
    auto l = testSignal(64, 6);
    const auto r = testSignal(64, 7);
    l[10] = std::numeric_limits<float>::quiet_NaN();
    VrelEffect fx(nullptr), ref(nullptr);
    Stereo in(l, r), out(64), refOut(64);
    Stereo refIn(testSignal(64, 6), r);
    fx.processReplacing(in.channels(), out.channels(), 64);
    ref.processReplacing(refIn.channels(), refOut.channels(), 64);
    for (std::size_t i = 0; i < 64; ++i) {
        EXPECT_EQ(std::isnan(out.left[i]), i == 10) << i;
        EXPECT_EQ(bits(out.right[i]), bits(refOut.right[i])) << i;
    }
}

// A host that flushes subnormals to zero (FTZ and DAZ on x86, FZ on ARM) and
// rounds toward zero on its threads gets the same bits as a host in the
// default state, and its own state back unchanged after every call: a low
// cut-off's fade to silence, whose tail is subnormal, through setParameter,
// processReplacing, process and the shared input's path.
TEST(VrelEffectSignal, SameBitsWhateverTheHostsFloatingPointState) {
    namespace fp = vrel::fp;
    if (!fp::kHasState) GTEST_SKIP() << "no floating-point state to set on this machine";
    constexpr int kBlock = 512, kBlocks = 200;  // 2.3 s at 44.1 kHz, the first 0.3 s loud
    const std::vector<float> loud = testSignal(kBlock * kBlocks, 8);
    std::vector<float> in(loud.size(), 0.0f);
    std::copy(loud.begin(), loud.begin() + 30 * kBlock, in.begin());
    const fp::Word saved = fp::read();
    // Every call leaves the state as it found it: where it had to set its
    // own, exactly (the sticky exception flags too); in the default state it
    // sets nothing and its arithmetic raises flags as any code does.
    int changedStates = 0;
    auto call = [&](auto&& f) {
        const fp::Word before = fp::read();
        const fp::Word kept = before == fp::forVrel(before) ? ~fp::kStickyFlags : ~fp::Word{0};
        f();
        changedStates += ((fp::read() ^ before) & kept) != 0;
    };
    auto render = [&](fp::Word host) {
        std::vector<float> out(2 * in.size(), 0.0f);
        fp::write(host);
        VrelEffect fx(nullptr);
        call([&] { fx.setParameter(VrelEffect::kPreCutoff, 0.2f); });
        call([&] { fx.setParameter(VrelEffect::kPostCutoff, 0.3f); });
        call([&] { fx.setParameter(VrelEffect::kEnvSpeed, 0.1f); });
        for (int b = 0; b < kBlocks; ++b) {
            float* ins[2] = {in.data() + b * kBlock, in.data() + b * kBlock};
            float* outs[2] = {out.data() + b * kBlock, out.data() + in.size() + b * kBlock};
            float right[kBlock];
            if (b % 3 != 0) {  // else one buffer on both inputs
                std::copy(ins[0], ins[0] + kBlock, right);
                ins[1] = right;
            }
            if (b % 3 == 2)
                call([&] { fx.process(ins, outs, kBlock); });
            else
                call([&] { fx.processReplacing(ins, outs, kBlock); });
        }
        fp::write(saved);
        return out;
    };
    const std::vector<float> want = render(saved);
    const std::vector<float> got = render(saved | fp::kFlushingTowardZero);
    std::size_t differing = 0, subnormal = 0;
    for (std::size_t i = 0; i < want.size(); ++i) {
        differing += bits(got[i]) != bits(want[i]);
        subnormal += want[i] != 0.0f && std::fabs(want[i]) < std::numeric_limits<float>::min();
    }
    EXPECT_EQ(differing, 0u) << "of " << want.size() << " samples";
    EXPECT_EQ(changedStates, 0) << "calls that left the host's state changed";
    EXPECT_GT(subnormal, 1000u) << "the fade should reach subnormal samples";
}

TEST(VrelEffectSignal, AudioPathAllocatesNothing) {
    VrelEffect fx(nullptr);
    Stereo in(testSignal(512, 8), testSignal(512, 9)), out(512);
    float* shared[2] = {in.left.data(), in.left.data()};
    const long before = vrel::test::allocationCount();
    for (int i = 0; i < 200; ++i) {
        fx.processReplacing(in.channels(), out.channels(), 512);
        fx.processReplacing(shared, out.channels(), 512);
        fx.process(in.channels(), out.channels(), 512);
        fx.setParameter(i % 5, 0.5f);
    }
    EXPECT_EQ(vrel::test::allocationCount(), before);
}

}  // namespace
