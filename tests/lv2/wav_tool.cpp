// Test signals and comparisons of audio files, for the LV2 tests.
//   wav_tool make OUT.wav CHANNELS FRAMES [RATE]
//                                   a 32-bit float WAV (44.1 kHz unless
//                                   given): a swept tone with noise, louder
//                                   than full scale in places, different per
//                                   channel
//   wav_tool same A B               exit 0 when both hold the same channels,
//                                   frames and sample bits
//   wav_tool close A B TOLERANCE [BLOCK]
//                                   exit 0 when no sample differs by more;
//                                   with BLOCK, when at most one block of
//                                   BLOCK frames in ten holds one that does
//                                   (a real-time recording that dropped a
//                                   cycle)
//   wav_tool peak FILE              prints the largest magnitude
//   wav_tool split IN OUT FIRST COUNT
//                                   channels FIRST to FIRST + COUNT − 1 of IN
//                                   as a 32-bit float WAV
#include <sndfile.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Audio {
    int channels = 0;
    int rate = 0;
    // Frame-major order: sample c of frame i sits at i * channels + c, which every function here
    // relies on when it indexes or divides by channels.
    std::vector<float> samples;  // interleaved
};

// Fills audio with every frame of the file as float, in the file's own channel count and rate. It
// returns true only when sf_open succeeds and a single sf_readf_float call returns exactly the
// frame count the header reported.
bool read(const char* path, Audio& audio) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path, SFM_READ, &info);
    if (!f) {
        std::fprintf(stderr, "cannot read %s: %s\n", path, sf_strerror(nullptr));
        return false;
    }
    audio.channels = info.channels;
    audio.rate = info.samplerate;
    audio.samples.resize(static_cast<std::size_t>(info.frames) * info.channels);
    const sf_count_t got = sf_readf_float(f, audio.samples.data(), info.frames);
    sf_close(f);
    return got == info.frames;
}

// Always writes 32-bit float WAV at audio.rate. Success means the whole frame count,
// samples.size() / channels, was written in one call.
bool write(const char* path, const Audio& audio) {
    SF_INFO info{};
    info.samplerate = audio.rate;
    info.channels = audio.channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open(path, SFM_WRITE, &info);
    if (!f) {
        std::fprintf(stderr, "cannot write %s: %s\n", path, sf_strerror(nullptr));
        return false;
    }
    const auto frames = static_cast<sf_count_t>(audio.samples.size() / audio.channels);
    const sf_count_t written = sf_writef_float(f, audio.samples.data(), frames);
    sf_close(f);
    return written == frames;
}

// Builds the test signal in memory and writes it, returning 0 on success and 1 when the write
// fails.
int make(const char* path, int channels, long frames, int rate) {
    Audio audio{channels, rate, std::vector<float>(static_cast<std::size_t>(frames) * channels)};
    std::vector<float>& s = audio.samples;
    // A 32-bit linear congruential generator that wraps modulo 2^32. It steps once per sample,
    // across channels within a frame, so each channel gets different noise and the output is the
    // same on every run.
    std::uint32_t noise = 12345;
    for (long i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c) {
            noise = noise * 1664525u + 1013904223u;
            const double t = static_cast<double>(i) / rate;
            // The phase is (110(c+1) + 400t)·t, so the instantaneous frequency is 110(c+1) + 800t
            // Hz. For example, channel 0 starts at 110 Hz and reaches 910 Hz after one second, and
            // each higher channel starts 110 Hz higher.
            const double tone = std::sin(2 * M_PI * (110.0 * (c + 1) + 400.0 * t) * t);
            // Its magnitude peaks at 1.2 every half second, at t = 0.125 s, 0.375 s and so on, and
            // falls to 0 at each multiple of 0.25 s.
            const double swell = 1.2 * std::sin(M_PI * t / 0.25);  // above full scale at its peaks
            // The generator state read as a signed int32 and divided by 2^31 lies in [-1, 1), so
            // the noise adds at most ±0.02.
            s[static_cast<std::size_t>(i) * channels + c] = static_cast<float>(
                tone * swell + 0.02 * static_cast<std::int32_t>(noise) / 2147483648.0);
        }
    return write(path, audio) ? 0 : 1;
}

