// The vector sine and the fast block loops, compiled for sse2.
#include "effect/sine_block_kernel.h"

namespace vrel::dsp::detail {

WidthKernels kernels_sse2() noexcept { return widthKernels<xsimd::sse2>(); }

}  // namespace vrel::dsp::detail
