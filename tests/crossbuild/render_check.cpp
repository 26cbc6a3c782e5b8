// Renders through a plug-in file and prints checksums of every output bit.
// Every build of Vrel must print the same three checksums:
//   fixed       one fixed signal, several parameter sets, every processing
//               path and odd block sizes;
//   hot         huge samples and drives, so that the shaper's arguments reach
//               2^117 (far beyond where one C library's sine parts from
//               another's), parameter values outside 0..1 included;
//   parameters  the value every parameter reads back (getParameter) and the
//               text it shows (effGetParamDisplay) over a sweep of values in
//               0..1 and some outside.
//
//   render_check PLUGIN [FIXED HOT PARAMETERS]   exits 1 when an expected
//                                                checksum is given and differs
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/test_support.h"
#include "tools/plugin_loader.h"

namespace {

VstIntPtr VREL_CALLBACK host(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
    return opcode == audioMasterVersion ? 2400 : 0;
}

// FNV-1a over 32-bit words. Every NaN counts as one value: its payload is the
// compiler's choice of operand order, not part of the result.
struct Checksum {
    std::uint64_t h = 14695981039346656037ull;
    void add(std::uint32_t word) {
        for (int i = 0; i < 4; ++i) {
            h ^= (word >> (8 * i)) & 0xff;
            h *= 1099511628211ull;
        }
    }
    void add(float f) { add(std::isnan(f) ? 0x7fc00000u : vrel::test::bits(f)); }
};

// A few seconds of test signal built from integers only, so that every build
// makes the same input bits.
std::vector<float> signal(std::size_t n, std::uint32_t seed) {
    std::vector<float> s(n);
    vrel::test::Lcg random{seed};
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t x = random.next();
        const auto noise =
            static_cast<float>(static_cast<std::int32_t>(x) >> 8) / 8388608.0f;  // exact
        const float decay =
            static_cast<float>(1u << (i % 4096 / 512)) / 128.0f;  // exact powers of 2
        s[i] = (i % 20000 < 15000) ? noise / decay / 128.0f : 0.0f;
    }
    return s;
}

// Samples with random signs and mantissas and magnitudes from 2^-10 to 2^100,
// from integers only.
std::vector<float> hotSignal(std::size_t n, std::uint32_t seed) {
    std::vector<float> s(n);
    vrel::test::Lcg random{seed};
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t x = random.next();
        const std::uint32_t exponent = 117u + (x >> 8) % 111u;
        s[i] =
            vrel::test::fromBits((x & 0x80000000u) | (exponent << 23) | ((x * 2654435761u) >> 9));
    }
    return s;
}

// Renders `input` with each parameter set through all three processing paths.
template <std::size_t kSets>
bool render(vrel::tools::PluginLibrary& library, const std::vector<float>& l,
            const std::vector<float>& r, const float (&sets)[kSets][5], Checksum& sum,
            int& renders) {
    const int kBlocks[] = {1, 17, 64, 333, 512, 4097};
    const std::size_t length = l.size();
    for (const auto& params : sets) {
        for (int path = 0; path < 3; ++path) {  // replacing, shared input, accumulating
            AEffect* e = library.entry()(&host);
            if (!e) return false;
            for (int i = 0; i < 5; ++i)
                if (params[i] >= 0.0f) e->setParameter(e, i, params[i]);
            std::vector<float> inL = l, inR = r, outL(length, 0.125f), outR(length, -0.25f);
            std::size_t pos = 0;
            for (int b = 0; pos < length; ++b) {
                const auto n =
                    static_cast<VstInt32>(std::min<std::size_t>(kBlocks[b % 6], length - pos));
                float* ins[2] = {inL.data() + pos, (path == 1 ? inL : inR).data() + pos};
                float* outs[2] = {outL.data() + pos, outR.data() + pos};
                if (path == 2)
                    e->process(e, ins, outs, n);
                else
                    e->processReplacing(e, ins, outs, n);
                pos += static_cast<std::size_t>(n);
            }
            e->dispatcher(e, effClose, 0, 0, nullptr, 0.0f);
            for (std::size_t i = 0; i < length; ++i) sum.add(outL[i]), sum.add(outR[i]);
            ++renders;
        }
    }
    return true;
}

