// The fast audio path against the plain one: the same bits for every input,
// parameter set, block size and buffer alignment, on every vector width this
// machine runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "engine/block.h"
#include "engine/engine.h"
#include "engine/kernels.h"
#include "engine/sine_block.h"
#include "tests/sine_widths.h"
#include "tests/test_support.h"

namespace {

using vrel::dsp::SineWidth;
using vrel::test::bits;

// Every width is registered; one this CPU or build lacks reports itself
// skipped, with the reason.
const auto kAllWidths = ::testing::ValuesIn(vrel::dsp::kSineWidths);

#define SKIP_IF_UNAVAILABLE(width)             \
    if (!vrel::dsp::sineWidthAvailable(width)) \
    GTEST_SKIP() << vrel::test::widthName(width) << ": " << vrel::test::kWidthMissing

class SineWidths : public ::testing::TestWithParam<SineWidth> {};

// Millions of floats: every exponent, both signs, random mantissas, and the
// values where trouble hides.
TEST_P(SineWidths, EqualsThePlainSineToFloat) {
    SKIP_IF_UNAVAILABLE(GetParam());
    const auto sine = vrel::dsp::sineBlockFor(GetParam());
    std::mt19937 rng(7);
    std::vector<float> w;
    constexpr int kPerExponent = 16384;
    for (std::uint32_t sign = 0; sign < 2; ++sign)
        for (std::uint32_t exponent = 0; exponent < 256; ++exponent)
            for (int k = 0; k < kPerExponent; ++k)
                w.push_back(std::bit_cast<float>(static_cast<std::uint32_t>(
                    (sign << 31) | (exponent << 23) | (rng() & 0x7fffff))));
    // Near multiples of π/2, where the sine is near 0 or ±1.
    for (int k = -4000; k <= 4000; ++k) {
        float x = static_cast<float>(k * 1.5707963267948966);
        for (int step = 0; step < 8; ++step, x = std::nextafter(x, INFINITY)) w.push_back(x);
    }
    for (float special :
         {0.0f, -0.0f, std::numeric_limits<float>::infinity(),
          -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(),
          std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::max(),
          std::numeric_limits<float>::min(), 823549.6f, 823550.0f, -823549.6f})
        w.push_back(special);

    std::vector<float> got(w.size());
    std::size_t mismatches = 0;
    for (std::size_t start = 0; start < w.size(); start += vrel::dsp::kMaxSineBlock) {
        const int n =
            static_cast<int>(std::min<std::size_t>(vrel::dsp::kMaxSineBlock, w.size() - start));
        sine(w.data() + start, got.data() + start, n);
    }
    for (std::size_t i = 0; i < w.size(); ++i) {
        const float want = vrel::dsp::sineToFloat(w[i]);
        if (bits(got[i]) != bits(want) && mismatches++ < 5)
            ADD_FAILURE() << vrel::test::widthName(GetParam()) << ": sin(" << w[i] << ") gave "
                          << got[i] << ", plain " << want;
    }
    EXPECT_EQ(mismatches, 0u) << "of " << w.size() << " floats";
}

// Any count from 1 to the most, at any alignment, writes exactly n results.
TEST_P(SineWidths, AnyCountAndAlignment) {
    SKIP_IF_UNAVAILABLE(GetParam());
    const auto sine = vrel::dsp::sineBlockFor(GetParam());
    std::vector<float> w(vrel::dsp::kMaxSineBlock + 8), s(vrel::dsp::kMaxSineBlock + 8);
    for (std::size_t i = 0; i < w.size(); ++i) w[i] = static_cast<float>(i) * 0.37f - 20.0f;
    for (int offset = 0; offset < 4; ++offset) {
        for (int n = 1; n <= vrel::dsp::kMaxSineBlock; n += (n < 20 ? 1 : 37)) {
            std::fill(s.begin(), s.end(), -7.0f);
            sine(w.data() + offset, s.data() + offset, n);
            for (int i = 0; i < offset; ++i) ASSERT_EQ(s[i], -7.0f);
            for (int i = 0; i < n; ++i)
                ASSERT_EQ(bits(s[offset + i]), bits(vrel::dsp::sineToFloat(w[offset + i])));
            ASSERT_EQ(s[offset + n], -7.0f);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Here, SineWidths, kAllWidths, [](const auto& info) {
    return std::string(vrel::test::widthName(info.param));
});

// ---- The whole effect ----------------------------------------------------

struct Signal {
    const char* name;
    float (*sample)(std::size_t i, std::mt19937& rng);
};

float uniform(std::mt19937& rng) { return static_cast<float>(rng()) / 4294967296.0f * 2.0f - 1.0f; }

const Signal kSignals[] = {
    {"silence", [](std::size_t, std::mt19937&) { return 0.0f; }},
    {"full scale", [](std::size_t i, std::mt19937&) { return (i / 3) % 2 ? 1.0f : -1.0f; }},
    {"noise", [](std::size_t, std::mt19937& rng) { return uniform(rng); }},
    {"decaying",
     [](std::size_t i, std::mt19937& rng) {
         return uniform(rng) * std::exp(-static_cast<float>(i % 3000) / 300.0f);
     }},
    {"subnormal",
     [](std::size_t, std::mt19937& rng) {
         return std::bit_cast<float>(static_cast<std::uint32_t>(rng() & 0x807fffff));
     }},
    {"huge", [](std::size_t, std::mt19937& rng) { return uniform(rng) * 1e30f; }},
    {"any bits",
     [](std::size_t, std::mt19937& rng) {
         return std::bit_cast<float>(static_cast<std::uint32_t>(rng()));
     }},
    {"specials",
     [](std::size_t i, std::mt19937& rng) {
         constexpr float kInf = std::numeric_limits<float>::infinity();
         if (i == 700) return kInf;
         if (i == 1400) return -kInf;
         if (i == 2100) return std::numeric_limits<float>::quiet_NaN();
         return uniform(rng);
     }},
};

struct ParameterSet {
    const char* name;
    float values[5];
};
const ParameterSet kParameterSets[] = {
    {"initial", {-1, -1, -1, -1, -1}},  // -1: leave as constructed
    {"full drive", {-1, -1, 1.0f, -1, -1}},
    {"open filters", {1.0f, 0.0f, 0.3f, 1.0f, 1.0f}},
    {"closed filters", {0.0f, 1.0f, 0.7f, 0.0f, 0.5f}},
    {"mid", {0.5f, 0.5f, 0.5f, 0.5f, 0.5f}},
    {"outside 0 to 1", {2.0f, 2.0f, 5.0f, -0.5f, 7.0f}},
};

enum class Op { Replacing, Shared, Accumulating };

// Runs a signal through an engine in blocks that cycle through `blocks`, the
// buffers shifted by `offset` samples from their allocation.
std::vector<float> render(vrel::Engine& fx, Op op, const std::vector<float>& l,
                          const std::vector<float>& r, const std::vector<int>& blocks, int offset) {
    const std::size_t n = l.size();
    std::vector<float> inL(n + offset), inR(n + offset), outL(n + offset, 0.25f),
        outR(n + offset, -0.5f);
    std::copy(l.begin(), l.end(), inL.begin() + offset);
    std::copy(r.begin(), r.end(), inR.begin() + offset);
    std::size_t pos = 0;
    for (std::size_t b = 0; pos < n; ++b) {
        const int count =
            static_cast<int>(std::min<std::size_t>(blocks[b % blocks.size()], n - pos));
        const float* left = inL.data() + offset + pos;
        float* outs[2] = {outL.data() + offset + pos, outR.data() + offset + pos};
        if (op == Op::Shared)
            fx.processShared(left, outs[0], outs[1], count);
        else
            fx.processStereo(
                left, inR.data() + offset + pos, outs[0], outs[1], count,
                op == Op::Accumulating ? vrel::dsp::Output::Add : vrel::dsp::Output::Replace);
        pos += count;
    }
    std::vector<float> result(outL.begin() + offset, outL.end());
    result.insert(result.end(), outR.begin() + offset, outR.end());
    return result;
}

class FastPath : public ::testing::TestWithParam<SineWidth> {};

TEST_P(FastPath, SameBitsAsThePlainPath) {
    SKIP_IF_UNAVAILABLE(GetParam());
    constexpr std::size_t kLength = 3000;
    const std::vector<std::vector<int>> blockPatterns = {
        {1}, {7, 64, 65, 3}, {512}, {4096}, {63, 127, 1, 200}};
    int compared = 0;
    for (const Signal& signal : kSignals) {
        std::mt19937 rng(11);
        std::vector<float> l(kLength), r(kLength);
        for (std::size_t i = 0; i < kLength; ++i)
            l[i] = signal.sample(i, rng), r[i] = signal.sample(i + 5, rng);
        for (const ParameterSet& params : kParameterSets) {
            for (Op op : {Op::Replacing, Op::Shared, Op::Accumulating}) {
                for (std::size_t p = 0; p < blockPatterns.size(); ++p) {
                    const int offset = static_cast<int>(p % 4);
                    vrel::Engine plain, fast;
                    plain.setPath(vrel::Engine::Path::Plain);
                    fast.setPath(vrel::Engine::Path::Fast, GetParam());
                    for (int i = 0; i < 5; ++i) {
                        if (params.values[i] < -0.5f) continue;
                        plain.setParameter(i, params.values[i]);
                        fast.setParameter(i, params.values[i]);
                    }
                    const auto want = render(plain, op, l, r, blockPatterns[p], 0);
                    const auto got = render(fast, op, l, r, blockPatterns[p], offset);
                    for (std::size_t i = 0; i < want.size(); ++i) {
                        // NaN payloads are left to the compiler's choice of
                        // operand order (IEEE 754 does not fix them): a NaN
                        // must meet a NaN, every other sample its exact bits.
                        if (std::isnan(got[i]) && std::isnan(want[i])) continue;
                        ASSERT_EQ(bits(got[i]), bits(want[i]))
                            << signal.name << ", " << params.name << ", op " << static_cast<int>(op)
                            << ", blocks #" << p << ", sample " << i % kLength
                            << (i < kLength ? " left" : " right");
                    }
                    ++compared;
                }
            }
        }
    }
    std::cout << vrel::test::widthName(GetParam()) << ": " << compared << " renders compared\n";
}

// ---- Recovery from a bad sample -------------------------------------------

// NaN, +inf and -inf at a block's first sample, in its middle and at its last,
// in every operation and on both paths: the bad sample comes out as the stages
// compute it, every later sample is finite, the other channel is exactly what
// it is without the bad sample, and the two paths agree bit for bit.
TEST_P(FastPath, RecoversFromANonFiniteSample) {
    SKIP_IF_UNAVAILABLE(GetParam());
    constexpr int kBlock = 256, kBlocks = 3;
    constexpr float kInf = std::numeric_limits<float>::infinity();
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), kInf, -kInf}) {
        for (int where : {kBlock, kBlock + 101, 2 * kBlock - 1}) {
            for (Op op : {Op::Replacing, Op::Shared, Op::Accumulating}) {
                SCOPED_TRACE(::testing::Message() << "sample " << bad << " at " << where << ", op "
                                                  << static_cast<int>(op));
                std::mt19937 rng(5);
                std::vector<float> l(kBlock * kBlocks), r(l.size());
                for (std::size_t i = 0; i < l.size(); ++i) l[i] = uniform(rng), r[i] = uniform(rng);
                auto withBad = l;
                withBad[where] = bad;
                std::vector<float> outs[3];
                for (int run = 0; run < 3; ++run) {
                    vrel::Engine fx;
                    fx.setPath(run == 1 ? vrel::Engine::Path::Fast : vrel::Engine::Path::Plain,
                               GetParam());
                    outs[run] = render(fx, op, run == 2 ? l : withBad, r, {kBlock}, run);
                }
                const auto &plain = outs[0], &fast = outs[1], &clean = outs[2];
                const std::size_t n = l.size();
                for (std::size_t i = 0; i < 2 * n; ++i) {
                    const bool nan = std::isnan(plain[i]);
                    ASSERT_TRUE(nan ? std::isnan(fast[i]) : bits(fast[i]) == bits(plain[i])) << i;
                }
                EXPECT_FALSE(std::isfinite(plain[where])) << "the bad sample's own output";
                for (std::size_t i = where + 1; i < n; ++i)
                    ASSERT_TRUE(std::isfinite(plain[i])) << i;
                if (op == Op::Shared) continue;  // both outputs carry the bad channel
                for (std::size_t i = n; i < 2 * n; ++i)
                    ASSERT_EQ(bits(plain[i]), bits(clean[i])) << "right " << i - n;
            }
        }
    }
}

