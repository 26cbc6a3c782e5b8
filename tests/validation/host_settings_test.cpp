// Audio under every host setting: block sizes from 1 to 8192, sample rates
// from 8 kHz to 384 kHz, suspend and resume between blocks, in-place and
// separate buffers, both processing operations. The state carries over
// exactly, so every split gives what one long block gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <random>
#include <set>
#include <vector>

#include "tests/integration/plugin_host.h"
#include "tests/validation/reference_model.h"

namespace vrel::test {
namespace {

// Powers of two from 1 to 8192 with most of their neighbours on either side, plus a few sizes with
// no such pattern.
constexpr int kBlockSizes[] = {1,    2,    3,    5,    7,    16,   63,   64,   65,
                               127,  128,  255,  256,  511,  512,  513,  1000, 1023,
                               1024, 2047, 2048, 4095, 4096, 4097, 8191, 8192};
constexpr float kRates[] = {8000,  11025, 16000,  22050,  32000,  44100, 48000,
                            88200, 96000, 176400, 192000, 352800, 384000};

// Noise with a standard deviation of 0.3 under an envelope that falls from 1 and restarts every
// 5000 samples (at sample 4999 it is exp(-4999/900), about 0.004), and silent for samples 16000 to
// 19999 of every 20000.
std::vector<float> signal(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> noise(0.0f, 0.3f);
    std::vector<float> s(n);
    for (std::size_t i = 0; i < n; ++i) {
        const float decay = std::exp(-static_cast<float>(i % 5000) / 900.0f);
        s[i] = (i % 20000 < 16000) ? noise(rng) * decay : 0.0f;
    }
    return s;
}

// Compares bit for bit, NaN matching NaN; the assertion leaves this function at the first sample
// that differs.
void expectSame(const std::vector<float>& got, const std::vector<float>& want, const char* what) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i)
        ASSERT_TRUE(sameSample(got[i], want[i]))
            << what << " sample " << i << ": " << got[i] << " vs " << want[i];
}

enum class Kind { Replacing, ReplacingInPlace, Accumulating, AccumulatingInPlace };

