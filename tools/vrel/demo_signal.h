// The signal vrel renders when no input file is given.
#pragma once

#include "tools/vrel/audio_file.h"

namespace vrel::cli {

// A few seconds of plucked notes, each with a sharp attack and a long decay,
// at falling and rising loudness, so a listener hears both the shaper's
// colour and that the output keeps the input's dynamics.
Audio demoSignal(int sampleRate = 44100);

}  // namespace vrel::cli
