// Designs the half-band low-passes of the oversampler (engine/oversampler.h)
// and writes engine/halfband_coefficients.h:
//   halfband_design > engine/halfband_coefficients.h
//
// Each stage doubles or halves the rate. The stage next to the base rate
// keeps 20 kHz at 44.1 kHz and stops from 24.1 kHz, what folds onto the band
// at 44.1 kHz; each stage further out keeps the same 20 kHz at twice the
// rate, so its transition band is wider. Every stage has the fewest
// coefficients whose stopband is at least kStopband deep, checked here on a
// dense grid with the coefficients rounded to single precision as stored.
//
// The first stage, whose transition band is narrow, is the polyphase IIR
// half-band of Valenzuela and Constantinides: H(z) = ½·[A0(z²) + z⁻¹·A1(z²)],
// A0 and A1 chains of first-order allpass sections (a + z⁻²) / (1 + a·z⁻²).
// It is the elliptic half-band: equiripple, and power-complementary, so that
// its passband ripple is ≈ 10·log10(1 + δ²) for a stopband δ (about 1e-10 dB
// at the depths here). The coefficients come from the elliptic modulus of
// the transition band (the closed form in the literature: Valenzuela and
// Constantinides 1983, Regalia et al. 1988), in long double. The sections
// are rounded up to an even number: the two paths then have as many each,
// and the stereo code runs both paths of both channels in the four lanes of
// one vector.
//
// The stages further out are linear-phase FIR half-bands of 4·m − 1 taps:
// h[0] = ½, h[±(2j − 1)] = g[j] for j = 1 … m, every other tap zero. Their
// response ½ + Σ 2·g[j]·cos((2j − 1)·ω) is ½ mirrored about a quarter of the
// rate, so a passband within δ of 1 up to ωp gives a stopband within δ of 0
// from π − ωp: the g[j] are the minimax (Remez exchange) fit of ½ by the m
// cosines on [0, ωp], in long double. A FIR stage has no recursion, so the
// code computes several outputs at once in the lanes of a vector.
#include <cmath>
#include <complex>
#include <cstdio>
#include <vector>

