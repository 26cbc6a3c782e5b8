// The fast block loops and the vector sine for avx2.
#include "effect/sine_block_kernel.h"

namespace vrel::dsp::detail {

void sineBlock_avx2(const float* w, float* s, int n) noexcept { sineBlock<VectorSine<xsimd::avx2>>(w, s, n); }

FastKernels fastKernels_avx2() noexcept { return kernelsWith<VectorSine<xsimd::avx2>>(); }

}  // namespace vrel::dsp::detail
