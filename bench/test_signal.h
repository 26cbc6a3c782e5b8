// The signal both benchmarks play: one second of plucked stereo notes with
// a little noise, four notes a second, looped.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace vrel::bench {

inline constexpr double kRate = 44100.0;

struct TestSignal {
    std::vector<float> left, right;
    TestSignal() : left(static_cast<std::size_t>(kRate)), right(left.size()) {
        std::uint32_t seed = 1;
        for (std::size_t i = 0; i < left.size(); ++i) {
            seed = seed * 1664525u + 1013904223u;
            const double t = static_cast<double>(i % 11025) / kRate;
            const double noise = static_cast<std::int32_t>(seed) / 2147483648.0;
            const double env = 0.9 * std::exp(-8.0 * t);
            left[i] = static_cast<float>(env * std::sin(2 * M_PI * 220 * t) + 0.01 * noise);
            right[i] = static_cast<float>(env * std::sin(2 * M_PI * 330 * t) - 0.01 * noise);
        }
    }
};

}  // namespace vrel::bench
