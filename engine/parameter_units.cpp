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

}  // namespace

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
