// The per-sample arithmetic of Vrel, in one place.
//
// Each channel runs through five stages: a one-pole low-pass (pre-filter), a
// peak envelope of the pre-filter's output, a sine shaper with drive, a second
// one-pole low-pass (post-filter), and an output stage that scales the shaped
// signal by the envelope and the output gain.
//
// The effect is bit-exact: every operation is evaluated in double precision
// from single-precision operands, and a value is rounded to single precision
// only where it is stored in a float (the casts below). The plain block loop
// calls `processSample`; the fast loops take the same steps in another order
// and must match it bit for bit.
//
// The steps are always inlined: the fast loops are compiled once for each
// instruction set, and an out-of-line copy built for a wider one must never
// be picked by the linker for the plain loop.
#pragma once

#include <cmath>

#include "engine/coefficients.h"
#include "engine/kernel_set.h"
#include "math/vrel_math.h"

namespace vrel::dsp {

// The steps, compiled for the including file's instruction set.
inline namespace VREL_KERNEL_SET {

// The shaper's sine: the sine in double precision, rounded to float (the
// vector sines of sine_block.h give the same bits).
[[gnu::always_inline]] inline float sineToFloat(float w) noexcept { return math::sinToFloat(w); }

[[gnu::always_inline]] inline Complements complementsOf(float preCutoff,
                                                        float postCutoff) noexcept {
    return {static_cast<float>(1.0 - static_cast<double>(preCutoff)),
            static_cast<float>(1.0 - static_cast<double>(postCutoff))};
}

[[gnu::always_inline]] inline Reading readingOf(const Coefficients& k) noexcept {
    return {k, complementsOf(k.preCutoff, k.postCutoff)};
}

// ---- The operations the steps are written in ---------------------------------
//
// The steps below are templates over a lane type: `float` with `double` for one
// channel, or a vector holding both channels side by side (StereoFloats and
// StereoDoubles in stereo_lanes.h, which overloads these same operations). So
// the arithmetic is written once, and the fast loop's two-channel code runs
// exactly these steps.

// Exact conversion to double; rounding to float (the only roundings to float).
[[gnu::always_inline]] inline double widen(float x) noexcept { return x; }
[[gnu::always_inline]] inline float narrow(double x) noexcept { return static_cast<float>(x); }

// a·b + c, where a·b is exact in double precision (both are floats, whose
// 24-bit significands multiply into at most 48 bits): one rounding, the sum's.
// A lane type may use a fused multiply-add here; it rounds the same way.
[[gnu::always_inline]] inline double exactProductPlus(double a, float b, double c) noexcept {
    return a * b + c;
}

// a·b rounded to float. The product of two floats is exact in double
// precision, so this is narrow(widen(a) * b), in one single-precision
// multiplication.
[[gnu::always_inline]] inline float roundedProduct(float a, float b) noexcept { return a * b; }

// |x|, and the higher of two values that keeps `b` on a tie, on ±0 against
// ±0 and when either is NaN (the semantics of x86's MAXPS).
[[gnu::always_inline]] inline float magnitude(float x) noexcept { return std::fabs(x); }
[[gnu::always_inline]] inline float higher(float a, float b) noexcept { return a > b ? a : b; }

// Recovery from a bad sample: a state value that is NaN or infinite would
// stay so for ever (every later sample is computed from it) and silence the
// channel. After each sample it is set to +0 instead; the bad sample's own
// output is still what the stages computed. A finite value passes unchanged.
[[gnu::always_inline]] inline float finiteOrZero(float v) noexcept {
    return std::isfinite(v) ? v : 0.0f;
}

// ---- The steps -----------------------------------------------------------------

// One-pole low-pass: y = k·x + (1 - k)·y[-1], rounded once. Both products are
// exact, so the sum is the only rounding in double precision.
template <class F>
[[gnu::always_inline]] inline F onePole(F x, float k, float complement, F& state) noexcept {
    const F y = narrow(exactProductPlus(widen(state), complement, widen(x) * k));
    state = y;
    return y;
}

// The same, with k·x given (exact in double precision, so it can be taken
// ahead for a whole run of samples).
template <class F, class D>
[[gnu::always_inline]] inline F onePoleFrom(D kx, float complement, F& state) noexcept {
    const F y = narrow(exactProductPlus(widen(state), complement, kx));
    state = y;
    return y;
}

// Peak follower: falls by the decay factor, jumps up to a higher |u|. An equal
// value or a NaN leaves it where it is.
template <class F>
[[gnu::always_inline]] inline F envelope(F u, float decay, F& env) noexcept {
    env = higher(magnitude(u), narrow(widen(env) * decay));
    return env;
}

// The shaper's argument: u·g, rounded to single precision before the sine
// (sineToFloat, in sine_block.h) takes it.
template <class F>
[[gnu::always_inline]] inline F driveArgument(F u, float drive) noexcept {
    return narrow(widen(u) * drive);
}

// The output stage: (envelope · gain) · post-filter output, still in double
// precision: a replacing caller rounds it, an accumulating caller adds the
// output sample first and rounds the sum once.
template <class F>
[[gnu::always_inline]] inline auto outputProduct(F env, float gain, F v) noexcept {
    return (widen(env) * gain) * widen(v);
}

// After a sample: the state's recovery.
template <class F>
[[gnu::always_inline]] inline void recover(F& pre, F& env, F& post) noexcept {
    pre = finiteOrZero(pre);
    env = finiteOrZero(env);
    post = finiteOrZero(post);
}

// One sample of one channel, all five stages, then the state's recovery.
[[gnu::always_inline]] inline double processSample(float x, const Coefficients& k,
                                                   const Complements& c, ChannelState& s) noexcept {
    const float u = onePole(x, k.preCutoff, c.pre, s.pre);
    const float env = envelope(u, k.envDecay, s.env);
    const float v = onePole(sineToFloat(driveArgument(u, k.preGain)), k.postCutoff, c.post, s.post);
    recover(s.pre, s.env, s.post);
    return outputProduct(env, k.postGain, v);
}

template <Output mode>
[[gnu::always_inline]] inline void store(float& out, double y) noexcept {
    if constexpr (mode == Output::Replace) {
        out = static_cast<float>(y);
    } else {
        out = static_cast<float>(y + out);
    }
}

}  // namespace VREL_KERNEL_SET
}  // namespace vrel::dsp
