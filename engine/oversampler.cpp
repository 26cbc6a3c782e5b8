// The half-band cascade of the oversampler.
//
// The first stage (next to the base rate), at the high rate 2·r, filters
// with H(z) = ½·[A0(z²) + z⁻¹·A1(z²)], where A0 and A1 are chains of
// first-order allpass sections (a + z⁻¹) / (1 + a·z⁻¹) run at the low rate r
// (the polyphase form: no product is taken that the rate change throws
// away):
//   up:   each input x gives the two outputs A0(x), then A1(x);
//   down: each input pair (x0, x1) gives ½·(A0(x1) + A1(x0)).
// A section computes y = (a·x + x₋₁) − a·y₋₁, in this order, in single
// precision: only a product and a difference on the path from one output to
// the next, which is what bounds the speed of a recursive filter. Both paths
// have as many sections. The plain path runs one channel, a path after the
// other; the fast path runs the four (channel, path) pairs in the lanes of
// one vector, lanes (left A0, right A0, left A1, right A1), whose arithmetic
// is lane by lane the plain path's.
//
// The other stages are FIR half-bands of 4·m − 1 taps, h[0] = ½ and
// h[±(2j − 1)] = g[j], made causal (each stage's delay is fixed), also in
// the polyphase form:
//   up:   each input x[i] gives Σ 2·g[j]·(x[i−m+j] + x[i−m+1−j]) (the sum
//         from j = m down to 1), then x[i−m+1] (the centre tap, exactly);
//   down: the inputs split into the even ones e and the odd ones o, and
//         output i is Σ g[j]·(o[i−m+1−j] + o[i−m+j]) (from j = m down to 1)
//         + ½·e[i−m+1].
// No output depends on another, so the fast path computes four outputs of a
// channel in the lanes of one vector, each lane with the plain path's steps.
#include "engine/oversampler.h"

#include <cstring>

#include "engine/halfband_coefficients.h"

