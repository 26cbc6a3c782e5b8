// The oversampler and the effect at N times the rate: the stereo (vector)
// path against the one-channel one, factor 1 against the Engine, the
// parameters held in their units, the samplers' passband, stopband and
// latency, and real-time safety.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "engine/engine.h"
#include "engine/oversampled_engine.h"
#include "engine/oversampler.h"
#include "engine/parameter_units.h"
#include "tests/test_support.h"
#include "tests/unit/allocation_counter.h"

namespace {

using namespace vrel;
using vrel::test::bits;

constexpr int kFactors[] = {2, 4, 8, 16};
constexpr double kPi = 3.14159265358979323846;

std::vector<float> noise(std::size_t n, std::uint32_t seed, float scale = 0.5f) {
    std::vector<float> s(n);
    test::Lcg random{seed};
    for (float& x : s)
        x = scale * static_cast<float>(static_cast<std::int32_t>(random.next())) * 0x1p-31f;
    return s;
}

// Up and down through one sampler in calls of varying length.
void throughSampler(dsp::Resampler& r, int channels, const float* inL, const float* inR,
                    float* outL, float* outR, int frames) {
    std::vector<float> hiL(dsp::Resampler::kMaxFrames * 16), hiR(hiL.size());
    const int lengths[] = {1, 32, 7, 19, 128, 3, 64, 13};
    for (int done = 0, k = 0; done < frames; ++k) {
        const int m = std::min(lengths[k % 8], frames - done);
        const float* in[2] = {inL + done, inR + done};
        float* hi[2] = {hiL.data(), hiR.data()};
        r.up(in, channels, m, hi);
        const float* back[2] = {hiL.data(), hiR.data()};
        float* out[2] = {outL + done, outR + done};
        r.down(back, channels, m, out);
        done += m;
    }
}

// The fast paths run the IIR stage's channels and paths in the lanes of a
// vector, and four or eight outputs of a FIR stage at once; each lane must
// give what the plain path (one channel, one sample at a time) gives, bit for
// bit, in stereo and with one channel.
TEST(Oversampler, FastPathsGiveThePlainPathsBits) {
    const int n = 3000;
    const auto l = noise(n, 1), r = noise(n, 2);
    for (int factor : kFactors) {
        dsp::Resampler left(factor), right(factor);
        left.setLanes(1);
        right.setLanes(1);
        std::vector<float> pl(n), pr(n), unused(n);
        throughSampler(left, 1, l.data(), l.data(), pl.data(), unused.data(), n);
        throughSampler(right, 1, r.data(), r.data(), pr.data(), unused.data(), n);
        for (int lanes : {4, 0}) {  // four, and the widest this CPU runs
            dsp::Resampler stereo(factor), mono(factor);
            stereo.setLanes(lanes);
            mono.setLanes(lanes);
            SCOPED_TRACE(testing::Message() << factor << "x, " << stereo.lanes() << " lanes");
            std::vector<float> sl(n), sr(n), fl(n);
            throughSampler(stereo, 2, l.data(), r.data(), sl.data(), sr.data(), n);
            throughSampler(mono, 1, l.data(), l.data(), fl.data(), unused.data(), n);
            for (int i = 0; i < n; ++i) {
                ASSERT_EQ(bits(sl[i]), bits(pl[i])) << i;
                ASSERT_EQ(bits(sr[i]), bits(pr[i])) << i;
                ASSERT_EQ(bits(fl[i]), bits(pl[i])) << i;
            }
        }
    }
}

// downUp (a block's down-sampling beside the next one's up-sampling) gives
// the bits of down, then up, at lengths that differ and that do not.
TEST(Oversampler, DownBesideUpGivesTheBitsOfOneAfterTheOther) {
    const int n = 1500;
    const auto l = noise(n, 3), r = noise(n, 4);
    const int lengths[] = {128, 5, 77, 128, 1, 64, 64, 33};
    for (int factor : kFactors) {
        SCOPED_TRACE(factor);
        dsp::Resampler fused(factor), apart(factor);
        std::vector<float> hi[4], out[4];
        for (auto& h : hi) h.resize(dsp::Resampler::kMaxFrames * 16);
        for (auto& o : out) o.resize(n);
        const float* in[2] = {l.data(), r.data()};
        float* up[2] = {hi[0].data(), hi[1].data()};
        fused.up(in, 2, lengths[0], up);
        float* upApart[2] = {hi[2].data(), hi[3].data()};
        apart.up(in, 2, lengths[0], upApart);
        for (int done = 0, k = 0; done + lengths[k % 8] < n; ++k) {
            const int m = lengths[k % 8], next = std::min(lengths[(k + 1) % 8], n - done - m);
            for (int c = 0; c < 2; ++c)
                for (std::size_t i = 0; i < hi[c].size(); ++i)
                    ASSERT_EQ(bits(hi[c][i]), bits(hi[c + 2][i])) << i;
            std::vector<float> processed[2] = {hi[0], hi[1]};  // the same input to both
            for (auto& p : processed)
                for (float& x : p) x = x * 0.75f + 0.1f;
            const float* high[2] = {processed[0].data(), processed[1].data()};
            const float* following[2] = {l.data() + done + m, r.data() + done + m};
            float* fusedOut[2] = {out[0].data() + done, out[1].data() + done};
            fused.downUp(high, m, fusedOut, following, next, up);
            float* apartOut[2] = {out[2].data() + done, out[3].data() + done};
            apart.down(high, 2, m, apartOut);
            apart.up(following, 2, next, upApart);
            done += m;
        }
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i) ASSERT_EQ(bits(out[c][i]), bits(out[c + 2][i])) << i;
    }
}

