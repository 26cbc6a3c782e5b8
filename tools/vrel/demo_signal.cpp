#include "tools/vrel/demo_signal.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vrel::cli {

namespace {

struct Note {
    double start;      // seconds
    double frequency;  // Hz
    double level;      // peak amplitude
    double pan;        // 0 left, 1 right
};

// Loud, medium, soft, very soft, then a loud chord: the envelope follower
// has every level to follow.
constexpr Note kNotes[] = {
    {0.00, 110.00, 0.90, 0.50}, {1.00, 164.81, 0.50, 0.30}, {2.00, 220.00, 0.25, 0.70},
    {3.00, 130.81, 0.10, 0.50}, {3.75, 196.00, 0.05, 0.40}, {4.50, 110.00, 0.45, 0.35},
    {4.50, 138.59, 0.45, 0.65}, {4.50, 164.81, 0.30, 0.50},
};
constexpr double kLengthSeconds = 7.0;
constexpr double kDecaySeconds = 0.6;  // time constant of the decay
constexpr double kAttackSeconds = 0.002;

}  // namespace

std::vector<std::vector<float>> demoSignal(int sampleRate) {
    const auto frames = static_cast<std::size_t>(kLengthSeconds * sampleRate);
    std::vector<std::vector<float>> channels(2, std::vector<float>(frames, 0.0f));
    for (const Note& note : kNotes) {
        const auto first = static_cast<std::size_t>(note.start * sampleRate);
        for (std::size_t i = first; i < frames; ++i) {
            const double t = static_cast<double>(i - first) / sampleRate;
            const double envelope =
                std::min(1.0, t / kAttackSeconds) * std::exp(-t / kDecaySeconds);
            if (envelope < 1e-5 && t > kAttackSeconds) break;
            // A plucked-string colour: a few harmonics, the higher ones fading faster.
            double tone = 0.0;
            for (int h = 1; h <= 4; ++h)
                tone += std::sin(2.0 * std::numbers::pi * note.frequency * h * t) *
                        std::exp(-t * (h - 1) * 3.0) / h;
            const double sample = note.level * envelope * tone / 1.6;
            channels[0][i] += static_cast<float>(sample * std::sqrt(1.0 - note.pan));
            channels[1][i] += static_cast<float>(sample * std::sqrt(note.pan));
        }
    }
    return channels;
}

}  // namespace vrel::cli
