// The half-band cascade of the oversampler. One stage, at the high rate
// 2·r, filters with H(z) = ½·[A0(z²) + z⁻¹·A1(z²)], where A0 and A1 are
// chains of first-order allpass sections (a + z⁻¹) / (1 + a·z⁻¹) run at the
// low rate r (the polyphase form: no product is taken that the rate change
// throws away):
//   up:   each input x gives the two outputs A0(x), then A1(x);
//   down: each input pair (x0, x1) gives ½·(A0(x1) + A1(x0)).
// A section computes y = (a·x + x₋₁) − a·y₋₁, in this order, in double
// precision: two products where a·(x − y₋₁) + x₋₁ takes one, but only a
// product and a difference on the path from one output to the next.
#include "engine/oversampler.h"

#include <cstring>
#include <utility>

#include "engine/halfband_coefficients.h"

namespace vrel::dsp {

namespace {

using StageState = Resampler::StageState;
constexpr int kPathLength = Resampler::kMaxPathSections + 1;

// The two channels in the two lanes of one vector; each lane's arithmetic is
// the IEEE double arithmetic of the one-channel path.
// The work buffers are arrays of doubles, a pair at a time read and written
// with memcpy (one vector load or store).
typedef double Pair __attribute__((vector_size(16)));

// What a lane type needs: one channel (double) or two (Pair).
template <class Lane>
struct Lanes;

template <>
struct Lanes<double> {
    static double splat(double a) noexcept { return a; }
    static double get(const double* b, int i) noexcept { return b[i]; }
    static void put(double* b, int i, double v) noexcept { b[i] = v; }
    static double load(const StageState* s, int p, int j) noexcept { return s[0].path[p][j]; }
    static void store(StageState* s, int p, int j, double v) noexcept { s[0].path[p][j] = v; }
    static double read(const float* const in[2], int i) noexcept { return in[0][i]; }
    static void write(float* const out[2], int i, double v) noexcept {
        out[0][i] = static_cast<float>(v);
    }
};

template <>
struct Lanes<Pair> {
    static Pair splat(double a) noexcept { return Pair{a, a}; }
    static Pair get(const double* b, int i) noexcept {
        Pair v;
        std::memcpy(&v, b + 2 * i, sizeof v);
        return v;
    }
    static void put(double* b, int i, Pair v) noexcept { std::memcpy(b + 2 * i, &v, sizeof v); }
    static Pair load(const StageState* s, int p, int j) noexcept {
        return Pair{s[0].path[p][j], s[1].path[p][j]};
    }
    static void store(StageState* s, int p, int j, Pair v) noexcept {
        s[0].path[p][j] = v[0];
        s[1].path[p][j] = v[1];
    }
    static Pair read(const float* const in[2], int i) noexcept {
        return Pair{static_cast<double>(in[0][i]), static_cast<double>(in[1][i])};
    }
    static void write(float* const out[2], int i, Pair v) noexcept {
        out[0][i] = static_cast<float>(v[0]);
        out[1][i] = static_cast<float>(v[1]);
    }
};

// One allpass path of kCount sections, its state held in registers for a
// call: s[0] the last input, s[k + 1] the last output of section k.
template <class Lane, int kCount>
struct Path {
    Lane a[kCount];
    Lane s[kCount + 1];