namespace vrel::dsp {

namespace {

using IirState = Resampler::IirState;

typedef float Quad __attribute__((vector_size(16)));

#if defined(VREL_VECTOR_SINE_X86) && !defined(_WIN32)
// Eight floats at a time where the CPU has AVX2 (no FMA: the same products
// and sums as the plain path). Not on Windows, where GCC cannot align the
// stack for 32-byte vectors.
#define VREL_OVERSAMPLER_AVX2 1
typedef float Oct __attribute__((vector_size(32)));
#endif

template <class Lane = Quad>
[[gnu::always_inline]] inline Lane load(const float* p) noexcept {
    if constexpr (sizeof(Lane) == sizeof(float)) {
        return *p;
    } else {
        Lane v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
}

[[gnu::always_inline]] inline void store(float* p, Quad v) noexcept {
    std::memcpy(p, &v, sizeof v);
}

// ---- The IIR stage --------------------------------------------------------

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

constexpr int kIirCount = halfband::kSections1 / 2;
static_assert(halfband::kSections1 % 2 == 0 && kIirCount <= Resampler::kMaxPathSections);

// One channel, plain floats: path A0 and path A1 one after the other.
class MonoIir {
public:
    MonoIir(IirState& state, int channel) noexcept : state_(state), channel_(channel) {
        for (int k = 0; k < kIirCount; ++k)
            a0_[k] = halfband::kStage1[2 * k], a1_[k] = halfband::kStage1[2 * k + 1];
        for (int j = 0; j <= kIirCount; ++j)
            s0_[j] = state.lanes[j][channel], s1_[j] = state.lanes[j][channel + 2];
    }
    ~MonoIir() {
        for (int j = 0; j <= kIirCount; ++j)
            state_.lanes[j][channel_] = s0_[j], state_.lanes[j][channel_ + 2] = s1_[j];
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
    IirState& state_;
    int channel_;
    float a0_[kIirCount], a1_[kIirCount];
    float s0_[kIirCount + 1], s1_[kIirCount + 1];
};

// Two channels; lanes (left A0, right A0, left A1, right A1).
class StereoIir {
public:
    explicit StereoIir(IirState& state) noexcept : state_(state) {
        for (int k = 0; k < kIirCount; ++k) {
            const float a0 = halfband::kStage1[2 * k], a1 = halfband::kStage1[2 * k + 1];
            a_[k] = Quad{a0, a0, a1, a1};
        }
        for (int j = 0; j <= kIirCount; ++j) s_[j] = load(state.lanes[j]);
    }
    ~StereoIir() {
        for (int j = 0; j <= kIirCount; ++j) store(state_.lanes[j], s_[j]);
    }
    // Input i: outputs 2·i and 2·i + 1.
    [[gnu::always_inline]] void upOne(const float* inL, const float* inR, float* outL, float* outR,
                                      int i) noexcept {
        const Quad y = runPath(a_, s_, Quad{inL[i], inR[i], inL[i], inR[i]});
        outL[2 * i] = y[0];
        outR[2 * i] = y[1];
        outL[2 * i + 1] = y[2];
        outR[2 * i + 1] = y[3];
    }
    // Inputs i … i + 3: outputs 2·i … 2·i + 7, as four upOne; the inputs
    // and outputs moved a vector at a time.
    [[gnu::always_inline]] void upFour(const float* inL, const float* inR, float* outL, float* outR,
                                       int i) noexcept {
        const Quad l = load(inL + i), r = load(inR + i);
        const Quad y0 = runPath(a_, s_, __builtin_shufflevector(l, r, 0, 4, 0, 4));
        const Quad y1 = runPath(a_, s_, __builtin_shufflevector(l, r, 1, 5, 1, 5));
        const Quad y2 = runPath(a_, s_, __builtin_shufflevector(l, r, 2, 6, 2, 6));
        const Quad y3 = runPath(a_, s_, __builtin_shufflevector(l, r, 3, 7, 3, 7));
        store(outL + 2 * i, __builtin_shufflevector(y0, y1, 0, 2, 4, 6));
        store(outR + 2 * i, __builtin_shufflevector(y0, y1, 1, 3, 5, 7));
        store(outL + 2 * i + 4, __builtin_shufflevector(y2, y3, 0, 2, 4, 6));
        store(outR + 2 * i + 4, __builtin_shufflevector(y2, y3, 1, 3, 5, 7));
    }
    // Inputs 2·i and 2·i + 1: output i.
    [[gnu::always_inline]] void downOne(const float* inL, const float* inR, float* outL,
                                        float* outR, int i) noexcept {
        const Quad x = {inL[2 * i + 1], inR[2 * i + 1], inL[2 * i], inR[2 * i]};
        const Quad y = runPath(a_, s_, x);
        outL[i] = (y[0] + y[2]) * 0.5f;
        outR[i] = (y[1] + y[3]) * 0.5f;
    }
    // Inputs 2·i … 2·i + 3: outputs i and i + 1 (left, right, left, right),
    // as two downOne.
    [[gnu::always_inline]] Quad downTwo(const float* inL, const float* inR, int i) noexcept {
        const Quad l = load(inL + 2 * i), r = load(inR + 2 * i);
        const Quad y0 = runPath(a_, s_, __builtin_shufflevector(l, r, 1, 5, 0, 4));
        const Quad y1 = runPath(a_, s_, __builtin_shufflevector(l, r, 3, 7, 2, 6));
        return (__builtin_shufflevector(y0, y1, 0, 1, 4, 5) +
                __builtin_shufflevector(y0, y1, 2, 3, 6, 7)) *
               0.5f;
    }
    // Inputs 2·i … 2·i + 7: outputs i … i + 3, as four downOne.
    [[gnu::always_inline]] void downFour(const float* inL, const float* inR, float* outL,
                                         float* outR, int i) noexcept {
        const Quad a = downTwo(inL, inR, i), b = downTwo(inL, inR, i + 2);
        store(outL + i, __builtin_shufflevector(a, b, 0, 2, 4, 6));
        store(outR + i, __builtin_shufflevector(a, b, 1, 3, 5, 7));
    }
    const Quad (&coefficients() const noexcept)[kIirCount] { return a_; }
    Quad (&state() noexcept)[kIirCount + 1] { return s_; }

    void up(const float* inL, const float* inR, float* outL, float* outR, int n) noexcept {
        int i = 0;
        for (; i + 4 <= n; i += 4) upFour(inL, inR, outL, outR, i);
        for (; i < n; ++i) upOne(inL, inR, outL, outR, i);
    }
    void down(const float* inL, const float* inR, float* outL, float* outR, int n) noexcept {
        int i = 0;
        for (; i + 4 <= n; i += 4) downFour(inL, inR, outL, outR, i);
        for (; i < n; ++i) downOne(inL, inR, outL, outR, i);
    }

private:
    IirState& state_;
    Quad a_[kIirCount];
    Quad s_[kIirCount + 1];
};

#if defined(VREL_OVERSAMPLER_AVX2)
[[gnu::always_inline]] inline Oct join(Quad a, Quad b) noexcept {
    return __builtin_shufflevector(a, b, 0, 1, 2, 3, 4, 5, 6, 7);
}

// The first `both` (rounded down to four) steps of downAndUp with the two
// recursions in the halves of one vector of eight floats: lanes 0 to 3 the
// down-sampler's, 4 to 7 the up-sampler's, each lane with the steps of the
// four-lane loops. Returns where it stopped.
[[gnu::always_inline]] inline int downAndUpOct(StereoIir& down, const float* const high[2],
                                               float* const out[2], StereoIir& up,
                                               const float* const in[2], float* const highOut[2],
                                               int both) noexcept {
    Oct a[kIirCount], s[kIirCount + 1];
    for (int k = 0; k < kIirCount; ++k) a[k] = join(down.coefficients()[k], up.coefficients()[k]);
    for (int j = 0; j <= kIirCount; ++j) s[j] = join(down.state()[j], up.state()[j]);
    int i = 0;
    for (; i + 4 <= both; i += 4) {
        const Quad l0 = load(high[0] + 2 * i), r0 = load(high[1] + 2 * i);
        const Quad l1 = load(high[0] + 2 * i + 4), r1 = load(high[1] + 2 * i + 4);
        const Quad l = load(in[0] + i), r = load(in[1] + i);
        Quad d[4], u[4];
        const Quad x[4][2] = {{__builtin_shufflevector(l0, r0, 1, 5, 0, 4),
                               __builtin_shufflevector(l, r, 0, 4, 0, 4)},
                              {__builtin_shufflevector(l0, r0, 3, 7, 2, 6),
                               __builtin_shufflevector(l, r, 1, 5, 1, 5)},
                              {__builtin_shufflevector(l1, r1, 1, 5, 0, 4),
                               __builtin_shufflevector(l, r, 2, 6, 2, 6)},
                              {__builtin_shufflevector(l1, r1, 3, 7, 2, 6),
                               __builtin_shufflevector(l, r, 3, 7, 3, 7)}};
        for (int k = 0; k < 4; ++k) {
            const Oct y = runPath(a, s, join(x[k][0], x[k][1]));
            d[k] = __builtin_shufflevector(y, y, 0, 1, 2, 3);
            u[k] = __builtin_shufflevector(y, y, 4, 5, 6, 7);
        }
        Quad z[2];
        for (int k = 0; k < 4; k += 2) {
            z[k / 2] = (__builtin_shufflevector(d[k], d[k + 1], 0, 1, 4, 5) +
                        __builtin_shufflevector(d[k], d[k + 1], 2, 3, 6, 7)) *
                       0.5f;
            store(highOut[0] + 2 * (i + k), __builtin_shufflevector(u[k], u[k + 1], 0, 2, 4, 6));
            store(highOut[1] + 2 * (i + k), __builtin_shufflevector(u[k], u[k + 1], 1, 3, 5, 7));
        }
        store(out[0] + i, __builtin_shufflevector(z[0], z[1], 0, 2, 4, 6));
        store(out[1] + i, __builtin_shufflevector(z[0], z[1], 1, 3, 5, 7));
    }
    for (int j = 0; j <= kIirCount; ++j) {
        down.state()[j] = __builtin_shufflevector(s[j], s[j], 0, 1, 2, 3);
        up.state()[j] = __builtin_shufflevector(s[j], s[j], 4, 5, 6, 7);
    }
    return i;
}

// Compiled for AVX2; the steps above take no vector by value across a call
// (Clang refuses that between code with and without AVX).
[[gnu::target("avx2")]] int downAndUpAvx2(StereoIir& down, const float* const high[2],
                                          float* const out[2], StereoIir& up,
                                          const float* const in[2], float* const highOut[2],
                                          int both) noexcept {
    return downAndUpOct(down, high, out, up, in, highOut, both);
}
#endif

// down.down(…, nDown) and up.up(…, nUp) in one loop: two recursions that do
// not wait for each other, each with its own steps; with AVX2 (`lanes` 8)
// in the halves of one vector.
void downAndUp(StereoIir& down, const float* const high[2], float* const out[2], int nDown,
               StereoIir& up, const float* const in[2], float* const highOut[2], int nUp,
               [[maybe_unused]] int lanes) noexcept {
    int i = 0;
#if defined(VREL_OVERSAMPLER_AVX2)
    if (lanes == 8) i = downAndUpAvx2(down, high, out, up, in, highOut, nDown < nUp ? nDown : nUp);
#endif
    for (; i + 4 <= nDown && i + 4 <= nUp; i += 4) {
        down.downFour(high[0], high[1], out[0], out[1], i);
        up.upFour(in[0], in[1], highOut[0], highOut[1], i);
    }
    down.down(high[0] + 2 * i, high[1] + 2 * i, out[0] + i, out[1] + i, nDown - i);
    up.up(in[0] + i, in[1] + i, highOut[0] + 2 * i, highOut[1] + 2 * i, nUp - i);
}

// ---- The FIR stages -------------------------------------------------------

// The odd output of the up-sampler at input i (x[i] the newest): c = 2·g.
template <class Lane, int m>
[[gnu::always_inline]] inline Lane upSum(const float (&c)[m], const float* x) noexcept {
    Lane o = c[m - 1] * (load<Lane>(x) + load<Lane>(x - 2 * m + 1));
    for (int j = m - 1; j >= 1; --j)
        o = o + c[j - 1] * (load<Lane>(x - m + j) + load<Lane>(x - m + 1 - j));
    return o;
}

// Output i of the down-sampler from the even inputs e and the odd ones o.
template <class Lane, int m>
[[gnu::always_inline]] inline Lane downSum(const float (&g)[m], const float* e,
                                           const float* o) noexcept {
    Lane s = g[m - 1] * (load<Lane>(o - 2 * m + 1) + load<Lane>(o));
    for (int j = m - 1; j >= 1; --j)
        s = s + g[j - 1] * (load<Lane>(o - m + 1 - j) + load<Lane>(o - m + j));
    return s + 0.5f * load<Lane>(e - m + 1);
}

template <class V>
[[gnu::always_inline]] inline void storeAll(float* p, V v) noexcept {
    std::memcpy(p, &v, sizeof v);
}

// The steps of the up-sampler from input i on, as many inputs at a time as
// V has lanes while they fit: inputs x[0 … n) (the stage's history before
// them), c = 2·g. Returns where it stopped.
template <class V, int m>
[[gnu::always_inline]] inline int upSteps(const float (&c)[m], const float* x, int i, int n,
                                          float* out) noexcept {
    constexpr int w = sizeof(V) / sizeof(float);
    for (; i + w <= n; i += w) {
        const V o = upSum<V>(c, x + i), e = load<V>(x + i - m + 1);
        if constexpr (w == 8) {
            storeAll(out + 2 * i, __builtin_shufflevector(o, e, 0, 8, 1, 9, 2, 10, 3, 11));
            storeAll(out + 2 * i + 8, __builtin_shufflevector(o, e, 4, 12, 5, 13, 6, 14, 7, 15));
        } else if constexpr (w == 4) {
            storeAll(out + 2 * i, __builtin_shufflevector(o, e, 0, 4, 1, 5));
            storeAll(out + 2 * i + 4, __builtin_shufflevector(o, e, 2, 6, 3, 7));
        } else {
            out[2 * i] = o;
            out[2 * i + 1] = e;
        }
    }
    return i;
}

// The steps of the split of 2·n inputs z into the even ones e and the odd
// ones o, from i on.
template <class V>
[[gnu::always_inline]] inline int splitSteps(const float* z, int i, int n, float* e,
                                             float* o) noexcept {
    constexpr int w = sizeof(V) / sizeof(float);
    for (; i + w <= n; i += w) {
        const V a = load<V>(z + 2 * i), b = load<V>(z + 2 * i + w);
        if constexpr (w == 8) {
            storeAll(e + i, __builtin_shufflevector(a, b, 0, 2, 4, 6, 8, 10, 12, 14));
            storeAll(o + i, __builtin_shufflevector(a, b, 1, 3, 5, 7, 9, 11, 13, 15));
        } else if constexpr (w == 4) {
            storeAll(e + i, __builtin_shufflevector(a, b, 0, 2, 4, 6));
            storeAll(o + i, __builtin_shufflevector(a, b, 1, 3, 5, 7));
        } else {
            e[i] = a;
            o[i] = b;
        }
    }
    return i;
}

// The steps of the down-sampler from output i on: the even inputs e[0 … n)
// and the odd ones o[0 … n), each with the stage's history before it.
template <class V, int m>
[[gnu::always_inline]] inline int downSteps(const float (&g)[m], const float* e, const float* o,
                                            int i, int n, float* out) noexcept {
    constexpr int w = sizeof(V) / sizeof(float);
    for (; i + w <= n; i += w) storeAll(out + i, downSum<V>(g, e + i, o + i));
    return i;
}

// A FIR stage, up or down, over n of its low-rate samples, with vectors of
// the types Vs (widest first), then one sample at a time.
template <class... Vs>
struct Fir {
    template <int m>
    [[gnu::always_inline]] static void up(const float (&g)[m], const float* x, int n,
                                          float* out) noexcept {
        float c[m];
        for (int j = 0; j < m; ++j) c[j] = 2.0f * g[j];
        int i = 0;
        ((i = upSteps<Vs>(c, x, i, n, out)), ...);
        upSteps<float>(c, x, i, n, out);
    }
    [[gnu::always_inline]] static void split(const float* z, int n, float* e, float* o) noexcept {
        int i = 0;
        ((i = splitSteps<Vs>(z, i, n, e, o)), ...);
        splitSteps<float>(z, i, n, e, o);
    }
    template <int m>
    [[gnu::always_inline]] static void down(const float (&g)[m], const float* e, const float* o,
                                            int n, float* out) noexcept {
        int i = 0;
        ((i = downSteps<Vs>(g, e, o, i, n, out)), ...);
        downSteps<float>(g, e, o, i, n, out);
    }
    // Stage s (2 to 4): z (2·n inputs) split into e and o, then down to out.
    [[gnu::always_inline]] static void stageUp(int s, const float* x, int n, float* out) noexcept {
        switch (s) {
            case 2: up(halfband::kStage2, x, n, out); break;
            case 3: up(halfband::kStage3, x, n, out); break;
            default: up(halfband::kStage4, x, n, out); break;
        }
    }
    [[gnu::always_inline]] static void stageDown(int s, const float* z, int n, float* e, float* o,
                                                 float* out) noexcept {
        split(z, n, e, o);
        switch (s) {
            case 2: down(halfband::kStage2, e, o, n, out); break;
            case 3: down(halfband::kStage3, e, o, n, out); break;
            default: down(halfband::kStage4, e, o, n, out); break;
        }
    }
};

#if defined(VREL_OVERSAMPLER_AVX2)

[[gnu::target("avx2")]] void stageUpAvx2(int s, const float* x, int n, float* out) noexcept {
    Fir<Oct, Quad>::stageUp(s, x, n, out);
}
[[gnu::target("avx2")]] void stageDownAvx2(int s, const float* z, int n, float* e, float* o,
                                           float* out) noexcept {
    Fir<Oct, Quad>::stageDown(s, z, n, e, o, out);
}
#endif

int widestLanes() noexcept {
#if defined(VREL_OVERSAMPLER_AVX2)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) return 8;
#endif
    return 4;
}

// The FIR stage s (2 to 4) over n of its low-rate samples, `lanes` at a time.
void stageUp(int s, const float* x, int n, float* out, int lanes) noexcept {
#if defined(VREL_OVERSAMPLER_AVX2)
    if (lanes == 8) return stageUpAvx2(s, x, n, out);
#endif
    if (lanes == 1) return Fir<>::stageUp(s, x, n, out);
    Fir<Quad>::stageUp(s, x, n, out);
}

// 2·n inputs z, split into e and o (each after the stage's history), to n
// outputs.
void stageDown(int s, const float* z, int n, float* e, float* o, float* out, int lanes) noexcept {
#if defined(VREL_OVERSAMPLER_AVX2)
    if (lanes == 8) return stageDownAvx2(s, z, n, e, o, out);
#endif
    if (lanes == 1) return Fir<>::stageDown(s, z, n, e, o, out);
    Fir<Quad>::stageDown(s, z, n, e, o, out);
}

// The inputs a FIR stage keeps: 2·m − 1.
constexpr int history(int s) noexcept {
    return 2 * (s == 2   ? halfband::kHalfTaps2
                : s == 3 ? halfband::kHalfTaps3
                         : halfband::kHalfTaps4) -
           1;
}
static_assert(history(2) <= Resampler::kHistory && history(3) <= Resampler::kHistory &&
              history(4) <= Resampler::kHistory);

// Puts a stage's kept inputs before its new ones at `data`.
void restore(const float* kept, int s, float* data) noexcept {
    std::memcpy(data - history(s), kept, sizeof(float) * static_cast<std::size_t>(history(s)));
}

// Keeps the last inputs of `data` (n new ones after the history).
void keep(float* kept, int s, const float* data, int n) noexcept {
    std::memcpy(kept, data + n - history(s), sizeof(float) * static_cast<std::size_t>(history(s)));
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

// The group delay of the cascade at low frequencies (docs/oversampling.md
// has it across the band), rounded; a test checks the alignment.
int oversamplingLatency(int factor) noexcept {
    switch (factor) {
        case 2: return 3;
        case 4: return 8;
        case 8: return 10;
        case 16: return 11;
        default: return 0;
    }
}

void Resampler::setLanes(int lanes) noexcept {
    lanes_ = lanes == 1 ? 1 : lanes == 4 ? 4 : widestLanes();
}

void Resampler::setFactor(int factor) noexcept {
    stages_ = stagesFor(factor);
    factor_ = 1 << stages_;
    reset();
}

void Resampler::reset() noexcept {
    upIir_ = downIir_ = IirState{};
    std::memset(state_, 0, sizeof state_);
}

// The FIR stages 2 … stages_ of one channel, from the first stage's output
// (2·frames samples in work_[channel][0]) to `out`.
void Resampler::upFir(int channel, int frames, float* out) noexcept {
    float(&work)[3][kWork] = work_[channel];
    int a = 0, n = 2 * frames;
    for (int s = 2; s <= stages_; ++s, n *= 2, a = 1 - a) {
        float* x = work[a] + kHistory;
        restore(state_[channel].upFir[s - 2], s, x);
        stageUp(s, x, n, s == stages_ ? out : work[1 - a] + kHistory, lanes_);
        keep(state_[channel].upFir[s - 2], s, x, n);
    }
}

// The FIR stages stages_ … 2 of one channel, from `in` (frames << stages_
// samples) to the first stage's input (in work_[channel][2]).
void Resampler::downFir(int channel, const float* in, int frames) noexcept {
    float(&work)[3][kWork] = work_[channel];
    ChannelState& state = state_[channel];
    for (int s = stages_, n = frames << (stages_ - 1); s >= 2; --s, n /= 2) {
        float *e = work[0] + kHistory, *o = work[1] + kHistory;
        restore(state.downEven[s - 2], s, e);
        restore(state.downOdd[s - 2], s, o);
        stageDown(s, s == stages_ ? in : work[2], n, e, o, work[2], lanes_);
        keep(state.downEven[s - 2], s, e, n);
        keep(state.downOdd[s - 2], s, o, n);
    }
}

// What up and down share: the frames (at most kMaxFrames) and channels (1 or
// 2) taken, and at factor 1 the input copied through. True when nothing is
// left to do.
bool Resampler::passedThrough(const float* const in[2], int& channels, int& frames,
                              float* const out[2]) const noexcept {
    if (frames <= 0) return true;
    if (frames > kMaxFrames) frames = kMaxFrames;
    channels = channels == 2 ? 2 : 1;
    if (stages_ != 0) return false;
    for (int c = 0; c < channels; ++c)
        std::memcpy(out[c], in[c], sizeof(float) * static_cast<std::size_t>(frames));
    return true;
}

void Resampler::up(const float* const in[2], int channels, int frames,
                   float* const out[2]) noexcept {
    if (passedThrough(in, channels, frames, out)) return;
    float* first[2];
    for (int c = 0; c < 2; ++c) first[c] = stages_ == 1 ? out[c] : work_[c][0] + kHistory;
    if (channels == 2 && lanes_ > 1) {
        StereoIir(upIir_).up(in[0], in[1], first[0], first[1], frames);
    } else {
        for (int c = 0; c < channels; ++c) MonoIir(upIir_, c).up(in[c], first[c], frames);
    }
    if (stages_ > 1)
        for (int c = 0; c < channels; ++c) upFir(c, frames, out[c]);
}

void Resampler::down(const float* const in[2], int channels, int frames,
                     float* const out[2]) noexcept {
    if (passedThrough(in, channels, frames, out)) return;
    const float* last[2] = {in[0], in[1]};
    if (stages_ > 1)
        for (int c = 0; c < channels; ++c) {
            downFir(c, in[c], frames);
            last[c] = work_[c][2];
        }
    if (channels == 2 && lanes_ > 1) {
        StereoIir(downIir_).down(last[0], last[1], out[0], out[1], frames);
    } else {
        for (int c = 0; c < channels; ++c) MonoIir(downIir_, c).down(last[c], out[c], frames);
    }
}

void Resampler::downUp(const float* const high[2], int downFrames, float* const out[2],
                       const float* const in[2], int upFrames, float* const highOut[2]) noexcept {
    if (lanes_ == 1 || stages_ == 0 || downFrames <= 0 || upFrames <= 0) {
        down(high, 2, downFrames, out);
        up(in, 2, upFrames, highOut);
        return;
    }
    if (downFrames > kMaxFrames) downFrames = kMaxFrames;
    if (upFrames > kMaxFrames) upFrames = kMaxFrames;
    const float* last[2] = {high[0], high[1]};
    float* first[2] = {highOut[0], highOut[1]};
    if (stages_ > 1)
        for (int c = 0; c < 2; ++c) {
            downFir(c, high[c], downFrames);
            last[c] = work_[c][2];
            first[c] = work_[c][0] + kHistory;
        }
    StereoIir down(downIir_), up(upIir_);
    downAndUp(down, last, out, downFrames, up, in, first, upFrames, lanes_);
    if (stages_ > 1)
        for (int c = 0; c < 2; ++c) upFir(c, upFrames, highOut[c]);
}

}  // namespace vrel::dsp
