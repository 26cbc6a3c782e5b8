// The built LV2 bundle against the built VST 2 plug-in: the bundle's
// description names the VST 2 parameters with their initial values, and the
// LV2 library, loaded as an LV2 host loads it, gives the VST 2 plug-in's bits
// for the same input, block sizes, parameter changes and buffer sharing.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <lv2/core/lv2.h>

#include <cstdint>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "engine/parameters.h"
#include "tests/integration/plugin_host.h"
#include "tests/test_support.h"

namespace vrel::test {
namespace {

constexpr std::uint32_t kInL = kNumParams, kInR = kNumParams + 1, kOutL = kNumParams + 2,
                        kOutR = kNumParams + 3;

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

// The control ports of vrel.ttl, by index: each port's block starts at its
// lv2:index. The numbers are read as a host reads them, to the nearest float.
std::vector<ControlPort> controlPorts() {
    const std::string ttl = readFile(std::string(VREL_LV2_BUNDLE) + "/vrel.ttl");
    std::vector<ControlPort> ports(kNumParams);
    const std::regex index(R"re(lv2:index (\d+) ;)re");
    for (auto it = std::sregex_iterator(ttl.begin(), ttl.end(), index);
         it != std::sregex_iterator(); ++it) {
        const int i = std::stoi((*it)[1]);
        if (i >= kNumParams) continue;
        const std::size_t start = it->position(0);
        const std::string block = ttl.substr(start, ttl.find("lv2:index", start + 1) - start);
        std::smatch m;
        auto text = [&](const char* pattern) {
            return std::regex_search(block, m, std::regex(pattern)) ? m[1].str() : std::string("?");
        };
        ports[i].symbol = text(R"re(lv2:symbol "([^"]*)")re");
        ports[i].name = text(R"re(lv2:name "([^"]*)")re");
        ports[i].initial = std::stof(text(R"re(lv2:default ([-0-9.e]+))re"));
        ports[i].minimum = std::stof(text(R"re(lv2:minimum ([-0-9.e]+))re"));
        ports[i].maximum = std::stof(text(R"re(lv2:maximum ([-0-9.e]+))re"));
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
    // Every control port at its default from vrel.ttl, as a host sets them.
    Lv2Instance() : controls_(kNumParams) {
        const LV2_Feature* const features[] = {nullptr};
        handle_ = descriptor()->instantiate(descriptor(), 44100.0, VREL_LV2_BUNDLE, features);
        const std::vector<ControlPort> ports = controlPorts();
        for (int i = 0; i < kNumParams; ++i) {
            controls_[i] = ports[i].initial;
            connect(i, &controls_[i]);
        }
    }
    ~Lv2Instance() { descriptor()->cleanup(handle_); }
    Lv2Instance(const Lv2Instance&) = delete;
    Lv2Instance& operator=(const Lv2Instance&) = delete;

    void connect(std::uint32_t port, void* data) {
        descriptor()->connect_port(handle_, port, data);
    }
    void setControl(int i, float v) { controls_[i] = v; }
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

TEST(Lv2Bundle, DescriptionNamesTheVst2ParametersWithTheirInitialValues) {
    ASSERT_NE(descriptor(), nullptr) << dlerror();
    EXPECT_STREQ(descriptor()->URI, VREL_LV2_URI);
    const std::string manifest = readFile(std::string(VREL_LV2_BUNDLE) + "/manifest.ttl");
    EXPECT_NE(manifest.find(std::string("<") + VREL_LV2_URI + ">"), std::string::npos);

    Instance vst;
    const std::vector<ControlPort> ports = controlPorts();
    for (int i = 0; i < kNumParams; ++i) {
        SCOPED_TRACE(kParams[i].symbol);
        EXPECT_EQ(ports[i].symbol, kParams[i].symbol);
        EXPECT_EQ(ports[i].name, vst.text(effGetParamName, i));
        // The default is exactly what a fresh VST 2 instance reports.
        EXPECT_EQ(bits(ports[i].initial), bits(vst.getParameter(i)));
        EXPECT_EQ(ports[i].minimum, 0.0f);
        EXPECT_EQ(ports[i].maximum, 1.0f);
    }
}

// Control changes, each before a given block, applied to both formats: an LV2
// control port change and a VST 2 setParameter take effect at the next block.
struct Change {
    int block, param;
    float value;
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
                lv2.setControl(ch.param, ch.value);
                vst.setParameter(ch.param, ch.value);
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
                                         // Back at the default after a change: written, as a VST 2
                                         // host writes it, so the cut-off is one unit above its
                                         // initial coefficient from here on.
                                         RenderCase{"back_to_default",
                                                    {200, 200, 200},
                                                    {{1, kPreCutoff, 0.5f},
                                                     {2, kPreCutoff, 0.999666572f}}}),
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

}  // namespace
}  // namespace vrel::test