// Amplitude and delay of a sine through up and down at one factor.
struct SineResponse {
    double gainDb;
    double delayFrames;
};

SineResponse sineThrough(int factor, double hertz) {
    const int n = 16384, skip = 4096;
    std::vector<float> x(n), y(n), unused(n);
    for (int i = 0; i < n; ++i)
        x[i] = static_cast<float>(0.5 * std::sin(2 * kPi * hertz * i / 44100));
    dsp::Resampler r(factor);
    throughSampler(r, 1, x.data(), x.data(), y.data(), unused.data(), n);
    std::complex<double> in = 0, out = 0;
    for (int i = skip; i < n; ++i) {
        const auto w = std::polar(1.0, -2 * kPi * hertz * i / 44100);
        in += static_cast<double>(x[i]) * w;
        out += static_cast<double>(y[i]) * w;
    }
    const double phase = -std::arg(out / in);
    return {20 * std::log10(std::abs(out) / std::abs(in)), phase * 44100 / (2 * kPi * hertz)};
}

// Flat to 0.01 dB up to 20 kHz at 44.1 kHz, and at low frequencies the
// delay the latency rounds.
TEST(Oversampler, PassbandIsFlatAndLatencyIsTheLowFrequencyDelay) {
    for (int factor : kFactors) {
        SCOPED_TRACE(factor);
        for (double f : {100.0, 1000.0, 5000.0, 10000.0, 15000.0, 19000.0, 20000.0})
            EXPECT_NEAR(sineThrough(factor, f).gainDb, 0.0, 0.01) << f << " Hz";
        EXPECT_NEAR(sineThrough(factor, 200.0).delayFrames, dsp::oversamplingLatency(factor), 0.5);
    }
    EXPECT_EQ(dsp::oversamplingLatency(1), 0);
    EXPECT_EQ(dsp::oversamplingLatency(3), 0);
}

// The up-sampler's images of a sine, at every multiple of the base rate
// plus and minus its frequency, are 100 dB down. The sine sits on a bin of
// the transform, so that no leakage hides them.
TEST(Oversampler, UpSamplerImagesAreDeepInTheStopband) {
    const int n = 4096;
    const double hertz = 464 * 44100.0 / n;  // about 5 kHz, on a bin
    std::vector<float> x(n);
    for (int i = 0; i < n; ++i)
        x[i] = static_cast<float>(0.5 * std::sin(2 * kPi * hertz * i / 44100));
    for (int factor : kFactors) {
        SCOPED_TRACE(factor);
        const int hiN = n * factor;
        dsp::Resampler r(factor);
        std::vector<float> hi(hiN);
        for (int done = 0; done < n; done += 32) {
            const float* in[2] = {x.data() + done, x.data() + done};
            float* out[2] = {hi.data() + done * factor, hi.data() + done * factor};
            r.up(in, 1, 32, out);
        }
        auto level = [&](double f) {  // over the second half, once settled
            std::complex<double> s = 0;
            for (int i = hiN / 2; i < hiN; ++i)
                s += static_cast<double>(hi[i]) *
                     std::polar(1.0, -2 * kPi * f * i / (44100.0 * factor));
            return std::abs(s) / (hiN / 2);
        };
        const double signal = level(hertz);
        double worst = 0;
        for (int m = 1; m < factor; ++m)
            for (double image : {44100.0 * m - hertz, 44100.0 * m + hertz})
                if (image < 22050.0 * factor) worst = std::max(worst, level(image));
        EXPECT_LT(20 * std::log10(worst / signal), -100.0);
    }
}

