// The fast block loops, compiled once for each instruction set and chosen at
// run time. They give the same bits as the plain loops of block.h.
#pragma once

#include "engine/coefficients.h"
#include "engine/sine_block.h"

namespace vrel::dsp {

// Reads the coefficients; called once per chunk (the filters' complements
// are taken from the same reading).
using ReadCoefficientsFn = Coefficients (*)(const void* context) noexcept;

// One call's work: up to two channels in and out, their state, and where the
// coefficients come from.
struct BlockJob {
    const float* in[2];
    float* out[2];
    int frames;
    ChannelState* state[2];
    ReadCoefficientsFn read;
    const void* context;
};

using BlockFn = void (*)(const BlockJob& job) noexcept;

struct FastKernels {
    BlockFn stereoReplace;  // two inputs, written over the outputs
    BlockFn stereoAdd;      // two inputs, added to the outputs
    BlockFn sharedReplace;  // one input for both, written over them (state[0] only)
};

// The kernels for a width; the scalar ones for a width this CPU or build lacks.
FastKernels fastKernelsFor(SineWidth width) noexcept;

// Everything one width brings: its sine over a run of samples, and the fast
// block loops built on it.
struct WidthKernels {
    SineBlockFn sine;
    FastKernels loops;
};

}  // namespace vrel::dsp
