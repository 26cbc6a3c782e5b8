// The vector sine and the fast block loops, compiled for avx2.
// Everything the headers define for compiled code is named vrel::dsp::avx2::...
// (engine/kernel_set.h).
#define VREL_KERNEL_SET avx2
#include "engine/sine_block_kernel.h"

namespace vrel::dsp::detail {

WidthKernels kernels_avx2() noexcept { return widthKernels<xsimd::fma3<xsimd::avx2>>(); }

}  // namespace vrel::dsp::detail
