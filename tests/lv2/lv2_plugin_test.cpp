// The built LV2 bundle against the built VST 2 plug-in and the engine's
// tables: the description's ports are the tables', and the LV2 library,
// loaded as an LV2 host loads it, gives the VST 2 plug-in's bits at 44.1 kHz
// for the same input, block sizes, parameter changes (in units or from 0 to
// 1) and buffer sharing; it resets on activate, takes any float on any
// control, holds its frequencies at other rates and bypasses without a click.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <lv2/core/lv2.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <limits>
#include <numbers>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "engine/fp_state.h"
#include "engine/oversampled_engine.h"
#include "engine/parameter_units.h"
#include "engine/parameters.h"
#include "lv2/vrel_lv2_ports.h"
#include "tests/integration/plugin_host.h"
#include "tests/test_support.h"

namespace vrel::test {
namespace {

using lv2::kEnabled;
using lv2::kFirstUnit;
using lv2::kLatency;
using lv2::kNumPorts;
using lv2::kOversampling;
constexpr std::uint32_t kInL = lv2::kInLeft, kInR = lv2::kInRight, kOutL = lv2::kOutLeft,
                        kOutR = lv2::kOutRight;

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// One control port as vrel.ttl describes it.
struct ControlPort {
    std::string symbol, name;
    float minimum = -1, maximum = -1, initial = -1;
};

// The ports of vrel.ttl, by index: each port's block starts at its
// lv2:index. The numbers are read as a host reads them, to the nearest float;
// an audio port has none.
std::vector<ControlPort> controlPorts() {
    const std::string ttl = readFile(std::string(VREL_LV2_BUNDLE) + "/vrel.ttl");
    std::vector<ControlPort> ports(kNumPorts);
    const std::regex index(R"re(lv2:index (\d+) ;)re");
    for (auto it = std::sregex_iterator(ttl.begin(), ttl.end(), index);
         it != std::sregex_iterator(); ++it) {
        const int i = std::stoi((*it)[1]);
        if (i >= static_cast<int>(kNumPorts) ||
            (i >= static_cast<int>(kInL) && i <= static_cast<int>(kOutR)))
            continue;
        const std::size_t start = it->position(0);
        const std::string block = ttl.substr(start, ttl.find("lv2:index", start + 1) - start);
        std::smatch m;
        auto text = [&](const char* pattern) {
            return std::regex_search(block, m, std::regex(pattern)) ? m[1].str() : std::string("?");
        };
        ports[i].symbol = text(R"re(lv2:symbol "([^"]*)")re");
        ports[i].name = text(R"re(lv2:name "([^"]*)")re");
        const std::string initial = text(R"re(lv2:default ([-+0-9.e]+))re");
        ports[i].initial = initial == "?" ? -1.0f : std::stof(initial);  // none on an output
        ports[i].minimum = std::stof(text(R"re(lv2:minimum ([-+0-9.e]+))re"));
        ports[i].maximum = std::stof(text(R"re(lv2:maximum ([-+0-9.e]+))re"));
    }
    return ports;
}

// The LV2 library, opened once, and one instance of it.
const LV2_Descriptor* descriptor() {
    static const LV2_Descriptor* d = [] {
        const std::string path = std::string(VREL_LV2_BUNDLE) + "/vrel.so";
        void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!lib) return static_cast<const LV2_Descriptor*>(nullptr);
        auto entry = reinterpret_cast<LV2_Descriptor_Function>(dlsym(lib, "lv2_descriptor"));
        return entry ? entry(0) : nullptr;
    }();
    return d;
}

class Lv2Instance {
public:
    // Every control port at its default from vrel.ttl, as a host sets them,
    // and activated.
    explicit Lv2Instance(double rate = 44100.0) : controls_(kNumPorts) {
        const LV2_Feature* const features[] = {nullptr};
        handle_ = descriptor()->instantiate(descriptor(), rate, VREL_LV2_BUNDLE, features);
        const std::vector<ControlPort> ports = controlPorts();
        for (std::uint32_t i = 0; i < kNumPorts; ++i) {
            if (i >= kInL && i <= kOutR) continue;
            controls_[i] = ports[i].initial;
            connect(i, &controls_[i]);
        }
        activate();
    }
    ~Lv2Instance() { descriptor()->cleanup(handle_); }
    Lv2Instance(const Lv2Instance&) = delete;
    Lv2Instance& operator=(const Lv2Instance&) = delete;

    void connect(std::uint32_t port, void* data) {
        descriptor()->connect_port(handle_, port, data);
    }
    void activate() { descriptor()->activate(handle_); }
    void deactivate() {
        if (descriptor()->deactivate) descriptor()->deactivate(handle_);
    }
    // A port's value: the 0-to-1 control of parameter i, or its control in its unit.
    void setControl(int i, float v) { controls_[i] = v; }
    void setUnit(int i, float v) { controls_[kFirstUnit + i] = v; }
    void setPort(std::uint32_t port, float v) { controls_[port] = v; }
    void run(const float* inL, const float* inR, float* outL, float* outR, std::uint32_t n) {
        connect(kInL, const_cast<float*>(inL));
        connect(kInR, const_cast<float*>(inR));
        connect(kOutL, outL);
        connect(kOutR, outR);
        descriptor()->run(handle_, n);
    }

private:
    LV2_Handle handle_ = nullptr;
    std::vector<float> controls_;
};

std::vector<float> signal(std::size_t n, std::uint32_t seed) {
    std::vector<float> s(n);
    Lcg random{seed};
    for (auto& v : s) v = signedUnit(random.next()) * 0.9f;
    return s;
}

void expectSameBits(const std::vector<float>& lv2, const std::vector<float>& vst,
                    const char* what) {
    ASSERT_EQ(lv2.size(), vst.size());
    for (std::size_t i = 0; i < lv2.size(); ++i)
        ASSERT_EQ(bits(lv2[i]), bits(vst[i])) << what << ", sample " << i;
}

TEST(Lv2Bundle, DescriptionHasTheEngineTablesPorts) {
    ASSERT_NE(descriptor(), nullptr) << dlerror();
    EXPECT_STREQ(descriptor()->URI, VREL_LV2_URI);
    const std::string manifest = readFile(std::string(VREL_LV2_BUNDLE) + "/manifest.ttl");
    EXPECT_NE(manifest.find(std::string("<") + VREL_LV2_URI + ">"), std::string::npos);

    Instance vst;
    const std::vector<ControlPort> ports = controlPorts();
    for (int i = 0; i < kNumParams; ++i) {
        SCOPED_TRACE(kParams[i].symbol);
        // The first release's control: the VST 2 parameter, from 0 to 1, its
        // default exactly what a fresh VST 2 instance reports.
        const ControlPort& legacy = ports[lv2::kFirstLegacy + i];
        EXPECT_EQ(legacy.symbol, kParams[i].symbol);
        EXPECT_EQ(legacy.name, vst.text(effGetParamName, i) + " (0 to 1)");
        EXPECT_EQ(bits(legacy.initial), bits(vst.getParameter(i)));
        EXPECT_EQ(legacy.minimum, 0.0f);
        EXPECT_EQ(legacy.maximum, 1.0f);
        // The control in its unit.
        const ControlPort& unit = ports[kFirstUnit + i];
        EXPECT_EQ(unit.symbol, kParams[i].units.symbol);
        // The unit in the name too: not every host shows units:unit.
        EXPECT_EQ(unit.name, vst.text(effGetParamName, i) + " (" + kParams[i].units.unitText + ")");
        EXPECT_EQ(bits(unit.initial), bits(kParams[i].units.initial));
        EXPECT_EQ(bits(unit.minimum), bits(kParams[i].units.minimum));
        EXPECT_EQ(bits(unit.maximum), bits(kParams[i].units.maximum));
    }
    EXPECT_EQ(ports[kEnabled].symbol, "enabled");
    EXPECT_EQ(ports[kEnabled].initial, 1.0f);
}

// Control changes, each before a given block, applied to both formats: an LV2
// control port change and a VST 2 setParameter take effect at the next block.
struct Change {
    int block, param;
    float value;
    bool inUnit = false;  // the control in its unit; the VST 2 plug-in gets its 0-to-1 value
};
struct RenderCase {
    const char* name;
    std::vector<std::uint32_t> blocks;
    std::vector<Change> changes;
};
void PrintTo(const RenderCase& c, std::ostream* os) { *os << c.name; }

class SameBitsAsVst2 : public testing::TestWithParam<RenderCase> {};

TEST_P(SameBitsAsVst2, StereoRender) {
    const RenderCase& c = GetParam();
    std::size_t total = 0;
    for (auto n : c.blocks) total += n;
    const std::vector<float> inL = signal(total, 1), inR = signal(total, 2);
    std::vector<float> lv2L(total), lv2R(total), vstL(total), vstR(total);

    Lv2Instance lv2;
    Instance vst;
    std::size_t at = 0;
    for (std::size_t b = 0; b < c.blocks.size(); ++b) {
        for (const Change& ch : c.changes)
            if (ch.block == static_cast<int>(b)) {
                if (ch.inUnit) {
                    lv2.setUnit(ch.param, ch.value);
                    vst.setParameter(ch.param, normalisedFromUnit(ch.param, ch.value, 44100.0));
                } else {
                    lv2.setControl(ch.param, ch.value);
                    vst.setParameter(ch.param, ch.value);
                }
            }
        const std::uint32_t n = c.blocks[b];
        lv2.run(&inL[at], &inR[at], &lv2L[at], &lv2R[at], n);
        vst.processReplacing(const_cast<float*>(&inL[at]), const_cast<float*>(&inR[at]), &vstL[at],
                             &vstR[at], static_cast<VstInt32>(n));
        at += n;
    }
    expectSameBits(lv2L, vstL, "left");
    expectSameBits(lv2R, vstR, "right");
}

INSTANTIATE_TEST_SUITE_P(Cases, SameBitsAsVst2,
                         testing::Values(RenderCase{"defaults", {333, 1, 4097, 64}, {}},
                                         RenderCase{"full_drive_dark",
                                                    {333, 333, 1000},
                                                    {{0, kPreGain, 1.0f}, {0, kPostCutoff, 0.3f}}},
                                         RenderCase{"changes_between_blocks",
                                                    {100, 1, 257, 4097},
                                                    {{1, kPreGain, 0.4f},
                                                     {2, kEnvSpeed, 0.5f},
                                                     {2, kPreCutoff, 0.7f},
                                                     {3, kPostGain, 1.0f},
                                                     {3, kPreGain, 0.0f}}},
                                         // In units, as a user sets them.
                                         RenderCase{"units",
                                                    {300, 1, 700},
                                                    {{0, kPreCutoff, 940.0f, true},
                                                     {0, kEnvSpeed, 26.0f, true},
                                                     {1, kPreGain, 14.0f, true},
                                                     {1, kPostCutoff, 3900.0f, true},
                                                     {2, kPostGain, -3.5f, true}}},
                                         RenderCase{"units_at_their_ends",
                                                    {300, 300},
                                                    {{0, kPreCutoff, 5.0f, true},
                                                     {0, kEnvSpeed, 100000.0f, true},
                                                     {0, kPreGain, kMaxDriveDecibels, true},
                                                     {0, kPostGain, kMaxOutputDecibels, true},
                                                     {1, kPreCutoff, kOpenCutoff, true},
                                                     {1, kEnvSpeed, 0.05f, true}}},
                                         // Back at the default after a change: written, as a VST 2
                                         // host writes it (no 0-to-1 value gives the initial
                                         // cut-off coefficient exactly).
                                         RenderCase{"back_to_default",
                                                    {200, 200, 200},
                                                    {{1, kPreCutoff, 940.0f, true},
                                                     {2, kPreCutoff, kOpenCutoff, true},
                                                     {1, kEnvSpeed, 3.0f, true},
                                                     {2, kEnvSpeed, kInitialEnvFall, true}}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Lv2Plugin, OneBufferOnBothInputsTakesTheSharedInputPath) {
    // Blocks with one buffer on both inputs advance only the left channel's
    // state (as the VST 2 plug-in's processReplacing does for one pointer);
    // the later blocks with two inputs show it in the right channel.
    const std::vector<float> mono = signal(700, 3), inL = signal(500, 4), inR = signal(500, 5);
    Lv2Instance lv2;
    Instance vst;
    std::vector<float> lv2L(1200), lv2R(1200), vstL(1200), vstR(1200);
    lv2.setControl(kPreGain, 0.2f);
    vst.setParameter(kPreGain, 0.2f);
    lv2.run(mono.data(), mono.data(), lv2L.data(), lv2R.data(), 700);
    auto* m = const_cast<float*>(mono.data());
    vst.processReplacing(m, m, vstL.data(), vstR.data(), 700);
    lv2.run(inL.data(), inR.data(), &lv2L[700], &lv2R[700], 500);
    vst.processReplacing(const_cast<float*>(inL.data()), const_cast<float*>(inR.data()), &vstL[700],
                         &vstR[700], 500);
    expectSameBits(lv2L, vstL, "left");
    expectSameBits(lv2R, vstR, "right");
}

TEST(Lv2Plugin, InPlaceAndCrossedBuffersGiveTheSeparateBuffersResult) {
    constexpr std::uint32_t n = 777;
    const std::vector<float> inL = signal(n, 6), inR = signal(n, 7);
    std::vector<float> refL(n), refR(n);
    {
        Lv2Instance lv2;
        lv2.run(inL.data(), inR.data(), refL.data(), refR.data(), n);
    }
    struct Wiring {
        const char* name;
        bool crossed;  // left output on the right input's buffer and back
    };
    for (const Wiring w : {Wiring{"in place", false}, Wiring{"crossed", true}}) {
        std::vector<float> a = inL, b = inR;
        Lv2Instance lv2;
        if (w.crossed)
            lv2.run(a.data(), b.data(), b.data(), a.data(), n);
        else
            lv2.run(a.data(), b.data(), a.data(), b.data(), n);
        expectSameBits(w.crossed ? b : a, refL, w.name);
        expectSameBits(w.crossed ? a : b, refR, w.name);
    }
    // One buffer in, written over by the left output.
    std::vector<float> sharedRef(n), sharedRefR(n), buf = inL, outR(n);
    {
        Lv2Instance lv2;
        lv2.run(inL.data(), inL.data(), sharedRef.data(), sharedRefR.data(), n);
    }
    Lv2Instance lv2;
    lv2.run(buf.data(), buf.data(), buf.data(), outR.data(), n);
    expectSameBits(buf, sharedRef, "shared, in place");
    expectSameBits(outR, sharedRefR, "shared, in place, right");
}

TEST(Lv2Plugin, NullPortsAndEmptyBlocksChangeNothing) {
    const LV2_Feature* const features[] = {nullptr};
    LV2_Handle h = descriptor()->instantiate(descriptor(), 48000.0, VREL_LV2_BUNDLE, features);
    ASSERT_NE(h, nullptr);
    descriptor()->run(h, 0);  // nothing connected
    descriptor()->run(h, 64);
    for (std::uint32_t p = 0; p <= kOutR; ++p) descriptor()->connect_port(h, p, nullptr);
    descriptor()->run(h, 64);
    descriptor()->cleanup(h);

    // A block of 0 frames leaves the outputs and the state alone: the next
    // block sounds like a fresh VST 2 instance's first.
    const std::vector<float> inL = signal(300, 8), inR = signal(300, 9);
    std::vector<float> lv2L(300, 7.0f), lv2R(300, 7.0f), vstL(300), vstR(300);
    Lv2Instance lv2;
    lv2.run(inL.data(), inR.data(), lv2L.data(), lv2R.data(), 0);
    EXPECT_EQ(lv2L[0], 7.0f);
    EXPECT_EQ(lv2R[0], 7.0f);
    lv2.run(inL.data(), inR.data(), lv2L.data(), lv2R.data(), 300);
    Instance vst;
    vst.processReplacing(const_cast<float*>(inL.data()), const_cast<float*>(inR.data()),
                         vstL.data(), vstR.data(), 300);
    expectSameBits(lv2L, vstL, "left");
    expectSameBits(lv2R, vstR, "right");
}

// Renders a signal through an instance in blocks of 256 frames.
void render(Lv2Instance& lv2, const std::vector<float>& inL, const std::vector<float>& inR,
            std::vector<float>& outL, std::vector<float>& outR) {
    outL.assign(inL.size(), 0.0f);
    outR.assign(inR.size(), 0.0f);
    for (std::size_t at = 0; at < inL.size(); at += 256) {
        const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(256, inL.size() - at));
        lv2.run(&inL[at], &inR[at], &outL[at], &outR[at], n);
    }
}

TEST(Lv2Plugin, ReactivatedInstanceSoundsAsAFreshOne) {
    // A loud passage with settings that leave a long history (a slow
    // envelope, dark filters), a control moved and set back to its default,
    // then deactivate and activate: the next signal comes out as from a
    // fresh instance with the same controls.
    const std::vector<float> loudL = signal(20000, 10), loudR = signal(20000, 11);
    std::vector<float> quietL = signal(5000, 12), quietR = signal(5000, 13);
    for (auto* q : {&quietL, &quietR})
        for (float& v : *q) v *= 0.01f;
    const auto settle = [](Lv2Instance& lv2) {
        lv2.setUnit(kEnvSpeed, 0.5f);
        lv2.setUnit(kPreCutoff, 300.0f);
        lv2.setUnit(kPostGain, 6.0f);
    };
    std::vector<float> usedL, usedR, freshL, freshR, sink1, sink2;
    Lv2Instance used;
    settle(used);
    used.setUnit(kPostCutoff, 500.0f);
    render(used, loudL, loudR, sink1, sink2);
    used.setUnit(kPostCutoff, kOpenCutoff);  // back at its default: written
    render(used, loudL, loudR, sink1, sink2);
    used.deactivate();
    used.activate();
    render(used, quietL, quietR, usedL, usedR);

    Lv2Instance fresh;
    settle(fresh);
    render(fresh, quietL, quietR, freshL, freshR);
    expectSameBits(usedL, freshL, "left");
    expectSameBits(usedR, freshR, "right");
}

// Any float on any control: a finite output no louder than the plug-in can
// make (the envelope is at most the input's peak, the shaped signal at most
// 1, the output gain at most 3).
// The most the oversampler's filters can raise the peak of a bounded signal:
// the up-sampler's largest sum of |impulse response| over one output phase
// (1.9) times the down-sampler's (3.8).
constexpr float kOversamplerPeakGain = 1.9f * 3.8f;

TEST(Lv2Plugin, AnyFloatOnAnyControlGivesABoundedOutput) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(),
                         -std::numeric_limits<float>::quiet_NaN(),
                         inf,
                         -inf,
                         -1.4e-45f,
                         1.4e-45f,
                         -1.0f,
                         2.0f,
                         10.0f,
                         -3e38f,
                         3.4e38f,
                         1e5f};
    const std::vector<float> inL = signal(1500, 14), inR = signal(1500, 15);
    float peak = 0.0f;
    for (std::size_t i = 0; i < inL.size(); ++i)
        peak = std::max({peak, std::fabs(inL[i]), std::fabs(inR[i])});
    for (std::uint32_t port = 0; port < kNumPorts; ++port) {
        if (port >= kInL && port <= kOutR) continue;
        for (const float value : bad) {
            Lv2Instance lv2;
            lv2.setPort(port, value);
            std::vector<float> outL, outR;
            render(lv2, inL, inR, outL, outR);
            const float bound = 3.0f * peak * (port == kOversampling ? kOversamplerPeakGain : 1.0f);
            for (std::size_t i = 0; i < outL.size(); ++i) {
                for (const float y : {outL[i], outR[i]}) {
                    ASSERT_TRUE(std::isfinite(y) && std::fabs(y) <= bound)
                        << "port " << port << " = " << value << ": sample " << i << " is " << y;
                }
            }
        }
    }
}

// The first release's 0-to-1 controls, as an old session restores them,
// still act; a change of the control in its unit takes over, and a 0-to-1
// control set back to its default (as presets do) hands the parameter back.
TEST(Lv2Plugin, FirstReleaseControlsAndUnitControlsTakeTurns) {
    // Blocks of 1000 frames, each after changes of LV2 ports and the same
    // parameters of the VST 2 plug-in.
    struct Step {
        std::vector<std::pair<std::uint32_t, float>> ports;
        std::vector<std::pair<int, float>> vst2;
    };
    const auto check = [](const char* what, const std::vector<Step>& steps) {
        const std::size_t n = 1000 * steps.size();
        const std::vector<float> inL = signal(n, 16), inR = signal(n, 17);
        std::vector<float> lv2L(n), lv2R(n), vstL(n), vstR(n);
        Lv2Instance lv2;
        Instance vst;
        for (std::size_t b = 0; b < steps.size(); ++b) {
            for (const auto& [port, v] : steps[b].ports) lv2.setPort(port, v);
            for (const auto& [i, v] : steps[b].vst2) vst.setParameter(i, v);
            const std::size_t at = 1000 * b;
            lv2.run(&inL[at], &inR[at], &lv2L[at], &lv2R[at], 1000);
            vst.processReplacing(const_cast<float*>(&inL[at]), const_cast<float*>(&inR[at]),
                                 &vstL[at], &vstR[at], 1000);
        }
        expectSameBits(lv2L, vstL, what);
        expectSameBits(lv2R, vstR, what);
    };
    const float preGainDefault = normalisedFor(kPreGain, kInitialPreGain);
    check("old session",
          {{{{kPreGain, 0.3f}, {kEnvSpeed, 0.5f}}, {{kPreGain, 0.3f}, {kEnvSpeed, 0.5f}}}});
    check("unit control moved after an old session's restore",
          {{{{kPreGain, 0.3f}}, {{kPreGain, 0.3f}}},
           {{{kFirstUnit + int{kPreGain}, 20.0f}},
            {{kPreGain, normalisedFromUnit(kPreGain, 20.0f, 44100.0)}}}});
    check("preset after an old session's restore",
          {{{{kPreGain, 0.3f}}, {{kPreGain, 0.3f}}},
           {{{kPreGain, preGainDefault}, {kFirstUnit + int{kPreGain}, kInitialDriveDecibels}},
            {{kPreGain, normalisedFromUnit(kPreGain, kInitialDriveDecibels, 44100.0)}}}});
}

// The amplitude of the steady part of a sine's render: the RMS of the last
// tenth of a second, times √2.
double steadyAmplitude(double rate, float hertz, int param, float value, float envelope) {
    const auto n = static_cast<std::size_t>(rate);
    std::vector<float> in(n);
    for (std::size_t i = 0; i < n; ++i)
        in[i] = static_cast<float>(0.01 * std::sin(2 * std::numbers::pi * hertz * i / rate));
    Lv2Instance lv2(rate);
    // A drive of 1: sin(u) is u within 2e-5 at this level.
    lv2.setUnit(kEnvSpeed, envelope);
    lv2.setUnit(kPreGain, 0.0f);
    lv2.setUnit(param, value);
    std::vector<float> outL, outR;
    render(lv2, in, in, outL, outR);
    const auto window = static_cast<std::size_t>(rate / 10);
    double sum = 0;
    for (std::size_t i = n - window; i < n; ++i) sum += static_cast<double>(outL[i]) * outL[i];
    return std::sqrt(2 * sum / window);
}

// The cut-offs hold their frequency at every rate: a sine at the control's
// frequency comes out 3 dB down through the post-filter. Through the
// pre-filter it is 6 dB down, since the envelope that scales the output
// follows the filtered signal too. (Before the controls had units, the same
// settings gave a 1 kHz tone −5.8 dB at 48 kHz and −1.9 dB at 96 kHz.)
TEST(Lv2Plugin, CutoffFrequenciesHoldAtEveryRate) {
    for (const double rate : {44100.0, 48000.0, 96000.0}) {
        for (const float hertz : {200.0f, 1000.0f, 5000.0f}) {
            // Through the post-filter with a steady envelope at the input's
            // peak; through the pre-filter with one that has forgotten the
            // filter's first transient by the last tenth of a second.
            const double open = steadyAmplitude(rate, hertz, kPostCutoff, kOpenCutoff, 0.05f);
            const double post = steadyAmplitude(rate, hertz, kPostCutoff, hertz, 0.05f);
            const double openPre = steadyAmplitude(rate, hertz, kPreCutoff, kOpenCutoff, 100.0f);
            const double pre = steadyAmplitude(rate, hertz, kPreCutoff, hertz, 100.0f);
            std::printf("%6.0f Hz at %6.0f Hz: post-filter %.4f dB, pre-filter %.4f dB\n",
                        static_cast<double>(hertz), rate, 20 * std::log10(post / open),
                        20 * std::log10(pre / openPre));
            EXPECT_NEAR(20 * std::log10(post / open), -3.0103, 0.02) << hertz << " Hz at " << rate;
            EXPECT_NEAR(20 * std::log10(pre / openPre), -6.0206, 0.04)
                << hertz << " Hz at " << rate;
        }
    }
}

// The envelope's fall holds its rate in dB per second at every rate: after
// a loud burst, silence, and a quiet steady tone whose output shows the
// envelope falling.
TEST(Lv2Plugin, EnvelopeFallHoldsItsRateAtEveryRate) {
    for (const double rate : {44100.0, 48000.0, 96000.0}) {
        const auto n = static_cast<std::size_t>(rate);
        std::vector<float> in(n);
        for (std::size_t i = 0; i < n; ++i) {
            const double level = i < n / 10 ? 1.0 : 1e-3;  // a loud tenth of a second first
            in[i] = static_cast<float>(level * std::sin(2 * std::numbers::pi * 1000 * i / rate));
        }
        Lv2Instance lv2(rate);
        lv2.setUnit(kEnvSpeed, 20.0f);
        lv2.setUnit(kPreGain, 0.0f);
        std::vector<float> outL, outR;
        render(lv2, in, in, outL, outR);
        // The output is envelope × (signal); over the quiet part the
        // envelope falls 20 dB/s while the signal stays: compare two
        // windows 0.5 s apart.
        const auto rms = [&](std::size_t from) {
            const auto w = static_cast<std::size_t>(rate / 20);
            double sum = 0;
            for (std::size_t i = from; i < from + w; ++i)
                sum += static_cast<double>(outL[i]) * outL[i];
            return std::sqrt(sum / w);
        };
        const double fall = 20 * std::log10(rms(static_cast<std::size_t>(0.2 * rate)) /
                                            rms(static_cast<std::size_t>(0.7 * rate)));
        std::printf("%6.0f Hz: the envelope set to 20 dB/s falls %.3f dB in 0.5 s\n", rate, fall);
        EXPECT_NEAR(fall, 10.0, 0.05) << rate;
    }
}

TEST(Lv2Plugin, BypassPassesTheInputAndCrossfadesWithoutAClick) {
    // A 100 Hz sine, driven hard and scaled by 3: the processed signal is far
    // from the input, so an instant switch would jump.
    const std::size_t n = 44100;
    std::vector<float> in(n);
    for (std::size_t i = 0; i < n; ++i)
        in[i] = static_cast<float>(0.8 * std::sin(2 * std::numbers::pi * 100 * i / 44100.0));
    const auto largestStep = [](const std::vector<float>& x, std::size_t from, std::size_t to) {
        float step = 0.0f;
        for (std::size_t i = from + 1; i < to; ++i)
            step = std::max(step, std::fabs(x[i] - x[i - 1]));
        return step;
    };
    const auto setUp = [](Lv2Instance& lv2) {
        lv2.setUnit(kPreGain, 30.0f);
        lv2.setUnit(kPostGain, kMaxOutputDecibels);
    };
    Lv2Instance wetOnly;
    setUp(wetOnly);
    std::vector<float> wetL, wetR;
    render(wetOnly, in, in, wetL, wetR);

    // Off from the start: the input, to the bit, also in place.
    {
        Lv2Instance off;
        setUp(off);
        off.setPort(kEnabled, 0.0f);
        off.activate();
        std::vector<float> outL, outR;
        render(off, in, in, outL, outR);
        expectSameBits(outL, in, "bypassed");
        std::vector<float> buffer = in, other = in;
        off.run(buffer.data(), other.data(), other.data(), buffer.data(), 1000);
        expectSameBits(std::vector<float>(buffer.begin(), buffer.begin() + 1000),
                       std::vector<float>(in.begin(), in.begin() + 1000),
                       "bypassed, crossed buffers");
    }

    // Switched off and on again, at block boundaries of an odd size.
    Lv2Instance lv2;
    setUp(lv2);
    std::vector<float> outL(n), outR(n);
    std::size_t at = 0;
    for (const auto& [frames, enabled] : std::vector<std::pair<std::size_t, float>>{
             {10007, 1.0f}, {10007, 0.0f}, {10007, 1.0f}, {n - 30021, 1.0f}}) {
        lv2.setPort(kEnabled, enabled);
        for (std::size_t done = 0; done < frames; done += 333) {
            const auto m = static_cast<std::uint32_t>(std::min<std::size_t>(333, frames - done));
            lv2.run(&in[at + done], &in[at + done], &outL[at + done], &outR[at + done], m);
        }
        at += frames;
    }
    const float wetStep = largestStep(wetL, 1000, n), dryStep = largestStep(in, 0, n);
    const float step = largestStep(outL, 1000, n);
    std::printf(
        "largest step: %.4f switching with the fade; processed alone %.4f, input %.4f; "
        "an instant switch %.4f\n",
        static_cast<double>(step), static_cast<double>(wetStep), static_cast<double>(dryStep),
        static_cast<double>(std::fabs(wetL[10007] - in[10007])));
    // A 10 ms fade adds at most |wet − dry| / 441 to a step.
    EXPECT_LE(step, std::max(wetStep, dryStep) + 0.02f)
        << "wet " << wetStep << ", dry " << dryStep << ", instant switch "
        << std::fabs(wetL[10007] - in[10007]);
    // Before the switch, the processed signal; after the fade, the input;
    // back on, the processed signal of a fresh history, faded in.
    expectSameBits(std::vector<float>(outL.begin(), outL.begin() + 10007),
                   std::vector<float>(wetL.begin(), wetL.begin() + 10007), "on");
    expectSameBits(std::vector<float>(outL.begin() + 10007 + 441, outL.begin() + 20014),
                   std::vector<float>(in.begin() + 10007 + 441, in.begin() + 20014), "off");
}

// The oversampling control: an enumeration of 1, 2, 4, 8 and 16 after every
// port of the first release, and the latency it brings on an output port.
TEST(Lv2Bundle, OversamplingAndLatencyPortsComeLast) {
    const std::string ttl = readFile(std::string(VREL_LV2_BUNDLE) + "/vrel.ttl");
    const std::vector<ControlPort> ports = controlPorts();
    EXPECT_EQ(ports[kOversampling].symbol, "oversampling");
    EXPECT_EQ(ports[kOversampling].initial, 1.0f);
    EXPECT_EQ(ports[kLatency].symbol, "latency");
    EXPECT_GT(kOversampling, kEnabled);
    for (const char* needed : {"lv2:integer , lv2:enumeration", "lv2:reportsLatency",
                               "lv2:designation lv2:latency", "rdf:value 16 ]"})
        EXPECT_NE(ttl.find(needed), std::string::npos) << needed;
}

// At each factor the plug-in is the engine's OversampledEngine given the
// controls' values at the base rate, bit for bit, and reports its latency;
// bypassed, it passes the input delayed by that latency.
TEST(Lv2Plugin, OversamplingIsTheEnginesAndReportsItsLatency) {
    const std::size_t n = 3000;
    const auto inL = signal(n, 21), inR = signal(n, 22);
    for (float port : {1.0f, 2.0f, 4.0f, 8.0f, 16.0f, 3.0f}) {
        const int factor = port == 3.0f ? 4 : static_cast<int>(port);  // 3: the nearest, 4
        SCOPED_TRACE(factor);
        Lv2Instance lv2;
        lv2.setPort(kOversampling, port);
        lv2.setUnit(kPreGain, 20.0f);
        lv2.setUnit(kPostCutoff, 9000.0f);
        float latency = -1.0f;
        lv2.connect(kLatency, &latency);
        std::vector<float> outL(n), outR(n);
        lv2.run(inL.data(), inR.data(), outL.data(), outR.data(), static_cast<std::uint32_t>(n));
        EXPECT_EQ(latency, static_cast<float>(dsp::oversamplingLatency(factor)));

        OversampledEngine engine;
        engine.setFactor(factor);
        engine.setParameter(kPreGain, normalisedFromUnit(kPreGain, 20.0f, 44100.0));
        engine.setParameter(kPostCutoff, normalisedFromUnit(kPostCutoff, 9000.0f, 44100.0));
        std::vector<float> wantL(n), wantR(n);
        engine.processStereo(inL.data(), inR.data(), wantL.data(), wantR.data(),
                             static_cast<int>(n));
        expectSameBits(outL, wantL, "left");
        expectSameBits(outR, wantR, "right");

        lv2.setPort(kEnabled, 0.0f);
        lv2.activate();
        lv2.run(inL.data(), inR.data(), outL.data(), outR.data(), static_cast<std::uint32_t>(n));
        const auto lag = static_cast<std::size_t>(latency);
        for (std::size_t i = 0; i < n; ++i)
            ASSERT_EQ(bits(outL[i]), bits(i < lag ? 0.0f : inL[i - lag])) << "bypassed, " << i;
    }
}

// A factor changed on a running instance, between blocks, gives no NaN and no
// burst: each change starts the chain afresh.
TEST(Lv2Plugin, FactorChangesWhileRunningStayBounded) {
    Lv2Instance lv2;
    lv2.setUnit(kPreGain, kMaxDriveDecibels);
    lv2.setUnit(kPostGain, kMaxOutputDecibels);
    const std::size_t n = 512;
    const auto in = signal(n, 23);  // peak 0.9
    std::vector<float> outL(n), outR(n);
    for (float factor : {16.0f, 1.0f, 8.0f, 2.0f, 16.0f, 4.0f, 1.0f, 16.0f}) {
        lv2.setPort(kOversampling, factor);
        lv2.run(in.data(), in.data(), outL.data(), outR.data(), static_cast<std::uint32_t>(n));
        for (std::size_t i = 0; i < n; ++i)
            ASSERT_TRUE(std::fabs(outL[i]) <= 3.0f * 0.9f * kOversamplerPeakGain)
                << factor << " " << i;
    }
}

// A host whose audio thread flushes subnormals to zero and rounds toward
// zero gets the bits of a host in the default state, its own state back
// exactly after every run: a low cut-off's fade to silence (its tail
// subnormal), a bypass and its fades on the way.
TEST(Lv2Plugin, SameBitsWhateverTheHostsFloatingPointState) {
    namespace fp = vrel::fp;
    if (!fp::kHasState) GTEST_SKIP() << "no floating-point state to set on this machine";
    constexpr std::uint32_t kBlock = 512, kBlocks = 200;
    std::vector<float> in(kBlock * kBlocks, 0.0f);
    const std::vector<float> loud = signal(30 * kBlock, 9);
    std::copy(loud.begin(), loud.end(), in.begin());
    const fp::Word saved = fp::read();
    int changedStates = 0;
    auto render = [&](fp::Word host) {
        std::vector<float> outL(in.size()), outR(in.size());
        // The test's host reads vrel.ttl's defaults in the default state;
        // then the plug-in is activated again, and runs, in the host's.
        Lv2Instance lv2;
        lv2.setControl(kPreCutoff, 0.2f);
        lv2.setControl(kPostCutoff, 0.3f);
        fp::write(host);
        lv2.activate();
        for (std::uint32_t b = 0; b < kBlocks; ++b) {
            lv2.setPort(kEnabled, b >= 40 && b < 44 ? 0.0f : 1.0f);
            const fp::Word before = fp::read();
            lv2.run(&in[b * kBlock], &in[b * kBlock], &outL[b * kBlock], &outR[b * kBlock], kBlock);
            if (before != fp::forVrel(before)) changedStates += fp::read() != before;
        }
        fp::write(saved);
        outL.insert(outL.end(), outR.begin(), outR.end());
        return outL;
    };
    const std::vector<float> want = render(saved);
    expectSameBits(render(saved | fp::kFlushingTowardZero), want, "flushing host");
    EXPECT_EQ(changedStates, 0) << "runs that left the host's state changed";
}

}  // namespace
}  // namespace vrel::test
