// The vector sine and the fast block loops, compiled for avx512.
// Everything the headers define for compiled code is named vrel::dsp::avx512::...
// (engine/kernel_set.h).
#define VREL_KERNEL_SET avx512
#include "engine/sine_block_kernel.h"

namespace vrel::dsp::detail {

WidthKernels kernels_avx512() noexcept { return widthKernels<xsimd::avx512f>(); }

}  // namespace vrel::dsp::detail
