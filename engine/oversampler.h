// Vrel's up- and down-sampler for running the effect at 2, 4, 8 or 16 times
// the sample rate: a cascade of half-band stages, each doubling or halving
// the rate, with the polyphase IIR allpass low-passes of
// engine/halfband_coefficients.h (docs/oversampling.md says why these).
//
// Bit-exact like the rest of the engine: every operation is an IEEE
// single-precision operation in a fixed order and no library function is
// called. The stereo path runs the two allpass paths of both channels in the
// four lanes of one vector; each lane takes exactly the steps of the plain
// one-channel path, so both give the same bits (a unit test holds them to
// it).
//
// Real-time safe: the state and the work buffers are members, sized for the
// largest factor; nothing here allocates, locks or calls the system.
#pragma once

namespace vrel::dsp {

inline constexpr int kMaxOversampling = 16;

// 1, 2, 4, 8 or 16.
constexpr bool isOversamplingFactor(int n) noexcept {
    return n == 1 || n == 2 || n == 4 || n == 8 || n == 16;
}

// The delay, in frames at the base rate, of the down-sampler after the
// up-sampler at `factor`, rounded to whole frames (0 at 1 and for what is no
// factor): what a host is told, and what an offline render drops from its
// start to line its output up with its input.
int oversamplingLatency(int factor) noexcept;

class Resampler {
public:
    // Base-rate frames per call at most.
    static constexpr int kMaxFrames = 128;

    // A factor that is none of 1, 2, 4, 8 and 16 counts as 1 (no stage).
    explicit Resampler(int factor = 1) noexcept { setFactor(factor); }

    // Takes the factor and clears the state, as reset() does.
    void setFactor(int factor) noexcept;
    int factor() const noexcept { return factor_; }
    // Every stage's state to zero: the sampler as it starts.
    void reset() noexcept;

    // `frames` (at most kMaxFrames) base-rate frames of `channels` (1 or 2)
    // channels in, factor() · frames frames per channel out. With one
    // channel only the first channel's state advances, and with two the
    // second resumes where it stopped, as the effect's channels do. Factor 1
    // copies.
    void up(const float* const in[2], int channels, int frames, float* const out[2]) noexcept;
    // factor() · frames frames in, `frames` out.
    void down(const float* const in[2], int channels, int frames, float* const out[2]) noexcept;

    // The state of one allpass path: its last input and each section's
    // last output.
    static constexpr int kMaxPathSections = 4;
    using PathState = float[kMaxPathSections + 1];
    // The state of a stage of one direction on one channel: its two paths.
    struct StageState {
        PathState path[2];
    };

private:
    static constexpr int kStages = 4;
    static constexpr int kWork = kMaxFrames * kMaxOversampling * 2;

    int factor_ = 1;
    int stages_ = 0;
    StageState upState_[kStages][2];  // [stage][channel], stage 0 next to the base rate
    StageState downState_[kStages][2];
    alignas(16) float work_[2][kWork];  // ping-pong, two channels interleaved
};

}  // namespace vrel::dsp