TEST(HostSettings, AnySplitEqualsOneLongBlock) {
    constexpr std::size_t kLength = 60000;
    // Different seeds for the two channels, so output taken from the wrong channel does not match.
    const auto l = signal(kLength, 1), r = signal(kLength, 2);

    // Reference: one long block through the plug-in, checked against the model.
    std::vector<float> wantL(kLength), wantR(kLength);
    {
        Instance fx;
        std::vector<float> inL = l, inR = r;
        fx.processReplacing(inL.data(), inR.data(), wantL.data(), wantR.data(),
                            static_cast<VstInt32>(kLength));
        ReferenceVrel model;
        std::vector<float> mL(kLength), mR(kLength);
        model.run(l.data(), r.data(), mL.data(), mR.data(), static_cast<int>(kLength), false);
        expectSame(wantL, mL, "model left");
        expectSame(wantR, mR, "model right");
    }

    std::set<int> sizesSeen;
    std::set<float> ratesSeen;
    // Twenty-four runs, each seeded by its own number; run 0 uses one-sample blocks throughout,
    // 60000 of them.
    for (unsigned scenario = 0; scenario < 24; ++scenario) {
        SCOPED_TRACE(scenario);
        std::mt19937 rng(scenario);
        Instance fx;
        ReferenceVrel model;
        fx.dispatch(effOpen);
        std::vector<float> gotL(kLength), gotR(kLength);
        std::size_t pos = 0;
        while (pos < kLength) {
            const int block = scenario == 0 ? 1 : kBlockSizes[rng() % std::size(kBlockSizes)];
            // The last block is cut short: at pos 59000 with 4096 chosen, n is 1000.
            const auto n = static_cast<VstInt32>(std::min<std::size_t>(block, kLength - pos));
            const float rate = kRates[rng() % std::size(kRates)];
            sizesSeen.insert(block);
            ratesSeen.insert(rate);
            // What a host does between blocks: suspend, change settings, resume.
            if (rng() % 4 == 0) fx.dispatch(effMainsChanged, 0, 0);
            // Half the time the rate and block size go in separate calls, half the time in the
            // combined call.
            if (rng() % 2 == 0) {
                fx.dispatch(effSetSampleRate, 0, 0, nullptr, rate);
                fx.dispatch(effSetBlockSize, 0, block);
            } else {
                fx.dispatch(effSetBlockSizeAndSampleRate, 0, block, nullptr, rate);
            }
            fx.dispatch(effMainsChanged, 0, 1);

            // The same call on the plug-in and, in step, on the model.
            const auto kind = static_cast<Kind>(rng() % 4);
            SCOPED_TRACE(::testing::Message()
                         << "block at " << pos << ", kind " << static_cast<int>(kind));
            const bool accumulate = kind == Kind::Accumulating || kind == Kind::AccumulatingInPlace;
            const bool inPlace =
                kind == Kind::ReplacingInPlace || kind == Kind::AccumulatingInPlace;
            std::vector<float> inL(l.begin() + pos, l.begin() + pos + n),
                inR(r.begin() + pos, r.begin() + pos + n);
            // In place the input sits in the outputs; accumulating into
            // negative zeros leaves every result as it is.
            std::vector<float> outL = inPlace ? inL : std::vector<float>(n, -0.0f);
            std::vector<float> outR = inPlace ? inR : std::vector<float>(n, -0.0f);
            // The model starts from its own copy of the same outputs, so in place it reads the
            // same input and when accumulating it adds to the same values.
            std::vector<float> modelL = outL, modelR = outR;
            // In place, the plug-in reads its input from the very arrays it writes to.
            float* srcL = inPlace ? outL.data() : inL.data();
            float* srcR = inPlace ? outR.data() : inR.data();
            if (accumulate)
                fx.process(srcL, srcR, outL.data(), outR.data(), n);
            else
                fx.processReplacing(srcL, srcR, outL.data(), outR.data(), n);
            // The model gets the same aliasing: in place its input pointers are its own output
            // arrays.
            model.run(inPlace ? modelL.data() : inL.data(), inPlace ? modelR.data() : inR.data(),
                      modelL.data(), modelR.data(), n, accumulate);
            expectSame(outL, modelL, "block left");
            expectSame(outR, modelR, "block right");
            // The plug-in's state still advances through this block, so the blocks after it are
            // still compared with the long block.
            if (kind == Kind::AccumulatingInPlace) {
                std::copy_n(wantL.begin() + pos, n,
                            gotL.begin() + pos);  // x + y: no plain result to keep
                std::copy_n(wantR.begin() + pos, n, gotR.begin() + pos);
            } else {
                std::copy(outL.begin(), outL.end(), gotL.begin() + pos);
                std::copy(outR.begin(), outR.end(), gotR.begin() + pos);
            }
            pos += static_cast<std::size_t>(n);
        }
        // The whole output must equal the single long block's bit for bit, so no suspend, resume,
        // rate or block size change may alter the output or restart the state the model carries
        // across blocks.
        expectSame(gotL, wantL, "left");
        expectSame(gotR, wantR, "right");
    }
    std::cout << "block sizes covered: " << sizesSeen.size()
              << " (1 to 8192), sample rates covered: " << ratesSeen.size()
              << " (8 kHz to 384 kHz)\n";
}

// The shared-input path splits the same way.
TEST(HostSettings, SharedInputSplitEqualsOneLongBlock) {
    constexpr std::size_t kLength = 30000;
    const auto s = signal(kLength, 3);
    std::vector<float> wantL(kLength), wantR(kLength);
    {
        Instance fx;
        // One array passed as both inputs is what the shared-input path sees.
        std::vector<float> in = s;
        fx.processReplacing(in.data(), in.data(), wantL.data(), wantR.data(),
                            static_cast<VstInt32>(kLength));
        ReferenceVrel model;
        std::vector<float> mL(kLength), mR(kLength);
        // The final true has the model compute one channel and write it to both outputs.
        model.run(s.data(), s.data(), mL.data(), mR.data(), static_cast<int>(kLength), false, true);
        expectSame(wantL, mL, "model");
        // Compared with mL because with shared input both outputs carry the same signal.
        expectSame(wantR, mL, "model, right output");
    }
    for (int block : {1, 7, 64, 4097, 8192}) {
        Instance fx;
        std::vector<float> gotL(kLength), gotR(kLength);
        // The last block is shorter: with 4097, seven blocks cover 28679 samples and the eighth
        // has 1321.
        for (std::size_t pos = 0; pos < kLength; pos += block) {
            const auto n = static_cast<VstInt32>(std::min<std::size_t>(block, kLength - pos));
            std::vector<float> in(s.begin() + pos, s.begin() + pos + n);
            fx.processReplacing(in.data(), in.data(), gotL.data() + pos, gotR.data() + pos, n);
        }
        expectSame(gotL, wantL, "shared left");
        expectSame(gotR, wantR, "shared right");
    }
}

}  // namespace
}  // namespace vrel::test