// Two inputs replaced by the kernels themselves (the plain loop, or the fast
// loop of a width), in blocks that cycle through `blocks`, with fixed
// coefficients, whatever they are: the engine keeps its parameters within 0
// to 1, the loops take any coefficient.
std::vector<float> renderWith(const vrel::dsp::Coefficients& k, bool fast, SineWidth width,
                              const std::vector<float>& l, const std::vector<float>& r,
                              const std::vector<int>& blocks) {
    namespace dsp = vrel::dsp;
    const std::size_t n = l.size();
    std::vector<float> outL(n), outR(n);
    dsp::ChannelState left, right;
    const dsp::FastKernels kernels = dsp::fastKernelsFor(width);
    std::size_t pos = 0;
    for (std::size_t b = 0; pos < n; ++b) {
        const int count =
            static_cast<int>(std::min<std::size_t>(blocks[b % blocks.size()], n - pos));
        if (fast) {
            const dsp::BlockJob job{{l.data() + pos, r.data() + pos},
                                    {outL.data() + pos, outR.data() + pos},
                                    count,
                                    {&left, &right},
                                    [](const void* context) noexcept {
                                        return *static_cast<const dsp::Coefficients*>(context);
                                    },
                                    &k};
            kernels.stereoReplace(job);
        } else {
            dsp::stereoPlain<dsp::Output::Replace>(l.data() + pos, r.data() + pos,
                                                   outL.data() + pos, outR.data() + pos, count,
                                                   left, right, [&k] { return k; });
        }
        pos += count;
    }
    outL.insert(outL.end(), outR.begin(), outR.end());
    return outL;
}

