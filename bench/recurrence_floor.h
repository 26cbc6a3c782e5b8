// The recurrence floor: the pre-filter alone, over both channels, as the
// effect computes it. Each frame's output feeds the next,
//
//   u = float(double(u) · (1 - k) + double(x) · k)
//
// so a frame costs at least one widening to double, one multiply-add and one
// rounding to float, one after the other, however the rest of the work is
// arranged: no bit-exact loop runs faster than this one. The speed table
// holds the fast path to it, measured in the same run.
//
// Both channels sit side by side in one vector, as in the fast path; the
// multiply-add is fused where the instruction set has it (the product is
// exact, so fused or not the sum rounds once and gives the same bits).
#pragma once

#include <cstddef>

namespace vrel::bench {

// One block: u[2i] and u[2i+1] are the left and the right output of frame i;
// `state` holds the two channels' last outputs, in and out.
using FloorFn = void (*)(const float* inL, const float* inR, float* u, int frames, float k,
                         float complement, float state[2]) noexcept;

enum class FloorSet { Plain, Fused };

// The loop for a set; nullptr where this build or CPU lacks it.
FloorFn recurrenceFloor(FloorSet set) noexcept;

}  // namespace vrel::bench
