// Renders one fixed signal through a plug-in file with several parameter
// sets, every processing path and odd block sizes, and prints a checksum of
// every output bit. Every build of Vrel must print the same checksum.
//
//   render_check PLUGIN [EXPECTED]   exits 1 when EXPECTED is given and differs
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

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
    void add(float f) { add(std::isnan(f) ? 0x7fc00000u : std::bit_cast<std::uint32_t>(f)); }
};

// A few seconds of test signal built from integers only, so that every build
// makes the same input bits.
std::vector<float> signal(std::size_t n, std::uint32_t seed) {
    std::vector<float> s(n);
    std::uint32_t x = seed;
    for (std::size_t i = 0; i < n; ++i) {
        x = x * 1664525u + 1013904223u;
        const auto noise = static_cast<float>(static_cast<std::int32_t>(x) >> 8) / 8388608.0f;  // exact
        const float decay = static_cast<float>(1u << (i % 4096 / 512)) / 128.0f;                  // exact powers of 2
        s[i] = (i % 20000 < 15000) ? noise / decay / 128.0f : 0.0f;
    }
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: render_check PLUGIN [EXPECTED]\n");
        return 2;
    }
    vrel::tools::PluginLibrary library;
    if (!library.open(argv[1])) {
        std::fprintf(stderr, "render_check: %s\n", library.error().c_str());
        return 2;
    }
    constexpr std::size_t kLength = 3 * 44100;
    const auto l = signal(kLength, 1), r = signal(kLength, 2);
    const float kParameterSets[][5] = {
        {-1, -1, -1, -1, -1},  // as constructed
        {0.8f, 0.3f, 1.0f, 0.6f, 0.9f},
        {0.1f, 0.99f, 0.05f, 0.2f, 0.5f},
        {1.0f, 0.0f, 0.5f, 1.0f, 1.0f},
    };
    const int kBlocks[] = {1, 17, 64, 333, 512, 4097};
    Checksum sum;
    int renders = 0;
    for (const auto& params : kParameterSets) {
        for (int path = 0; path < 3; ++path) {  // replacing, shared input, accumulating
            AEffect* e = library.entry()(&host);
            if (!e) return 2;
            for (int i = 0; i < 5; ++i)
                if (params[i] >= 0.0f) e->setParameter(e, i, params[i]);
            std::vector<float> inL = l, inR = r, outL(kLength, 0.125f), outR(kLength, -0.25f);
            std::size_t pos = 0;
            for (int b = 0; pos < kLength; ++b) {
                const auto n = static_cast<VstInt32>(std::min<std::size_t>(kBlocks[b % 6], kLength - pos));
                float* ins[2] = {inL.data() + pos, (path == 1 ? inL : inR).data() + pos};
                float* outs[2] = {outL.data() + pos, outR.data() + pos};
                if (path == 2) e->process(e, ins, outs, n);
                else e->processReplacing(e, ins, outs, n);
                pos += static_cast<std::size_t>(n);
            }
            e->dispatcher(e, effClose, 0, 0, nullptr, 0.0f);
            for (std::size_t i = 0; i < kLength; ++i) sum.add(outL[i]), sum.add(outR[i]);
            ++renders;
        }
    }
    char text[32];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(sum.h));
    std::printf("%s (%d renders of %zu frames)\n", text, renders, kLength);
    if (argc >= 3 && std::string(argv[2]) != text) {
        std::fprintf(stderr, "render_check: checksum %s differs from the expected %s\n", text, argv[2]);
        return 1;
    }
    return 0;
}
