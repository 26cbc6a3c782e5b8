// The fast block loops and the vector sine for avx512f.
#include "effect/sine_block_kernel.h"

namespace vrel::dsp::detail {

void sineBlock_avx512(const float* w, float* s, int n) noexcept { sineBlock<VectorSine<xsimd::avx512f>>(w, s, n); }

FastKernels fastKernels_avx512() noexcept { return kernelsWith<VectorSine<xsimd::avx512f>>(); }

}  // namespace vrel::dsp::detail
