// The conversions between the parameters' units and their normalised values.
//
// From a unit to a normalised value, every step is an IEEE operation (+, −,
// ×, ÷, square root) or one of Vrel's own math functions, which give glibc's
// bits on every platform: a value in a unit gives the same normalised value,
// to the bit, wherever it is converted. The other direction, which only makes
// text and test figures, is in parameter_units_text.cpp: a plug-in that only
// converts to normalised values links no C library sine or logarithm.
#include "engine/parameter_units.h"

#include <cmath>

#include "math/power.h"
#include "math/vrel_math.h"

namespace vrel {

namespace {

using units_detail::kPi;
// The normalised value of the envelope is v = (d / c)^400 for a decay d per
// sample, c being the decay's ceiling (1 − 2^-23); this is c^-400.
constexpr double kEnvCeilingPowerInverse = 0x1.00032004e5252p+0;
constexpr double kOneThird = 0x1.5555555555555p-2;
// The envelope decay's ceiling c, 1 − 2^-23 (engine/parameters.cpp).
constexpr float kEnvDecayCeiling = bitCast<float>(std::uint32_t{0x3f7ffffe});

float toFloat(double p) noexcept { return static_cast<float>(p); }

bool isSpecial(const UnitInfo& c, float value) noexcept {
    return (c.special == SpecialEnd::Top && value >= c.maximum) ||
           (c.special == SpecialEnd::Bottom && value <= c.minimum);
}

// The one-pole low-pass y = k·x + (1 − k)·y[−1] is 3 dB down at ω (radians per
// sample) for k = √(b² + 2b) − b, b = 1 − cos ω = 2·sin²(ω/2), written
// k = 2b / (√(b² + 2b) + b) to keep its precision for small b. The cut-off is
// the cube of the normalised value.
float cutoffNormalised(float hertz, double sampleRate) noexcept {
    const double nyquist = sampleRate / 2;
    const double f = hertz < nyquist ? hertz : nyquist;
    const float halfOmega = static_cast<float>(kPi * f / sampleRate);
    const double s = math::sinToFloat(halfOmega);
    const double b = 2.0 * s * s;
    const double k = 2.0 * b / (std::sqrt(b * b + 2.0 * b) + b);
    return math::powRounded(k, kOneThird, toFloat);
}

// A fall of r dB per second is a decay d = 10^(−r / (20·fs)) per sample, and
// v = (d / c)^400 = 0.1^(20·r / fs) · c^-400. Above 1 the fall is slower than
// the ceiling allows at this rate: the slowest it has.
float envNormalised(float dbPerSecond, double sampleRate) noexcept {
    const double y = 20.0 * static_cast<double>(dbPerSecond) / sampleRate;
    const float v =
        math::powRounded(0.1, y, [](double p) { return toFloat(p * kEnvCeilingPowerInverse); });
    return v < 1.0f ? v : 1.0f;
}

// 10^(dB / 20), finished by `finish`, for any finite dB.
template <class Finish>
float fromDecibels(float decibels, Finish finish) noexcept {
    const double y = static_cast<double>(decibels) / 20.0;
    if (y > 0.0) return math::powRounded(10.0, y, finish);
    if (y < 0.0) return math::powRounded(0.1, -y, finish);
    return finish(1.0);
}

// 1 − cos(ω/2) from b = 1 − cos ω, for ω from 0 to π: cos(ω/2) is
// √((1 + cos ω)/2), and 1 − √(1 − b/2) is written (b/2) / (1 + √(1 − b/2)) to
// keep its precision for small b.
double halfAngle(double b) noexcept {
    const double h = b / 2.0;
    return h / (1.0 + std::sqrt(1.0 - h));
}

// The one-pole low-pass y = k·x + (1 − k)·y[−1] has |H(ω)|² = k² / (k² +
// 2·(1 − k)·b) with b = 1 − cos ω. Its −3 dB point is at b = B = k² / (2·(1 −
// k)); at `factor` times the rate that frequency is at ω / factor, and the
// weight with |H|² = ½ there solves k² + r·k − r = 0 with r = 2·b. Above half
// the rate (B > 2) the filter keeps its level at half the rate, g² = k² /
// (2 − k)², at π / factor, which gives r = b·B: the two agree at B = 2.
float cutoffOversampled(float normalised, int factor) noexcept {
    const double k = coefficientFor(kPreCutoff, normalised);
    if (!(k > 0.0 && k < 1.0)) return normalised;
    const double bigB = k * k / (2.0 * (1.0 - k));
    double b = bigB <= 2.0 ? bigB : 2.0;
    for (int f = factor; f > 1; f /= 2) b = halfAngle(b);
    const double r = bigB <= 2.0 ? 2.0 * b : b * bigB;
    const double kHigh = 2.0 * r / (r + std::sqrt(r * r + 4.0 * r));
    return math::powRounded(kHigh, kOneThird, toFloat);
}

// A decay d per sample falls as fast in dB/s at `factor` times the rate as
// d^(1/factor) does per sample there: square roots, one per doubling. The
// normalised value is (d / c)^400 (c the decay's ceiling), at most 1.
float envOversampled(float normalised, int factor) noexcept {
    const double d = coefficientFor(kEnvSpeed, normalised);
    if (!(d > 0.0 && d < 1.0)) return normalised;
    double dHigh = d;
    for (int f = factor; f > 1; f /= 2) dHigh = std::sqrt(dHigh);
    const float v = math::powRounded(dHigh / static_cast<double>(kEnvDecayCeiling), 400.0, toFloat);
    return v < 1.0f ? v : 1.0f;
}

}  // namespace

float oversampledNormalised(int index, float normalised, int factor) noexcept {
    if (factor != 2 && factor != 4 && factor != 8 && factor != 16) return normalised;
    if (!(normalised >= 0.0f && normalised <= 1.0f)) return normalised;
    switch (index) {
        case kPreCutoff:
        case kPostCutoff: return cutoffOversampled(normalised, factor);
        case kEnvSpeed: return envOversampled(normalised, factor);
        default: return normalised;
    }
}

float clampToRange(int index, float value) noexcept {
    if (!isParam(index)) return value;
    const UnitInfo& c = kParams[index].units;
    if (std::isnan(value)) return c.initial;
    if (value < c.minimum) return c.minimum;
    if (value > c.maximum) return c.maximum;
    return value;
}

float normalisedFromUnit(int index, float value, double sampleRate) noexcept {
    if (!isParam(index)) return 0.0f;
    const UnitInfo& c = kParams[index].units;
    const float v = clampToRange(index, value);
    if (isSpecial(c, v)) return c.special == SpecialEnd::Top && c.unit == Unit::Hertz ? 1.0f : 0.0f;
    switch (index) {
        case kPreCutoff:
        case kPostCutoff: return cutoffNormalised(v, sampleRate);
        case kEnvSpeed: return envNormalised(v, sampleRate);
        case kPreGain: {
            // Drive 200·v + 1.
            const float n = fromDecibels(v, [](double p) { return toFloat((p - 1.0) / 200.0); });
            return n < 0.0f ? 0.0f : n > 1.0f ? 1.0f : n;
        }
        case kPostGain: {
            // Output gain 3·v.
            const float n = fromDecibels(v, [](double p) { return toFloat(p / 3.0); });
            return n > 1.0f ? 1.0f : n;
        }
        default: return 0.0f;
    }
}

}  // namespace vrel
