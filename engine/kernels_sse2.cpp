// The vector sine and the fast block loops, compiled for sse2.
// Everything the headers define for compiled code is named vrel::dsp::sse2::...
// (engine/kernel_set.h).
#define VREL_KERNEL_SET sse2
#include "engine/sine_block_kernel.h"

namespace vrel::dsp::detail {

WidthKernels kernels_sse2() noexcept { return widthKernels<xsimd::sse2>(); }

}  // namespace vrel::dsp::detail
