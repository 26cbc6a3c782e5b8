// How loud a cut-off that moves inside a block gets: the peak output of the
// plain loop and of every fast kernel this CPU runs, over two seconds of the
// benchmarks' plucked notes (peak 0.9), when a host's other thread moves a
// cut-off while the audio thread is inside a block. The coefficients come
// from a source that changes after a given read, so every run is the same:
//
//   step     PreCutOff 0.05, settled; inside one 512-frame block it moves to
//            1.0 (after frame 100 for the plain loop, which reads every
//            frame; after the second chunk for the fast loop) and stays;
//   between  the same move between two blocks, for comparison;
//   flipping both cut-offs flip between 0.05 and 1.0 at every read, in
//            every block.
//
//   build/release/bench/vrel_cutoff_burst
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/test_signal.h"
#include "engine/block.h"
#include "engine/engine.h"
#include "engine/kernels.h"
#include "engine/parameters.h"

namespace {

namespace dsp = vrel::dsp;

constexpr int kBlock = 512;
constexpr int kBlocks = 2 * 44100 / kBlock;
constexpr int kMoveBlock = 20;  // the block in which the cut-off moves

enum class Scenario { Step, Between, Flipping };

// The coefficients a block reads, read by read.
struct Source {
    Scenario scenario;
    int block;
    int switchAt;  // the read from which a stepping block reads the new value
    int reads;
    dsp::Coefficients closed, open;
    dsp::Coefficients next() {
        const int n = reads++;
        switch (scenario) {
            case Scenario::Step:
                return block > kMoveBlock || (block == kMoveBlock && n >= switchAt) ? open : closed;
            case Scenario::Between: return block >= kMoveBlock ? open : closed;
            case Scenario::Flipping: return n % 2 ? open : closed;
        }
        return closed;
    }
};

// The peak output of one loop (the plain one for `plain`, else the kernels').
float peakOf(Scenario scenario, bool plain, const dsp::FastKernels& kernels,
             const vrel::bench::TestSignal& signal) {
    Source source{scenario, 0, plain ? 100 : 2, 0, vrel::Engine().coefficients(), {}};
    const float closedCutoff = vrel::coefficientFor(vrel::kPreCutoff, 0.05f);
    source.closed.preCutoff = closedCutoff;
    if (scenario == Scenario::Flipping) source.closed.postCutoff = closedCutoff;
    source.open = source.closed;
    source.open.preCutoff = source.open.postCutoff = 1.0f;
    std::vector<float> outL(kBlock), outR(kBlock);
    dsp::ChannelState left, right;
    float peak = 0.0f;
    for (int b = 0; b < kBlocks; ++b) {
        source.block = b;
        source.reads = 0;
        const std::size_t at = static_cast<std::size_t>(b) * kBlock % signal.left.size();
        const float* inL = signal.left.data() + at;
        const float* inR = signal.right.data() + at;
        if (plain) {
            dsp::stereoPlain<dsp::Output::Replace>(inL, inR, outL.data(), outR.data(), kBlock, left,
                                                   right, [&] { return source.next(); });
        } else {
            kernels.stereoReplace(
                {{inL, inR},
                 {outL.data(), outR.data()},
                 kBlock,
                 {&left, &right},
                 [](const void* context) noexcept {
                     return static_cast<Source*>(const_cast<void*>(context))->next();
                 },
                 &source});
        }
        for (int i = 0; i < kBlock; ++i) {
            const float m = std::max(std::fabs(outL[i]), std::fabs(outR[i]));
            peak = std::isfinite(outL[i]) && std::isfinite(outR[i]) ? std::max(peak, m) : INFINITY;
        }
    }
    return peak;
}

const char* widthName(dsp::SineWidth w) {
    switch (w) {
        case dsp::SineWidth::Scalar: return "scalar";
        case dsp::SineWidth::Sse2: return "SSE2";
        case dsp::SineWidth::Avx2: return "AVX2";
        case dsp::SineWidth::Avx512: return "AVX-512";
        case dsp::SineWidth::Neon: return "NEON";
    }
    return "?";
}

std::string cell(float peak) {
    char text[64];
    std::snprintf(text, sizeof text, "%.4g (%+.1f dBFS)", peak, 20.0 * std::log10(peak));
    return text;
}

}  // namespace

int main() {
    static const vrel::bench::TestSignal signal;
    std::printf("| Loop | Step inside a block | The same step between blocks | Both flipping |\n");
    std::printf("|---|---:|---:|---:|\n");
    auto row = [&](const char* name, bool plain, const dsp::FastKernels& kernels) {
        std::printf("| %s | %s | %s | %s |\n", name,
                    cell(peakOf(Scenario::Step, plain, kernels, signal)).c_str(),
                    cell(peakOf(Scenario::Between, plain, kernels, signal)).c_str(),
                    cell(peakOf(Scenario::Flipping, plain, kernels, signal)).c_str());
    };
    row("plain", true, dsp::fastKernelsFor(dsp::SineWidth::Scalar));
    for (dsp::SineWidth w : dsp::kSineWidths)
        if (w != dsp::SineWidth::Scalar && dsp::sineWidthAvailable(w))
            row(widthName(w), false, dsp::fastKernelsFor(w));
    return 0;
}
