// The fast block loops and the vector sine for sse2.
#include "effect/sine_block_kernel.h"

namespace vrel::dsp::detail {

void sineBlock_sse2(const float* w, float* s, int n) noexcept { sineBlock<VectorSine<xsimd::sse2>>(w, s, n); }

FastKernels fastKernels_sse2() noexcept { return kernelsWith<VectorSine<xsimd::sse2>>(); }

}  // namespace vrel::dsp::detail
