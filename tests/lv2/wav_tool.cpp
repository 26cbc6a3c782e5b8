// Test signals and bit-exact comparisons of audio files, for the LV2 tests.
//   wav_tool make OUT.wav CHANNELS FRAMES   a 32-bit float WAV: a swept tone
//                                           with noise, louder than full scale
//                                           in places, different per channel
//   wav_tool same A B                       exit 0 when both hold the same
//                                           channels, frames and sample bits
//   wav_tool peak FILE                      prints the largest magnitude
#include <sndfile.h>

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
    std::vector<float> samples;  // interleaved
};

bool read(const char* path, Audio& audio) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path, SFM_READ, &info);
    if (!f) {
        std::fprintf(stderr, "cannot read %s: %s\n", path, sf_strerror(nullptr));
        return false;
    }
    audio.channels = info.channels;
    audio.samples.resize(static_cast<std::size_t>(info.frames) * info.channels);
    const sf_count_t got = sf_readf_float(f, audio.samples.data(), info.frames);
    sf_close(f);
    return got == info.frames;
}

int make(const char* path, int channels, long frames) {
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open(path, SFM_WRITE, &info);
    if (!f) {
        std::fprintf(stderr, "cannot write %s: %s\n", path, sf_strerror(nullptr));
        return 1;
    }
    std::vector<float> s(static_cast<std::size_t>(frames) * channels);
    std::uint32_t noise = 12345;
    for (long i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c) {
            noise = noise * 1664525u + 1013904223u;
            const double t = static_cast<double>(i) / 44100.0;
            const double tone = std::sin(2 * M_PI * (110.0 * (c + 1) + 400.0 * t) * t);
            const double swell = 1.2 * std::sin(M_PI * t / 0.25);  // above full scale at its peaks
            s[static_cast<std::size_t>(i) * channels + c] = static_cast<float>(
                tone * swell + 0.02 * static_cast<std::int32_t>(noise) / 2147483648.0);
        }
    const sf_count_t written = sf_writef_float(f, s.data(), frames);
    sf_close(f);
    return written == frames ? 0 : 1;
}

int same(const char* a, const char* b) {
    Audio x, y;
    if (!read(a, x) || !read(b, y)) return 1;
    if (x.channels != y.channels || x.samples.size() != y.samples.size()) {
        std::fprintf(stderr, "%s: %d channels, %zu samples; %s: %d channels, %zu samples\n", a,
                     x.channels, x.samples.size(), b, y.channels, y.samples.size());
        return 1;
    }
    for (std::size_t i = 0; i < x.samples.size(); ++i)
        if (std::bit_cast<std::uint32_t>(x.samples[i]) !=
            std::bit_cast<std::uint32_t>(y.samples[i])) {
            std::fprintf(stderr, "frame %zu, channel %zu: %.9g against %.9g\n", i / x.channels,
                         i % x.channels, x.samples[i], y.samples[i]);
            return 1;
        }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "make") == 0)
        return make(argv[2], std::atoi(argv[3]), std::atol(argv[4]));
    if (argc == 4 && std::strcmp(argv[1], "same") == 0) return same(argv[2], argv[3]);
    if (argc == 3 && std::strcmp(argv[1], "peak") == 0) {
        Audio a;
        if (!read(argv[2], a)) return 1;
        float peak = 0.0f;
        for (float v : a.samples) peak = std::fmax(peak, std::fabs(v));
        std::printf("%.9g\n", static_cast<double>(peak));
        return 0;
    }
    std::fprintf(stderr, "usage: wav_tool make OUT CHANNELS FRAMES | same A B | peak FILE\n");
    return 2;
}