void expectSameBits(const std::vector<float>& a, const std::vector<float>& b) {
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) ASSERT_EQ(bits(a[i]), bits(b[i])) << i;
}

// Factor 1 is the Engine: the same bits, initial coefficients and set ones.
TEST(OversampledEngine, FactorOneIsTheEngineBitForBit) {
    const int n = 5000;
    const auto l = noise(n, 3), r = noise(n, 4);
    for (bool shared : {false, true}) {
        for (bool set : {false, true}) {
            Engine plain;
            OversampledEngine over;
            if (set) {
                const float values[] = {0.7f, 0.4f, 0.3f, 0.8f, 0.5f};
                for (int i = 0; i < kNumParams; ++i) {
                    plain.setParameter(i, values[i]);
                    over.setParameter(i, values[i]);
                }
            }
            std::vector<float> pl(n), pr(n), ol(n), orr(n);
            if (shared) {
                plain.processShared(l.data(), pl.data(), pr.data(), n);
                over.processShared(l.data(), ol.data(), orr.data(), n);
            } else {
                plain.processStereo(l.data(), r.data(), pl.data(), pr.data(), n,
                                    dsp::Output::Replace);
                over.processStereo(l.data(), r.data(), ol.data(), orr.data(), n);
            }
            expectSameBits(pl, ol);
            expectSameBits(pr, orr);
            for (int i = 0; i < kNumParams; ++i)
                EXPECT_EQ(bits(plain.getParameter(i)), bits(over.getParameter(i)));
        }
    }
}

// The shared-input path equals the stereo path fed the same signal twice,
// at every factor, and its two outputs are equal.
TEST(OversampledEngine, SharedInputEqualsStereoOfTheSameSignal) {
    const int n = 2000;
    const auto x = noise(n, 5);
    for (int factor : kFactors) {
        SCOPED_TRACE(factor);
        OversampledEngine a, b;
        a.setFactor(factor);
        b.setFactor(factor);
        a.setParameter(kPreGain, 0.1f);
        b.setParameter(kPreGain, 0.1f);
        std::vector<float> al(n), ar(n), bl(n), br(n);
        a.processShared(x.data(), al.data(), ar.data(), n);
        b.processStereo(x.data(), x.data(), bl.data(), br.data(), n);
        expectSameBits(al, ar);
        expectSameBits(al, bl);
        expectSameBits(bl, br);
    }
}

// Cut-offs keep their Hz, the envelope its dB/s, the gains their values. The
// envelope's decay is a float near 1: its steps are about 0.023 dB/s at
// 44.1 kHz and grow with the rate.
TEST(OversampledEngine, ParametersKeepTheirUnitsAtTheHigherRate) {
    struct Case {
        int index;
        float unit;
        double tolerance;  // relative; the envelope's in dB/s at the base rate
    };
    const Case cases[] = {
        {kPreCutoff, 400.0f, 1e-5},    {kPreCutoff, 9000.0f, 1e-5}, {kPostCutoff, 20.0f, 1e-4},
        {kPostCutoff, 19500.0f, 1e-5}, {kEnvSpeed, 6.0f, 0.025},    {kEnvSpeed, 2000.0f, 0.025},
    };
    for (const Case& c : cases) {
        const float v = normalisedFromUnit(c.index, c.unit, 44100.0);
        for (int factor : kFactors) {
            SCOPED_TRACE(testing::Message() << c.index << " " << c.unit << " at " << factor);
            const float high = oversampledNormalised(c.index, v, factor);
            const double atBase = unitFromNormalised(c.index, v, 44100.0);
            const double atHigh = unitFromNormalised(c.index, high, 44100.0 * factor);
            const double allowed =
                c.index == kEnvSpeed ? c.tolerance * factor : c.tolerance * atBase;
            EXPECT_NEAR(atHigh, atBase, allowed);
        }
    }
    for (int factor : {1, 3, 2, 16}) {
        EXPECT_EQ(bits(oversampledNormalised(kPreGain, 0.3f, factor)), bits(0.3f));
        EXPECT_EQ(bits(oversampledNormalised(kPostGain, 0.7f, factor)), bits(0.7f));
    }
    // Ends and what is no factor stay as they are.
    for (float v : {0.0f, 1.0f, 1.5f, -0.25f})
        EXPECT_EQ(bits(oversampledNormalised(kPreCutoff, v, 16)), bits(v)) << v;
    EXPECT_EQ(bits(oversampledNormalised(kEnvSpeed, 0.0f, 16)), bits(0.0f));
    EXPECT_EQ(bits(oversampledNormalised(kEnvSpeed, 0.4f, 3)), bits(0.4f));
    // The slowest fall at 16 times the rate is the ceiling's, not a decay of 1.
    EXPECT_EQ(bits(oversampledNormalised(kEnvSpeed, 1.0f, 16)), bits(1.0f));
}

