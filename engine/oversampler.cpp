// The half-band cascade of the oversampler. One stage, at the high rate
// 2·r, filters with H(z) = ½·[A0(z²) + z⁻¹·A1(z²)], where A0 and A1 are
// chains of first-order allpass sections (a + z⁻¹) / (1 + a·z⁻¹) run at the
// low rate r (the polyphase form: no product is taken that the rate change
// throws away):
//   up:   each input x gives the two outputs A0(x), then A1(x);
//   down: each input pair (x0, x1) gives ½·(A0(x1) + A1(x0)).
// A section computes y = (a·x + x₋₁) − a·y₋₁, in this order, in single
// precision: two products where a·(x − y₋₁) + x₋₁ takes one, but only a
// product and a difference on the path from one output to the next, which
// is what bounds the speed of a recursive filter.
//
// Both paths of a stage have as many sections. The plain path runs one
// channel, a path after the other; the stereo path runs the four (channel,
// path) pairs in the lanes of one vector, lanes (left A0, right A0, left A1,
// right A1), whose arithmetic is lane by lane the plain path's.
#include "engine/oversampler.h"

#include <cstring>
#include <utility>

#include "engine/halfband_coefficients.h"

namespace vrel::dsp {

namespace {

using StageState = Resampler::StageState;

typedef float Quad __attribute__((vector_size(16)));

// One path's sections over one sample: s[0] the last input, s[k + 1] the
// last output of section k.
template <class Lane, int kCount>
[[gnu::always_inline]] inline Lane runPath(const Lane (&a)[kCount], Lane (&s)[kCount + 1],
                                           Lane x) noexcept {
    Lane in = x, previous = s[0];
    s[0] = x;
    for (int k = 0; k < kCount; ++k) {
        const Lane y = (a[k] * in + previous) - a[k] * s[k + 1];
        previous = s[k + 1];
        s[k + 1] = y;
        in = y;
    }
    return in;
}

// One channel, plain floats: path A0 and path A1 one after the other.
template <int kSections>
class MonoStage {
public:
    static constexpr int kCount = kSections / 2;

    MonoStage(const float (&c)[kSections], const StageState& state) noexcept {
        for (int k = 0; k < kCount; ++k) a0_[k] = c[2 * k], a1_[k] = c[2 * k + 1];
        for (int j = 0; j <= kCount; ++j) s0_[j] = state.path[0][j], s1_[j] = state.path[1][j];
    }
    void save(StageState& state) const noexcept {
        for (int j = 0; j <= kCount; ++j) state.path[0][j] = s0_[j], state.path[1][j] = s1_[j];
    }
    // n inputs, 2·n outputs.
    void up(const float* in, float* out, int n) noexcept {
        for (int i = 0; i < n; ++i) {
            const float x = in[i];
            out[2 * i] = runPath(a0_, s0_, x);
            out[2 * i + 1] = runPath(a1_, s1_, x);
        }
    }
    // 2·n inputs, n outputs.
    void down(const float* in, float* out, int n) noexcept {
        for (int i = 0; i < n; ++i) {
            const float y0 = runPath(a0_, s0_, in[2 * i + 1]);
            const float y1 = runPath(a1_, s1_, in[2 * i]);
            out[i] = (y0 + y1) * 0.5f;
        }
    }

private:
    float a0_[kCount], a1_[kCount];
    float s0_[kCount + 1], s1_[kCount + 1];
};

// Two channels interleaved (left, right) in the buffers; lanes (left A0,
// right A0, left A1, right A1).
template <int kSections>
class StereoStage {
public:
    static constexpr int kCount = kSections / 2;

