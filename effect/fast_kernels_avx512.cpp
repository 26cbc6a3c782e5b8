// The vector sine and the fast block loops, compiled for avx512.
#include "effect/sine_block_kernel.h"

namespace vrel::dsp::detail {

WidthKernels kernels_avx512() noexcept { return widthKernels<xsimd::avx512f>(); }

}  // namespace vrel::dsp::detail