    [[gnu::always_inline]] Lane run(Lane x) noexcept {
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
};

// A stage of kSections coefficients: the even ones make A0, the odd ones A1.
template <class Lane, int kSections>
class Stage {
public:
    Stage(const double (&c)[kSections], const StageState* state) noexcept {
        using L = Lanes<Lane>;
        for (int k = 0; k < kSections; ++k) (k % 2 ? p1_.a[k / 2] : p0_.a[k / 2]) = L::splat(c[k]);
        for (int j = 0; j <= k0; ++j) p0_.s[j] = L::load(state, 0, j);
        for (int j = 0; j <= k1; ++j) p1_.s[j] = L::load(state, 1, j);
    }
    void save(StageState* state) const noexcept {
        for (int j = 0; j <= k0; ++j) Lanes<Lane>::store(state, 0, j, p0_.s[j]);
        for (int j = 0; j <= k1; ++j) Lanes<Lane>::store(state, 1, j, p1_.s[j]);
    }
    // n inputs, 2·n outputs.
    void up(const double* in, double* out, int n) noexcept {
        using L = Lanes<Lane>;
        for (int i = 0; i < n; ++i) {
            const Lane x = L::get(in, i);
            L::put(out, 2 * i, p0_.run(x));
            L::put(out, 2 * i + 1, p1_.run(x));
        }
    }
    // 2·n inputs, n outputs.
    void down(const double* in, double* out, int n) noexcept {
        using L = Lanes<Lane>;
        const Lane half = L::splat(0.5);
        for (int i = 0; i < n; ++i) {
            const Lane a0 = p0_.run(L::get(in, 2 * i + 1));
            const Lane a1 = p1_.run(L::get(in, 2 * i));
            L::put(out, i, (a0 + a1) * half);
        }
    }

private:
    static constexpr int k0 = (kSections + 1) / 2, k1 = kSections / 2;
    static_assert(k0 < kPathLength && k1 >= 1);
    Path<Lane, k0> p0_;
    Path<Lane, k1> p1_;
};

template <class Lane, int kSections>
void runStage(const double (&c)[kSections], StageState* state, bool up, const double* in,
              double* out, int n) noexcept {
    Stage<Lane, kSections> stage(c, state);
    if (up)
        stage.up(in, out, n);
    else
        stage.down(in, out, n);
    stage.save(state);
}

// Stage s (0 next to the base rate) over n low-rate samples.
template <class Lane>
void runStage(int s, StageState* state, bool up, const double* in, double* out, int n) noexcept {
    switch (s) {
        case 0: runStage<Lane>(halfband::kStage1, state, up, in, out, n); break;
        case 1: runStage<Lane>(halfband::kStage2, state, up, in, out, n); break;
        case 2: runStage<Lane>(halfband::kStage3, state, up, in, out, n); break;
        default: runStage<Lane>(halfband::kStage4, state, up, in, out, n); break;
    }
}

template <class Lane>
void upAll(StageState (*state)[2], int stages, const float* const in[2], int frames,
           float* const out[2], double* work0, double* work1) noexcept {
    using L = Lanes<Lane>;
    double *a = work0, *b = work1;
    for (int i = 0; i < frames; ++i) L::put(a, i, L::read(in, i));
    int n = frames;
    for (int s = 0; s < stages; ++s, n *= 2) {
        runStage<Lane>(s, state[s], true, a, b, n);
        std::swap(a, b);
    }
    for (int i = 0; i < n; ++i) L::write(out, i, L::get(a, i));
}

template <class Lane>
void downAll(StageState (*state)[2], int stages, const float* const in[2], int frames,
             float* const out[2], double* work0, double* work1) noexcept {
    using L = Lanes<Lane>;
    double *a = work0, *b = work1;
    int n = frames << stages;
    for (int i = 0; i < n; ++i) L::put(a, i, L::read(in, i));
    for (int s = stages - 1; s >= 0; --s) {
        n /= 2;
        runStage<Lane>(s, state[s], false, a, b, n);
        std::swap(a, b);
    }
    for (int i = 0; i < n; ++i) L::write(out, i, L::get(a, i));
}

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

// The group delay of the cascade at low frequencies, 3.18, 4.30, 4.73 and
// 4.87 frames at 2, 4, 8 and 16 times the rate, rounded (docs/oversampling.md
// has the delay across the band; a test checks the alignment).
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
                    for (double& v : path) v = 0.0;
}

void Resampler::up(const float* const in[2], int channels, int frames,
                   float* const out[2]) noexcept {
    if (frames <= 0) return;
    if (frames > kMaxFrames) frames = kMaxFrames;
    if (channels == 2)
        upAll<Pair>(upState_, stages_, in, frames, out, work_[0], work_[1]);
    else
        upAll<double>(upState_, stages_, in, frames, out, work_[0], work_[1]);
}

void Resampler::down(const float* const in[2], int channels, int frames,
                     float* const out[2]) noexcept {
    if (frames <= 0) return;
    if (frames > kMaxFrames) frames = kMaxFrames;
    if (channels == 2)
        downAll<Pair>(downState_, stages_, in, frames, out, work_[0], work_[1]);
    else
        downAll<double>(downState_, stages_, in, frames, out, work_[0], work_[1]);
}

}  // namespace vrel::dsp
