// Vrel's up- and down-sampler for running the effect at 2, 4, 8 or 16 times
// the sample rate: a cascade of half-band stages, each doubling or halving
// the rate; the first a polyphase IIR allpass low-pass, the others
// linear-phase FIR half-bands (engine/halfband_coefficients.h;
// docs/oversampling.md says why these).
//
// Bit-exact like the rest of the engine: every operation is an IEEE
// single-precision operation in a fixed order and no library function is
// called. The fast path runs the IIR stage's two allpass paths of both
// channels in the four lanes of one vector, and each FIR stage four outputs
// of a channel at once; each lane takes exactly the steps of the plain path,
// so both give the same bits (unit tests hold them to it).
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
    explicit Resampler(int factor = 1) noexcept {
        setLanes(0);
        setFactor(factor);
    }

    // Takes the factor and clears the state, as reset() does.
    void setFactor(int factor) noexcept;
    int factor() const noexcept { return factor_; }
    // Every stage's state to zero: the sampler as it starts.
    void reset() noexcept;

    // The path: 1, the plain one, one channel and one sample at a time, the
    // reference the others are held to, bit for bit; 4, vectors of four
    // floats; anything else (the default), the widest vectors this CPU runs
    // (eight floats with AVX2 on x86-64, but not on Windows; else four).
    void setLanes(int lanes) noexcept;
    int lanes() const noexcept { return lanes_; }

    // `frames` (at most kMaxFrames) base-rate frames of `channels` (1 or 2)
    // channels in, factor() · frames frames per channel out; `in` and `out`
    // must not overlap. With one channel only the first channel's state
    // advances, and with two the second resumes where it stopped, as the
    // effect's channels do. Factor 1 copies.
    void up(const float* const in[2], int channels, int frames, float* const out[2]) noexcept;
    // factor() · frames frames in, `frames` out.
    void down(const float* const in[2], int channels, int frames, float* const out[2]) noexcept;

    // Two channels: down(high, 2, downFrames, out), then up(in, 2, upFrames,
    // highOut), with the same bits; the first stage's two recursions run
    // side by side. None of the buffers may overlap another.
    void downUp(const float* const high[2], int downFrames, float* const out[2],
                const float* const in[2], int upFrames, float* const highOut[2]) noexcept;

    // The IIR stage's state in one direction: each path's last input and
    // each of its sections' last output, per lane (left A0, right A0, left
    // A1, right A1).
    static constexpr int kMaxPathSections = 4;
    struct IirState {
        alignas(16) float lanes[kMaxPathSections + 1][4];
    };
    // The FIR stages' inputs kept from call to call: the last 2·m − 1 of a
    // stage's input (up), or of the even and the odd samples of its input
    // (down), for the stage's m ≤ kMaxHalfTaps.
    static constexpr int kMaxHalfTaps = 6;
    static constexpr int kHistory = 2 * kMaxHalfTaps - 1;

private:
    static constexpr int kStages = 4;
    // The largest input of a FIR stage, per channel, after its history.
    static constexpr int kWork = kHistory + kMaxFrames * kMaxOversampling / 2;

    struct ChannelState {
        float upFir[kStages - 1][kHistory];
        float downEven[kStages - 1][kHistory];
        float downOdd[kStages - 1][kHistory];
    };

    bool passedThrough(const float* const in[2], int& channels, int& frames,
                       float* const out[2]) const noexcept;
    void upFir(int channel, int frames, float* out) noexcept;
    void downFir(int channel, const float* in, int frames) noexcept;

    int factor_ = 1;
    int stages_ = 0;
    int lanes_ = 4;
    IirState upIir_, downIir_;
    ChannelState state_[2];
    float work_[2][3][kWork];  // [channel][buffer]
};

}  // namespace vrel::dsp