namespace {

using Real = long double;
constexpr Real kPi = 3.141592653589793238462643383279502884L;
constexpr Real kBaseRate = 44100.0L;
constexpr Real kPassband = 20000.0L;
constexpr Real kStopband = 100.0L;  // dB
constexpr int kStages = 4;          // up to 16 times the rate

// The theta-function sums of the elliptic design.
Real numeratorSum(Real q, int order, int c) {
    Real sum = 0;
    for (int i = 0, sign = 1;; ++i, sign = -sign) {
        const Real t =
            std::pow(q, Real(i * (i + 1))) * std::sin(Real((2 * i + 1) * c) * kPi / order);
        sum += sign * t;
        if (std::fabs(t) < 1e-40L) return sum;
    }
}

Real denominatorSum(Real q, int order, int c) {
    Real sum = 0;
    for (int i = 1, sign = -1;; ++i, sign = -sign) {
        const Real t = std::pow(q, Real(i * i)) * std::cos(Real(2 * i * c) * kPi / order);
        sum += sign * t;
        if (std::fabs(t) < 1e-40L) return sum;
    }
}

// The n allpass coefficients, ascending, for a transition band of width tbw
// (in cycles per sample of the high rate) centred on a quarter of the rate.
std::vector<Real> design(int n, Real tbw) {
    Real k = std::tan((1 - 2 * tbw) * kPi / 4);
    k *= k;
    const Real root = std::sqrt(std::sqrt(1 - k * k));
    const Real e = 0.5L * (1 - root) / (1 + root), e4 = e * e * e * e;
    const Real q = e * (1 + e4 * (2 + e4 * (15 + 150 * e4)));  // the nome
    const int order = 2 * n + 1;
    std::vector<Real> a(n);
    for (int i = 0; i < n; ++i) {
        const Real w = numeratorSum(q, order, i + 1) * std::pow(q, 0.25L) /
                       (denominatorSum(q, order, i + 1) + 0.5L);
        const Real w2 = w * w;
        const Real x = std::sqrt((1 - w2 * k) * (1 - w2 / k)) / (1 + w2);
        a[i] = (1 - x) / (1 + x);
    }
    return a;
}

// H at f cycles per sample of the high rate; even coefficients in A0.
std::complex<Real> response(const std::vector<Real>& a, Real f) {
    const std::complex<Real> z1 = std::polar(Real(1), -2 * kPi * f), z2 = z1 * z1;
    std::complex<Real> a0 = 1, a1 = 1;
    for (std::size_t i = 0; i < a.size(); ++i)
        (i % 2 ? a1 : a0) *= (a[i] + z2) / (Real(1) + a[i] * z2);
    return (a0 + z1 * a1) / Real(2);
}

struct Figures {
    Real stopband, ripple;  // dB
};

Figures figures(const std::vector<Real>& a, Real tbw) {
    const Real pass = 0.25L - tbw / 2, stop = 0.25L + tbw / 2;
    Real worst = 0, ripple = 0;
    for (int i = 0; i <= 8000; ++i) {
        worst = std::max(worst, std::abs(response(a, stop + (0.5L - stop) * i / 8000)));
        ripple =
            std::max(ripple, std::fabs(20 * std::log10(std::abs(response(a, pass * i / 8000)))));
    }
    return {20 * std::log10(worst), ripple};
}

// ---- The FIR half-bands ----------------------------------------------------

Real cosine(int j, Real w) { return 2 * std::cos(Real(2 * j - 1) * w); }

// Solves a·x = b by elimination with partial pivoting.
std::vector<Real> solve(std::vector<std::vector<Real>> a, std::vector<Real> b) {
    const int n = static_cast<int>(b.size());
    for (int c = 0; c < n; ++c) {
        int p = c;
        for (int r = c + 1; r < n; ++r)
            if (std::fabs(a[r][c]) > std::fabs(a[p][c])) p = r;
        std::swap(a[c], a[p]);
        std::swap(b[c], b[p]);
        for (int r = c + 1; r < n; ++r) {
            const Real f = a[r][c] / a[c][c];
            for (int k = c; k < n; ++k) a[r][k] -= f * a[c][k];
            b[r] -= f * b[c];
        }
    }
    std::vector<Real> x(n);
    for (int r = n - 1; r >= 0; --r) {
        Real s = b[r];
        for (int k = r + 1; k < n; ++k) s -= a[r][k] * x[k];
        x[r] = s / a[r][r];
    }
    return x;
}

constexpr int kGrid = 20000;

// The error of ½ + Σ 2·g[j]·cos((2j − 1)·ω) against 1 at ω.
Real firError(const std::vector<Real>& g, Real w) {
    Real s = 0;
    for (std::size_t j = 0; j < g.size(); ++j) s += g[j] * cosine(static_cast<int>(j) + 1, w);
    return s - 0.5L;
}

// The m + 1 alternating extremes of the error on the grid.
std::vector<int> extremes(const std::vector<Real>& e, int m) {
    std::vector<int> alternating;
    for (int i = 0; i <= kGrid; ++i) {
        const bool left = i == 0 || std::fabs(e[i]) >= std::fabs(e[i - 1]);
        const bool right = i == kGrid || std::fabs(e[i]) >= std::fabs(e[i + 1]);
        if (!left || !right) continue;
        if (!alternating.empty() && (e[alternating.back()] > 0) == (e[i] > 0)) {
            if (std::fabs(e[i]) > std::fabs(e[alternating.back()])) alternating.back() = i;
        } else {
            alternating.push_back(i);
        }
    }
    while (static_cast<int>(alternating.size()) > m + 1) {
        if (std::fabs(e[alternating.front()]) < std::fabs(e[alternating.back()]))
            alternating.erase(alternating.begin());
        else
            alternating.pop_back();
    }
    return alternating;
}

// g[1] … g[m] of the minimax half-band with its passband to wp (radians per
// sample of the high rate): Remez exchange on a grid of [0, wp].
std::vector<Real> designFir(int m, Real wp) {
    std::vector<int> reference(m + 1);
    for (int i = 0; i <= m; ++i)
        reference[i] = static_cast<int>(std::lround(kGrid * (1 - std::cos(kPi * i / m)) / 2));
    std::vector<Real> g;
    for (int iteration = 0; iteration < 100; ++iteration) {
        std::vector<std::vector<Real>> a(m + 1, std::vector<Real>(m + 1));
        for (int i = 0; i <= m; ++i) {
            for (int j = 1; j <= m; ++j) a[i][j - 1] = cosine(j, wp * reference[i] / kGrid);
            a[i][m] = i % 2 ? -1 : 1;
        }
        const std::vector<Real> x = solve(a, std::vector<Real>(m + 1, 0.5L));
        g.assign(x.begin(), x.begin() + m);
        std::vector<Real> e(kGrid + 1);
        for (int i = 0; i <= kGrid; ++i) e[i] = firError(g, wp * i / kGrid);
        const std::vector<int> next = extremes(e, m);
        if (static_cast<int>(next.size()) < m + 1 || next == reference) break;
        reference = next;
    }
    return g;
}

// The stopband (its deepest rise, dB) and the passband ripple (dB) of g.
Figures firFigures(const std::vector<Real>& g, Real wp) {
    Real worst = 0;
    for (int i = 0; i <= 4 * kGrid; ++i)
        worst = std::max(worst, std::fabs(firError(g, wp * i / (4 * kGrid))));
    return {20 * std::log10(worst), 20 * std::log10(1 + worst)};
}

}  // namespace

