// A picture of what the effect did: the dry and processed waveforms around
// the loudest attack, and the whole file's envelope, dry against processed.
#pragma once

#include <string>

#include "tools/vrel/audio_file.h"

namespace vrel::cli {

// The SVG document for the dry and processed audio (same length and rate).
std::string plotSvg(const Audio& dry, const Audio& processed, const std::string& title);

}  // namespace vrel::cli