// Above half the rate the −3 dB point is undefined; the filter keeps its
// level at half the base rate there: continuous where the two rules meet.
TEST(OversampledEngine, CutOffMappingIsContinuousAtHalfTheRate) {
    const float edge = std::cbrt(2.0f * std::sqrt(2.0f) - 2.0f);  // weight 2√2 − 2
    for (int factor : kFactors) {
        const float below = oversampledNormalised(kPreCutoff, std::nextafter(edge, 0.0f), factor);
        const float above = oversampledNormalised(kPreCutoff, std::nextafter(edge, 1.0f), factor);
        // Continuous, with the slope of a square root on the side below.
        EXPECT_NEAR(below, above, 1e-3f) << factor;
        // The initial weight 0.999 (no −3 dB point) still nearly passes.
        const float initial =
            oversampledNormalised(kPreCutoff, kParams[kPreCutoff].defaultValue, factor);
        EXPECT_GT(initial, 0.5f);
        EXPECT_LT(initial, 1.0f);
    }
}

// A factor change on a running engine allocates nothing and gives no NaN
// and no burst; neither does processing at 16.
TEST(OversampledEngine, FactorChangesAllocateNothingAndStayBounded) {
    OversampledEngine e;
    e.setParameter(kPreGain, 0.5f);
    e.setParameter(kEnvSpeed, 0.0f);
    const int n = 1000;
    const auto x = noise(n, 6, 1.0f);
    std::vector<float> l(n), r(n);
    const long before = test::allocationCount();
    for (int factor : {16, 2, 8, 1, 4, 16, 16, 1}) {
        e.setFactor(factor);
        e.processStereo(x.data(), x.data() + 1, l.data(), r.data(), n - 1);
        e.processShared(x.data(), l.data(), r.data(), n);
        for (int i = 0; i < n; ++i) {
            ASSERT_TRUE(std::isfinite(l[i]) && std::fabs(l[i]) < 4.0f) << factor << " " << i;
            ASSERT_TRUE(std::isfinite(r[i]) && std::fabs(r[i]) < 4.0f) << factor << " " << i;
        }
    }
    EXPECT_EQ(test::allocationCount(), before);
    EXPECT_EQ(e.latency(), 0);  // back at factor 1
}

// In-place and crossed buffers give what separate ones give.
TEST(OversampledEngine, InPlaceAndCrossedBuffersGiveTheSameBits) {
    const int n = 777;
    const auto l = noise(n, 7), r = noise(n, 8);
    OversampledEngine a, b, c;
    for (auto* e : {&a, &b, &c}) e->setFactor(4);
    std::vector<float> al(n), ar(n), bl = l, br = r, cl = l, cr = r;
    a.processStereo(l.data(), r.data(), al.data(), ar.data(), n);
    b.processStereo(bl.data(), br.data(), bl.data(), br.data(), n);
    c.processStereo(cl.data(), cr.data(), cr.data(), cl.data(), n);
    expectSameBits(al, bl);
    expectSameBits(ar, br);
    expectSameBits(al, cr);
    expectSameBits(ar, cl);
}

}  // namespace
