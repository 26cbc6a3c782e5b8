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

#include "effect/sine_block.h"

namespace vrel::dsp {

// The five coefficients as the processing reads them.
struct Coefficients {
    float preCutoff;   // pre-filter weight of the new sample; 1 passes the input unchanged
    float envDecay;    // envelope decay factor per sample
    float preGain;     // drive inside the sine
    float postCutoff;  // post-filter weight of the new sample
    float postGain;    // output gain
};

// The filter complements (1 - coefficient), taken once per block.
struct Complements {
    float pre;
    float post;
};

// The signal state of one channel.
struct ChannelState {
    float pre = 0.0f;   // pre-filter's last output
    float env = 0.0f;   // peak envelope
    float post = 0.0f;  // post-filter's last output
};

[[gnu::always_inline]] inline Complements complementsOf(float preCutoff, float postCutoff) noexcept {
    return {static_cast<float>(1.0 - static_cast<double>(preCutoff)),
            static_cast<float>(1.0 - static_cast<double>(postCutoff))};
}

// One-pole low-pass: y = k·x + (1 - k)·y[-1], rounded once.
[[gnu::always_inline]] inline float onePole(float x, float k, float complement, float& state) noexcept {
    const auto y = static_cast<float>(static_cast<double>(x) * k +
                                      static_cast<double>(complement) * state);
    state = y;
    return y;
}

// Peak follower: falls by the decay factor, jumps up to a higher |u|. An equal
// value or a NaN leaves it where it is.
[[gnu::always_inline]] inline float envelope(float u, float decay, float& env) noexcept {
    env = static_cast<float>(static_cast<double>(env) * decay);
    const double magnitude = std::fabs(static_cast<double>(u));
    if (magnitude > env) env = static_cast<float>(magnitude);
    return env;
}

// The shaper's argument: u·g, rounded to single precision before the sine
// (sineToFloat, in sine_block.h) takes it.
[[gnu::always_inline]] inline float driveArgument(float u, float drive) noexcept {
    return static_cast<float>(static_cast<double>(u) * drive);
}

// The output stage: (envelope · gain) · post-filter output, still in double
// precision: a replacing caller rounds it, an accumulating caller adds the
// output sample first and rounds the sum once.
[[gnu::always_inline]] inline double outputProduct(float env, float gain, float v) noexcept {
    return (static_cast<double>(env) * gain) * v;
}

// Recovery from a bad sample: a state value that is NaN or infinite would
// stay so for ever (every later sample is computed from it) and silence the
// channel. After each sample it is set to +0 instead; the bad sample's own
// output is still what the stages computed. A finite value passes unchanged.
[[gnu::always_inline]] inline float finiteOrZero(float v) noexcept { return std::isfinite(v) ? v : 0.0f; }

// One sample of one channel, all five stages, then the state's recovery.
[[gnu::always_inline]] inline double processSample(float x, const Coefficients& k, const Complements& c,
                            ChannelState& s) noexcept {
    const float u = onePole(x, k.preCutoff, c.pre, s.pre);
    const float env = envelope(u, k.envDecay, s.env);
    const float v = onePole(sineToFloat(driveArgument(u, k.preGain)), k.postCutoff, c.post, s.post);
    s.pre = finiteOrZero(s.pre);
    s.env = finiteOrZero(s.env);
    s.post = finiteOrZero(s.post);
    return outputProduct(env, k.postGain, v);
}

// How a result meets the output buffer.
enum class Output {
    Replace,     // processReplacing: written over it
    Accumulate,  // process: added to it, the sum rounded once
};

template <Output mode>
[[gnu::always_inline]] inline void store(float& out, double y) noexcept {
    if constexpr (mode == Output::Replace) {
        out = static_cast<float>(y);
    } else {
        out = static_cast<float>(y + out);
    }
}

}  // namespace vrel::dsp