// Exit 1 on a read failure, a shape mismatch or the first differing sample, with that frame and
// channel on stderr; otherwise exit 0.
int same(const char* a, const char* b) {
    Audio x, y;
    if (!read(a, x) || !read(b, y)) return 1;
    if (x.channels != y.channels || x.samples.size() != y.samples.size()) {
        std::fprintf(stderr, "%s: %d channels, %zu samples; %s: %d channels, %zu samples\n", a,
                     x.channels, x.samples.size(), b, y.channels, y.samples.size());
        return 1;
    }
    // Comparing bit patterns rather than float values treats -0 and +0 as different and a NaN as
    // equal to an identical NaN.
    for (std::size_t i = 0; i < x.samples.size(); ++i)
        if (std::bit_cast<std::uint32_t>(x.samples[i]) !=
            std::bit_cast<std::uint32_t>(y.samples[i])) {
            std::fprintf(stderr, "frame %zu, channel %zu: %.9g against %.9g\n", i / x.channels,
                         i % x.channels, x.samples[i], y.samples[i]);
            return 1;
        }
    return 0;
}

// With block 0 the whole file is a single block, so the test becomes "no sample over tolerance".
// For example, 1000 frames with BLOCK 100 make 10 blocks, and at most one of them may exceed the
// tolerance.
int close(const char* a, const char* b, double tolerance, std::size_t block) {
    Audio x, y;
    if (!read(a, x) || !read(b, y)) return 1;
    if (x.channels != y.channels || x.samples.size() != y.samples.size()) {
        std::fprintf(stderr, "%s and %s differ in their channels or length\n", a, b);
        return 1;
    }
    const std::size_t frames = x.samples.size() / x.channels;
    const std::size_t size = block ? block : frames;
    std::size_t blocks = 0, differing = 0;
    double worst = 0, worstKept = 0;
    for (std::size_t start = 0; start < frames; start += size, ++blocks) {
        double blockWorst = 0;
        // A block covers all channels of its frames. The last block is cut short at frames, so it
        // may be smaller than size.
        for (std::size_t i = start * x.channels; i < std::min(frames, start + size) * x.channels;
             ++i)
            blockWorst =
                std::fmax(blockWorst, std::fabs(static_cast<double>(x.samples[i]) - y.samples[i]));
        worst = std::fmax(worst, blockWorst);
        if (blockWorst > tolerance)
            ++differing;
        else
            worstKept = std::fmax(worstKept, blockWorst);
    }
    std::printf(
        "largest difference %.3g; %zu of %zu blocks differ by more than %.3g, the others "
        "by %.3g at most\n",
        worst, differing, blocks, tolerance, worstKept);
    // Empty files give 0 blocks and pass in either mode, since 0 * 10 <= 0.
    return block ? (differing * 10 <= blocks ? 0 : 1) : (differing == 0 ? 0 : 1);
}

int split(const char* in, const char* out, int first, int count) {
    Audio a;
    // Rejects a range outside the input's channels. For example, with 4 channels, FIRST 2 COUNT 2
    // is accepted and takes channels 2 and 3, while FIRST 3 COUNT 2 exits 1.
    if (!read(in, a) || first < 0 || count < 1 || first + count > a.channels) return 1;
    Audio part{count, a.rate, {}};
    const std::size_t frames = a.samples.size() / a.channels;
    for (std::size_t i = 0; i < frames; ++i)
        for (int c = first; c < first + count; ++c)
            part.samples.push_back(a.samples[i * a.channels + c]);
    return write(out, part) ? 0 : 1;
}

}  // namespace

// Dispatches on the subcommand and argument count. Numbers go through atoi/atol/atof, so a
// non-numeric argument becomes 0. Usage errors exit 2, distinct from the 1 for a failed check.
int main(int argc, char** argv) {
    if ((argc == 5 || argc == 6) && std::strcmp(argv[1], "make") == 0)
        return make(argv[2], std::atoi(argv[3]), std::atol(argv[4]),
                    argc == 6 ? std::atoi(argv[5]) : 44100);
    if ((argc == 5 || argc == 6) && std::strcmp(argv[1], "close") == 0)
        return close(argv[2], argv[3], std::atof(argv[4]),
                     argc == 6 ? static_cast<std::size_t>(std::atol(argv[5])) : 0);
    if (argc == 6 && std::strcmp(argv[1], "split") == 0)
        return split(argv[2], argv[3], std::atoi(argv[4]), std::atoi(argv[5]));
    if (argc == 4 && std::strcmp(argv[1], "same") == 0) return same(argv[2], argv[3]);
    // Prints the largest absolute sample over all channels, using %.9g so a float prints with
    // enough digits to identify it exactly.
    if (argc == 3 && std::strcmp(argv[1], "peak") == 0) {
        Audio a;
        if (!read(argv[2], a)) return 1;
        float peak = 0.0f;
        for (float v : a.samples) peak = std::fmax(peak, std::fabs(v));
        std::printf("%.9g\n", static_cast<double>(peak));
        return 0;
    }
    std::fprintf(
        stderr,
        "usage: wav_tool make OUT CHANNELS FRAMES [RATE] | same A B | close A B TOLERANCE [BLOCK] "
        "| peak FILE | split IN OUT FIRST COUNT\n");
    return 2;
}
