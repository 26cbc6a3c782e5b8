// The instruction set a file is compiled for, as a namespace.
//
// The fast loops are compiled once for each instruction set (kernels_<set>.cpp,
// each with its own flags: -mavx2 -mfma, ...) from the same headers as the
// plain loops. An inline function of those headers that the compiler keeps
// out of line would carry one name in every object file, and the linker keeps
// any one of the copies: exactProductPlus built with FMA could then be called
// by the SSE2 loop, or a step built for AVX2 by the plain loop. So what those
// headers define for the compiled code lives in an inline namespace named
// after the set (as highway's HWY_NAMESPACE does): vrel::dsp::avx2::... in
// kernels_avx2.cpp, vrel::dsp::plain::... everywhere else. Code names them as
// vrel::dsp::... all the same, and each object's copies have names of their
// own. The types the objects share (coefficients, state, the kernels' table)
// stay outside it.
//
// kernels_<set>.cpp defines VREL_KERNEL_SET before any include.
#pragma once

#ifndef VREL_KERNEL_SET
#define VREL_KERNEL_SET plain
#endif
