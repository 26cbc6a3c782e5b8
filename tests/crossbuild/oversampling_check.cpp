// Prints a checksum of every output bit of the effect at each oversampling
// factor (engine/oversampled_engine.h), with the parameter mapping that
// holds the units at the higher rate. Every build must print the same five:
//   factor N    one fixed stereo signal through several parameter sets, the
//               stereo and the shared-input path, odd block sizes, on the
//               plain path and the fast one with each sine width this
//               machine runs; and the mapped value of every parameter over
//               a sweep of values
//
//   oversampling_check [EXPECTED1 EXPECTED2 EXPECTED4 EXPECTED8 EXPECTED16]
//       exits 1 when an expected checksum is given and differs
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/oversampled_engine.h"
#include "engine/parameter_units.h"
#include "tests/test_support.h"

namespace {

using namespace vrel;

// FNV-1a over 32-bit words; every NaN counts as one value.
struct Checksum {
    std::uint64_t h = 14695981039346656037ull;
    void add(std::uint32_t word) {
        for (int i = 0; i < 4; ++i) {
            h ^= (word >> (8 * i)) & 0xff;
            h *= 1099511628211ull;
        }
    }
    void add(float f) { add(std::isnan(f) ? 0x7fc00000u : test::bits(f)); }
};

// A test signal from integers only: noise in decaying bursts, and silence.
std::vector<float> signal(std::size_t n, std::uint32_t seed) {
    std::vector<float> s(n);
    test::Lcg random{seed};
    for (std::size_t i = 0; i < n; ++i) {
        const auto noise =
            static_cast<float>(static_cast<std::int32_t>(random.next()) >> 8) / 8388608.0f;
        const float decay = static_cast<float>(1u << (i % 4096 / 512)) / 128.0f;
        s[i] = (i % 20000 < 15000) ? noise / decay / 16.0f : 0.0f;
    }
    return s;
}

// The paths a build runs: plain, and fast with each sine width it has.
struct Path {
    Engine::Path path;
    dsp::SineWidth width;
};

std::vector<Path> paths() {
    std::vector<Path> p{{Engine::Path::Plain, dsp::SineWidth::Scalar}};
    for (dsp::SineWidth w : dsp::kSineWidths)
        if (dsp::sineWidthAvailable(w)) p.push_back({Engine::Path::Fast, w});
    return p;
}

// One render of `l` and `r` at `factor`; each path must give the same bits,
// so only the first one's are summed and the others compared with it.
bool render(int factor, const float (&params)[kNumParams], bool shared, const std::vector<float>& l,
            const std::vector<float>& r, Checksum& sum) {
    const int kBlocks[] = {1, 17, 64, 333, 512, 4097};
    const std::size_t n = l.size();
    std::vector<float> first;
    for (const Path& path : paths()) {
        OversampledEngine e;
        e.setPath(path.path, path.width);
        e.setFactor(factor);
        for (int i = 0; i < kNumParams; ++i)
            if (params[i] >= 0.0f) e.setParameter(i, params[i]);
        std::vector<float> outL(n), outR(n);
        for (std::size_t pos = 0, b = 0; pos < n; ++b) {
            const int m = static_cast<int>(std::min<std::size_t>(kBlocks[b % 6], n - pos));
            if (shared)
                e.processShared(l.data() + pos, outL.data() + pos, outR.data() + pos, m);
            else
                e.processStereo(l.data() + pos, r.data() + pos, outL.data() + pos,
                                outR.data() + pos, m);
            pos += static_cast<std::size_t>(m);
        }
        std::vector<float> out = outL;
        out.insert(out.end(), outR.begin(), outR.end());
        if (first.empty()) {
            first = out;
            for (float x : out) sum.add(x);
        } else {
            for (std::size_t i = 0; i < out.size(); ++i)
                if (test::bits(out[i]) != test::bits(first[i]) &&
                    !(std::isnan(out[i]) && std::isnan(first[i]))) {
                    std::fprintf(stderr, "oversampling_check: at %d the paths differ at %zu\n",
                                 factor, i);
                    return false;
                }
        }
    }
    return true;
}

std::string hex(std::uint64_t h) {
    char text[32];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    constexpr std::size_t kLength = 44100;
    const auto l = signal(kLength, 1), r = signal(kLength, 2);
    const float kSets[][kNumParams] = {
        {-1, -1, -1, -1, -1},  // as constructed
        {0.8f, 0.3f, 1.0f, 0.6f, 0.9f},
        {0.1f, 0.99f, 0.05f, 0.2f, 0.5f},
        {1.0f, 0.0f, 0.5f, 1.0f, 1.0f},
    };
    const int kFactors[] = {1, 2, 4, 8, 16};
    int status = 0;
    for (int k = 0; k < 5; ++k) {
        const int factor = kFactors[k];
        Checksum sum;
        for (const auto& set : kSets)
            for (bool shared : {false, true})
                if (!render(factor, set, shared, l, r, sum)) return 2;
        // The mapping over every 1/20000 and some values outside 0 to 1.
        for (int index = 0; index < kNumParams; ++index) {
            for (int step = 0; step <= 20000; ++step)
                sum.add(oversampledNormalised(index, static_cast<float>(step) / 20000.0f, factor));
            for (float v : {-1.0f, 1.5f, 0x1p-149f, 1e-30f})
                sum.add(oversampledNormalised(index, v, factor));
        }
        const std::string got = hex(sum.h);
        std::printf("%s factor %d\n", got.c_str(), factor);
        if (k + 1 < argc && got != argv[k + 1]) {
            std::fprintf(stderr, "oversampling_check: factor %d checksum %s differs from %s\n",
                         factor, got.c_str(), argv[k + 1]);
            status = 1;
        }
    }
    return status;
}