// A cut-off coefficient of 2.5 makes the filter's complement -1.5: the state
// grows until it overflows. It then starts again from +0, over and over; the
// channel is never stuck, and both paths agree. (No parameter value gives
// such a cut-off: the loops are driven with it directly.)
TEST_P(FastPath, UnstableCutoffOverflowsAndRecovers) {
    SKIP_IF_UNAVAILABLE(GetParam());
    for (int index : {vrel::kPreCutoff, vrel::kPostCutoff}) {
        std::vector<float> outs[2];
        for (int run = 0; run < 2; ++run) {
            vrel::dsp::Coefficients k = vrel::Engine().coefficients();
            (index == vrel::kPreCutoff ? k.preCutoff : k.postCutoff) = 2.5f;
            std::vector<float> l(4000), r(4000);
            std::mt19937 rng(3);
            for (std::size_t i = 0; i < l.size(); ++i)
                l[i] = 0.5f + 0.1f * uniform(rng), r[i] = -l[i];
            outs[run] = renderWith(k, run == 1, GetParam(), l, r, {64, 512, 7});
        }
        // Near the overflow the drive or the state may overflow on two or
        // three samples in a row; then the channel comes back.
        int overflows = 0, run = 0;
        for (std::size_t i = 0; i < outs[0].size(); ++i) {
            const float plain = outs[0][i], fast = outs[1][i];
            ASSERT_TRUE(std::isnan(plain) ? std::isnan(fast) : bits(fast) == bits(plain)) << i;
            run = std::isfinite(plain) ? 0 : run + 1;
            overflows += run == 1;
            ASSERT_LE(run, 3) << "stuck at sample " << i;
        }
        EXPECT_GT(overflows, 4) << "the state should overflow again and again";
    }
}

