// The signal `vrel demo` renders.
#pragma once

#include <vector>

namespace vrel::cli {

inline constexpr int kDemoRate = 44100;

// A few seconds of plucked notes, each with a sharp attack and a long decay,
// at falling and rising loudness, so a listener hears both the shaper's
// colour and that the output keeps the input's dynamics. Two channels.
std::vector<std::vector<float>> demoSignal(int sampleRate = kDemoRate);

}  // namespace vrel::cli