// Every parameter set to each value of a sweep, read back and shown.
bool sweepParameters(vrel::tools::PluginLibrary& library, Checksum& sum, int& values) {
    std::vector<float> sweep;
    constexpr int kSteps = 20000;
    for (int k = 0; k <= kSteps; ++k)
        sweep.push_back(static_cast<float>(k) / static_cast<float>(kSteps));
    vrel::test::Lcg random{7};
    for (int k = 0; k < 20000; ++k)
        sweep.push_back(static_cast<float>(random.next() >> 8) * 0x1p-24f);  // exact, in [0, 1)
    const float kOutside[] = {-0.0f,
                              0x1p-149f,
                              0x1p-126f,
                              1e-30f,
                              1.0000001f,
                              1.5f,
                              2.0f,
                              10.0f,
                              1e6f,
                              3e38f,
                              -1e-30f,
                              -0.25f,
                              -1.0f,
                              -1e6f,
                              vrel::test::fromBits(0x7f800000u),
                              vrel::test::fromBits(0xff800000u),
                              vrel::test::fromBits(0x7fc00000u)};
    for (float v : kOutside) sweep.push_back(v);
    AEffect* e = library.entry()(&host);
    if (!e) return false;
    for (int index = 0; index < e->numParams; ++index) {
        for (float v : sweep) {
            e->setParameter(e, index, v);
            sum.add(e->getParameter(e, index));
            char text[64] = {};
            e->dispatcher(e, effGetParamDisplay, index, 0, text, 0.0f);
            for (std::size_t i = 0; i < sizeof text; ++i)
                sum.add(static_cast<std::uint32_t>(static_cast<unsigned char>(text[i])));
            ++values;
        }
    }
    e->dispatcher(e, effClose, 0, 0, nullptr, 0.0f);
    return true;
}

std::string hex(std::uint64_t h) {
    char text[32];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: render_check PLUGIN [FIXED HOT PARAMETERS]\n");
        return 2;
    }
    vrel::tools::PluginLibrary library;
    if (!library.open(argv[1])) {
        std::fprintf(stderr, "render_check: %s\n", library.error().c_str());
        return 2;
    }
    constexpr std::size_t kLength = 3 * 44100;
    const float kParameterSets[][5] = {
        {-1, -1, -1, -1, -1},  // as constructed
        {0.8f, 0.3f, 1.0f, 0.6f, 0.9f},
        {0.1f, 0.99f, 0.05f, 0.2f, 0.5f},
        {1.0f, 0.0f, 0.5f, 1.0f, 1.0f},
    };
    Checksum fixed;
    int renders = 0;
    if (!render(library, signal(kLength, 1), signal(kLength, 2), kParameterSets, fixed, renders))
        return 2;

    // The pre-filter passes huge samples on (cut-off 1 or near it) and the
    // drive reaches 200001: shaper arguments up to 2^117.
    constexpr std::size_t kHotLength = 44100;
    const float kHotSets[][5] = {
        {1.0f, 0.5f, 1.0f, 0.7f, 0.8f},
        {1.0f, 0.9f, 1000.0f, 1.0f, 1.0f},
        {0.95f, 0.2f, 3.7f, 0.3f, 2.0f},
        {1.0f, 0.0f, 0.25f, 0.05f, 1.0f},
    };
    Checksum hot;
    int hotRenders = 0;
    if (!render(library, hotSignal(kHotLength, 3), hotSignal(kHotLength, 4), kHotSets, hot,
                hotRenders))
        return 2;

    Checksum parameters;
    int values = 0;
    if (!sweepParameters(library, parameters, values)) return 2;

    const std::string got[3] = {hex(fixed.h), hex(hot.h), hex(parameters.h)};
    std::printf("%s fixed (%d renders of %zu frames)\n", got[0].c_str(), renders, kLength);
    std::printf("%s hot (%d renders of %zu frames)\n", got[1].c_str(), hotRenders, kHotLength);
    std::printf("%s parameters (%d values read back and shown)\n", got[2].c_str(), values);
    const char* names[3] = {"fixed", "hot", "parameters"};
    int status = 0;
    for (int i = 0; i < 3 && i + 2 < argc; ++i) {
        if (got[i] != argv[i + 2]) {
            std::fprintf(stderr, "render_check: %s checksum %s differs from the expected %s\n",
                         names[i], got[i].c_str(), argv[i + 2]);
            status = 1;
        }
    }
    return status;
}
