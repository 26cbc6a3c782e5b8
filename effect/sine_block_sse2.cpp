/*
 * Exposes the sse2 block sine under its own name for sineBlockFor to return.
 */
#include "effect/sine_block_kernel.h"

namespace vrel::dsp::detail {
void sineBlock_sse2(const float* w, float* s, int n) noexcept { sineBlock<xsimd::sse2>(w, s, n); }
}  // namespace vrel::dsp::detail
