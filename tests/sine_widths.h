// The names of the vector sine's widths, for test names and for the message
// of a width this machine does not run.
#pragma once

#include "engine/sine_block.h"

namespace vrel::test {

// A width's name, for test names and for the message of a skipped width.
inline const char* widthName(dsp::SineWidth width) {
    switch (width) {
        case dsp::SineWidth::Scalar: return "scalar";
        case dsp::SineWidth::Sse2: return "sse2";
        case dsp::SineWidth::Avx2: return "avx2";
        case dsp::SineWidth::Avx512: return "avx512";
        case dsp::SineWidth::Neon: return "neon";
    }
    return "?";
}

// Why a registered width does not run here.
inline constexpr const char* kWidthMissing =
    "this CPU or build lacks the instruction set (the engine falls back to the plain sine there)";

}  // namespace vrel::test