// The fast loop reads the coefficients once per chunk (another thread may
// change a parameter mid-block), and each frame takes every stage's
// coefficients, and the filters' complements, from its own chunk's reading,
// the trailing stages too: the same bits as the plain loop reading, for each
// sample, that of its chunk.
TEST_P(FastPath, EachFrameTakesItsOwnChunksCoefficients) {
    SKIP_IF_UNAVAILABLE(GetParam());
    namespace dsp = vrel::dsp;
    const dsp::Coefficients sets[] = {
        {0.3f, 0.99f, 4.0f, 0.6f, 0.8f},
        {0.7f, 0.5f, 120.0f, 0.2f, 1.5f},
        {0.05f, 0.999f, 1.0f, 0.9f, 0.25f},
        {1.0f, 0.0f, 33.0f, 1.0f, 3.0f},
    };
    struct Reader {
        const dsp::Coefficients* sets;
        int calls;
    };
    const dsp::FastKernels fast = dsp::fastKernelsFor(GetParam());
    std::mt19937 rng(11);
    for (int frames : {8, 40, 64, 100, 512, 700}) {
        for (Op op : {Op::Replacing, Op::Shared, Op::Accumulating}) {
            const int chunk = frames < dsp::kShortChunkBelowFrames ? dsp::kShortChunk : dsp::kChunk;
            std::vector<float> l(frames), r(frames);
            for (int i = 0; i < frames; ++i) l[i] = uniform(rng), r[i] = uniform(rng);
            std::vector<float> out[2][2];
            for (int path = 0; path < 2; ++path) {
                dsp::ChannelState left{0.1f, 0.2f, -0.3f}, right{-0.2f, 0.4f, 0.1f};
                out[path][0].assign(frames, 0.25f);
                out[path][1].assign(frames, -0.5f);
                float* o0 = out[path][0].data();
                float* o1 = out[path][1].data();
                if (path == 0) {
                    int sample = 0;
                    auto read = [&] { return sets[(sample++ / chunk) % 4]; };
                    if (op == Op::Shared)
                        dsp::sharedPlain(l.data(), o0, o1, frames, left, read);
                    else if (op == Op::Replacing)
                        dsp::stereoPlain<dsp::Output::Replace>(l.data(), r.data(), o0, o1, frames,
                                                               left, right, read);
                    else
                        dsp::stereoPlain<dsp::Output::Add>(l.data(), r.data(), o0, o1, frames, left,
                                                           right, read);
                } else {
                    Reader reader{sets, 0};
                    const dsp::BlockJob job{
                        {l.data(), op == Op::Shared ? l.data() : r.data()},
                        {o0, o1},
                        frames,
                        {&left, op == Op::Shared ? &left : &right},
                        [](const void* context) noexcept {
                            auto* rd = static_cast<Reader*>(const_cast<void*>(context));
                            return rd->sets[rd->calls++ % 4];
                        },
                        &reader};
                    if (op == Op::Shared)
                        fast.sharedReplace(job);
                    else if (op == Op::Replacing)
                        fast.stereoReplace(job);
                    else
                        fast.stereoAdd(job);
                }
            }
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < frames; ++i)
                    ASSERT_EQ(bits(out[1][ch][i]), bits(out[0][ch][i]))
                        << frames << " frames, op " << static_cast<int>(op) << ", channel " << ch
                        << ", frame " << i;
        }
    }
}

