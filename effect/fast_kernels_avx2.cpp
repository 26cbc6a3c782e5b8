// The vector sine and the fast block loops, compiled for avx2.
#include "effect/sine_block_kernel.h"

namespace vrel::dsp::detail {

WidthKernels kernels_avx2() noexcept { return widthKernels<xsimd::fma3<xsimd::avx2>>(); }

}  // namespace vrel::dsp::detail