    StereoStage(const float (&c)[kSections], const StageState* state) noexcept {
        for (int k = 0; k < kCount; ++k)
            a_[k] = Quad{c[2 * k], c[2 * k], c[2 * k + 1], c[2 * k + 1]};
        for (int j = 0; j <= kCount; ++j)
            s_[j] = Quad{state[0].path[0][j], state[1].path[0][j], state[0].path[1][j],
                         state[1].path[1][j]};
    }
    void save(StageState* state) const noexcept {
        for (int j = 0; j <= kCount; ++j) {
            state[0].path[0][j] = s_[j][0];
            state[1].path[0][j] = s_[j][1];
            state[0].path[1][j] = s_[j][2];
            state[1].path[1][j] = s_[j][3];
        }
    }
    void up(const float* in, float* out, int n) noexcept {
        for (int i = 0; i < n; ++i) {
            const Quad x = {in[2 * i], in[2 * i + 1], in[2 * i], in[2 * i + 1]};
            const Quad y = runPath(a_, s_, x);
            std::memcpy(out + 4 * i, &y, sizeof y);  // A0 then A1, each (left, right)
        }
    }
    void down(const float* in, float* out, int n) noexcept {
        for (int i = 0; i < n; ++i) {
            Quad pair;
            std::memcpy(&pair, in + 4 * i, sizeof pair);  // x0 then x1, each (left, right)
            const Quad x = {pair[2], pair[3], pair[0], pair[1]};
            const Quad y = runPath(a_, s_, x);
            out[2 * i] = (y[0] + y[2]) * 0.5f;
            out[2 * i + 1] = (y[1] + y[3]) * 0.5f;
        }
    }

private:
    Quad a_[kCount];
    Quad s_[kCount + 1];
};

template <int kSections>
void runStage(const float (&c)[kSections], StageState* state, int channels, bool up,
              const float* in, float* out, int n) noexcept {
    if (channels == 2) {
        StereoStage<kSections> stage(c, state);
        if (up)
            stage.up(in, out, n);
        else
            stage.down(in, out, n);
        stage.save(state);
    } else {
        MonoStage<kSections> stage(c, state[0]);
        if (up)
            stage.up(in, out, n);
        else
            stage.down(in, out, n);
        stage.save(state[0]);
    }
}

// Stage s (0 next to the base rate) over n low-rate frames.
void runStage(int s, StageState* state, int channels, bool up, const float* in, float* out,
              int n) noexcept {
    switch (s) {
        case 0: runStage(halfband::kStage1, state, channels, up, in, out, n); break;
        case 1: runStage(halfband::kStage2, state, channels, up, in, out, n); break;
        case 2: runStage(halfband::kStage3, state, channels, up, in, out, n); break;
        default: runStage(halfband::kStage4, state, channels, up, in, out, n); break;
    }
}

static_assert(halfband::kSections1 % 2 == 0 && halfband::kSections2 % 2 == 0 &&
              halfband::kSections3 % 2 == 0 && halfband::kSections4 % 2 == 0);
static_assert(halfband::kSections1 / 2 <= Resampler::kMaxPathSections);

int stagesFor(int factor) noexcept {
    switch (factor) {
        case 2: return 1;
        case 4: return 2;
        case 8: return 3;
        case 16: return 4;
        default: return 0;
    }
}

}  // namespace

// The group delay of the cascade at low frequencies (docs/oversampling.md
// has it across the band), rounded; a test checks the alignment.
int oversamplingLatency(int factor) noexcept {
    switch (factor) {
        case 2: return 3;
        case 4: return 4;
        case 8: return 5;
        case 16: return 5;
        default: return 0;
    }
}

void Resampler::setFactor(int factor) noexcept {
    stages_ = stagesFor(factor);
    factor_ = 1 << stages_;
    reset();
}

void Resampler::reset() noexcept {
    for (auto* states : {upState_, downState_})
        for (int s = 0; s < kStages; ++s)
            for (StageState& state : states[s])
                for (auto& path : state.path)
                    for (float& v : path) v = 0.0f;
}

void Resampler::up(const float* const in[2], int channels, int frames,
                   float* const out[2]) noexcept {
    if (frames <= 0) return;
    if (frames > kMaxFrames) frames = kMaxFrames;
    channels = channels == 2 ? 2 : 1;
    float *a = work_[0], *b = work_[1];
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c) a[i * channels + c] = in[c][i];
    int n = frames;
    for (int s = 0; s < stages_; ++s, n *= 2) {
        runStage(s, upState_[s], channels, true, a, b, n);
        std::swap(a, b);
    }
    for (int i = 0; i < n; ++i)
        for (int c = 0; c < channels; ++c) out[c][i] = a[i * channels + c];
}

void Resampler::down(const float* const in[2], int channels, int frames,
                     float* const out[2]) noexcept {
    if (frames <= 0) return;
    if (frames > kMaxFrames) frames = kMaxFrames;
    channels = channels == 2 ? 2 : 1;
    float *a = work_[0], *b = work_[1];
    int n = frames << stages_;
    for (int i = 0; i < n; ++i)
        for (int c = 0; c < channels; ++c) a[i * channels + c] = in[c][i];
    for (int s = stages_ - 1; s >= 0; --s) {
        n /= 2;
        runStage(s, downState_[s], channels, false, a, b, n);
        std::swap(a, b);
    }
    for (int i = 0; i < n; ++i)
        for (int c = 0; c < channels; ++c) out[c][i] = a[i * channels + c];
}

}  // namespace vrel::dsp