// A cut-off that moves inside a block (a host's other thread, while the
// audio thread runs): each filter takes its complement from the same reading
// as its coefficient, so its gain stays 1 and the output stays within the
// effect's bound (the output gain times the input's peak), on both paths,
// whichever read sees the change. Taken once per block, the complement of
// a cut-off of 0.05 beside the coefficient of 1.0 gave the filter a gain of
// about 20 for the rest of the block. Each block starts closed; the
// readings switch to open from read `switchAt` on (every other read with
// kFlip), the cut-offs one at a time or both.
TEST_P(FastPath, ACutoffMovingMidBlockKeepsTheOutputBounded) {
    SKIP_IF_UNAVAILABLE(GetParam());
    namespace dsp = vrel::dsp;
    constexpr int kFrames = 512, kBlocks = 12, kFlip = -1;
    struct Source {
        dsp::Coefficients closed, open;
        int switchAt, reads;
        dsp::Coefficients next() {
            const int n = reads++;
            return (switchAt == kFlip ? n % 2 == 1 : n >= switchAt) ? open : closed;
        }
    };
    const dsp::FastKernels fast = dsp::fastKernelsFor(GetParam());
    std::mt19937 rng(17);
    std::vector<float> l(kFrames * kBlocks), r(l.size()), outL(kFrames), outR(kFrames);
    for (std::size_t i = 0; i < l.size(); ++i)
        l[i] = 0.5f * uniform(rng), r[i] = 0.5f * uniform(rng);
    const float closedCutoff = vrel::coefficientFor(vrel::kPreCutoff, 0.05f);
    for (int which : {0, 1, 2}) {  // the pre-filter's, the post-filter's, both
        for (int switchAt : {1, 3, 200, kFlip}) {
            for (bool plain : {true, false}) {
                Source source{vrel::Engine().coefficients(), {}, switchAt, 0};
                if (which != 1) source.closed.preCutoff = closedCutoff;
                if (which != 0) source.closed.postCutoff = closedCutoff;
                source.open = source.closed;
                source.open.preCutoff = source.open.postCutoff = 1.0f;
                const float bound = 0.5f * source.closed.postGain * (1.0f + 1e-6f);
                dsp::ChannelState left, right;
                float peak = 0.0f;
                for (int b = 0; b < kBlocks; ++b) {
                    source.reads = 0;
                    const float* inL = l.data() + b * kFrames;
                    const float* inR = r.data() + b * kFrames;
                    if (plain) {
                        dsp::stereoPlain<dsp::Output::Replace>(inL, inR, outL.data(), outR.data(),
                                                               kFrames, left, right,
                                                               [&] { return source.next(); });
                    } else {
                        fast.stereoReplace(
                            {{inL, inR},
                             {outL.data(), outR.data()},
                             kFrames,
                             {&left, &right},
                             [](const void* context) noexcept {
                                 return static_cast<Source*>(const_cast<void*>(context))->next();
                             },
                             &source});
                    }
                    for (int i = 0; i < kFrames; ++i)
                        peak = std::max({peak, std::isfinite(outL[i]) ? std::fabs(outL[i]) : 1e30f,
                                         std::isfinite(outR[i]) ? std::fabs(outR[i]) : 1e30f});
                }
                EXPECT_LE(peak, bound) << (plain ? "plain" : "fast") << ", cut-offs " << which
                                       << ", switch at read " << switchAt;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Here, FastPath, kAllWidths, [](const auto& info) {
    return std::string(vrel::test::widthName(info.param));
});

}  // namespace
