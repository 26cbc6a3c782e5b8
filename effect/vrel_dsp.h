// The per-sample arithmetic of Vrel, in one place.
//
// Each channel runs through five stages: a one-pole low-pass (pre-filter), a
// peak envelope of the pre-filter's output, a sine shaper with drive, a second
// one-pole low-pass (post-filter), and an output stage that scales the shaped
// signal by the envelope and the output gain.
//
// The effect is bit-exact: every operation is evaluated in double precision
// from single-precision operands, and a value is rounded to single precision
// only where it is stored in a float (the casts below). Every block loop of
// the effect calls `processSample`; a faster path must match it bit for bit.
#pragma once

#include <cmath>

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

inline Complements complementsOf(float preCutoff, float postCutoff) noexcept {
    return {static_cast<float>(1.0 - static_cast<double>(preCutoff)),
            static_cast<float>(1.0 - static_cast<double>(postCutoff))};
}

// One-pole low-pass: y = k·x + (1 - k)·y[-1], rounded once.
inline float onePole(float x, float k, float complement, float& state) noexcept {
    const auto y = static_cast<float>(static_cast<double>(x) * k +
                                      static_cast<double>(complement) * state);
    state = y;
    return y;
}

// Peak follower: falls by the decay factor, jumps up to a higher |u|. An equal
// value or a NaN leaves it where it is.
inline float envelope(float u, float decay, float& env) noexcept {
    env = static_cast<float>(static_cast<double>(env) * decay);
    const double magnitude = std::fabs(static_cast<double>(u));
    if (magnitude > env) env = static_cast<float>(magnitude);
    return env;
}

// The shaper: sin(u·g) with the argument rounded to single precision first.
inline float shape(float u, float drive) noexcept {
    const auto w = static_cast<float>(static_cast<double>(u) * drive);
    return static_cast<float>(std::sin(static_cast<double>(w)));
}

// One sample of one channel. Returns (envelope · gain) · post-filter output,
// still in double precision: a replacing caller rounds it, an accumulating
// caller adds the output sample first and rounds the sum once.
inline double processSample(float x, const Coefficients& k, const Complements& c,
                            ChannelState& s) noexcept {
    const float u = onePole(x, k.preCutoff, c.pre, s.pre);
    const float env = envelope(u, k.envDecay, s.env);
    const float v = onePole(shape(u, k.preGain), k.postCutoff, c.post, s.post);
    return (static_cast<double>(env) * k.postGain) * v;
}

}  // namespace vrel::dsp
