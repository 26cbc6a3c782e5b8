// The vector sine and the fast block loops, compiled for neon.
#include "effect/sine_block_kernel.h"

namespace vrel::dsp::detail {

WidthKernels kernels_neon() noexcept { return widthKernels<xsimd::neon64>(); }

}  // namespace vrel::dsp::detail
