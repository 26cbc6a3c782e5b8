/*
 * Exposes the avx512 block sine under its own name for sineBlockFor to return.
 */
#include "effect/sine_block_kernel.h"

namespace vrel::dsp::detail {
void sineBlock_avx512(const float* w, float* s, int n) noexcept { sineBlock<xsimd::avx512f>(w, s, n); }
}  // namespace vrel::dsp::detail
