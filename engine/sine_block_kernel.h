// What one instruction-set file (kernels_<set>.cpp) builds on the vector sine
// of math/sine_vector.h: the sine over a run of samples and the fast block
// loops, for the set's xsimd tag `Arch`.
#pragma once

#include "engine/block.h"
#include "engine/sine_block.h"
#include "math/sine_vector.h"

// Internal linkage, for the reason math/sine_lane.h gives (and what these
// templates instantiate with math::VectorSine<Arch>, a type of internal
// linkage, has it too).
namespace vrel::dsp::detail {
namespace {

template <class Sine>
void sineBlock(const float* w, float* s, int n) noexcept {
    int i = 0;
    for (; i + Sine::kLanes <= n; i += Sine::kLanes) Sine::compute(w + i, s + i);
    for (; i < n; ++i) s[i] = math::sinToFloat(w[i]);
}

// What one instruction-set file exports: its sine over a run of samples and
// its fast block loops.
template <class Arch>
WidthKernels widthKernels() noexcept {
    return {&sineBlock<math::VectorSine<Arch>>, kernelsWith<math::VectorSine<Arch>>()};
}

}  // namespace
}  // namespace vrel::dsp::detail
