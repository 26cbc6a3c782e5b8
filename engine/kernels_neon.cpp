// The vector sine and the fast block loops, compiled for neon.
// Everything the headers define for compiled code is named vrel::dsp::neon::...
// (engine/kernel_set.h).
#define VREL_KERNEL_SET neon
#include "engine/sine_block_kernel.h"

namespace vrel::dsp::detail {

WidthKernels kernels_neon() noexcept { return widthKernels<xsimd::neon64>(); }

}  // namespace vrel::dsp::detail