int main() {
    std::printf(
        "// The oversampler's half-band coefficients, in single precision (the\n"
        "// figures below are those of these floats): the IIR allpass coefficients\n"
        "// of the first stage, ascending, even indices belonging to the path A0, odd\n"
        "// ones to A1; and each FIR stage's g[1] … g[m], the taps at ±1, ±3, …,\n"
        "// ±(2m − 1) around the centre tap ½ (engine/oversampler.cpp).\n"
        "// Generated by engine/tools/halfband_design.cpp: do not edit.\n"
        "#pragma once\n\nnamespace vrel::dsp::halfband {\n\n// clang-format off\n\n");
    {
        const Real high = kBaseRate * 2;
        const Real tbw = 0.5L - 2 * kPassband / high;
        std::vector<Real> a;
        Figures f{};
        for (int n = 1;; ++n) {
            a = design(n, tbw);
            for (Real& c : a) c = static_cast<float>(c);  // as stored
            f = figures(a, tbw);
            if (f.stopband <= -kStopband && n % 2 == 0) break;
        }
        std::printf(
            "// Between 44.1 and 88.2 kHz at a base rate of 44.1 kHz: %zu allpass\n"
            "// sections, stopband %.1f dB from %.1f kHz, passband ripple %.1Le dB to\n"
            "// 20 kHz.\n",
            a.size(), double(f.stopband), double((high / 2 - kPassband) / 1000), f.ripple);
        std::printf("inline constexpr int kSections1 = %zu;\n", a.size());
        std::printf("inline constexpr float kStage1[kSections1] = {\n");
        for (Real c : a) std::printf("    %af,\n", double(c));
        std::printf("};\n\n");
    }
    for (int s = 2; s <= kStages; ++s) {
        const Real high = kBaseRate * (1 << s);
        const Real wp = 2 * kPi * kPassband / high;
        std::vector<Real> g;
        Figures f{};
        for (int m = 1;; ++m) {
            g = designFir(m, wp);
            for (Real& c : g) c = static_cast<float>(c);  // as stored
            f = firFigures(g, wp);
            if (f.stopband <= -kStopband) break;
        }
        std::printf(
            "// Between %g and %g kHz at a base rate of 44.1 kHz: %zu taps,\n"
            "// stopband %.1f dB from %.1f kHz, passband ripple %.1Le dB to 20 kHz.\n",
            double(high / 2000), double(high / 1000), 4 * g.size() - 1, double(f.stopband),
            double((high / 2 - kPassband) / 1000), f.ripple);
        std::printf("inline constexpr int kHalfTaps%d = %zu;\n", s, g.size());
        std::printf("inline constexpr float kStage%d[kHalfTaps%d] = {\n", s, s);
        for (Real c : g) std::printf("    %af,\n", double(c));
        std::printf("};\n\n");
    }
    std::printf("// clang-format on\n\n}  // namespace vrel::dsp::halfband\n");
    return 0;
}
