// Numbers as the short texts a host shows next to a parameter.
//
// Every text fits an 8-character display and its terminating zero. The
// digits are made from the exact single-precision value, widened to double,
// and the fraction is cut, not rounded, so a display never claims more than
// the value holds.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "math/vrel_math.h"
#include "vst2/effect_base.h"

namespace {

inline constexpr int kTextChars = kDisplayTextSize - 1;  // 8 visible characters

// Largest magnitudes floatToText shows as digits: a positive number has room
// for 8 integer digits, a negative one for 7 after its sign.
inline constexpr double kFloatPositiveLimit = 99999999.0;
inline constexpr double kFloatNegativeLimit = 9999999.0;

// longToText shows values from kLongLowest to below kLongOverRange.
inline constexpr VstInt32 kLongOverRange = 100000000;
inline constexpr VstInt32 kLongLowest = -9999999;

inline constexpr double kMillisecondsPerSecond = 1000.0;

// Exact powers of ten for the fraction digits: 10^k for k from 0 to 6.
inline constexpr double kPowersOfTen[] = {1.0, 10.0, 100.0, 1000.0, 10000.0, 100000.0, 1000000.0};

void copyText(const char* fixed, char* text) noexcept {
    std::memcpy(text, fixed, kDisplayTextSize);
}

// The decimal digit of a non-negative, finite `q`'s integer part that stands
// in the units place.
char unitsDigit(double q) noexcept {
    return static_cast<char>('0' + static_cast<int>(vrel::math::remainderOf(q, 10.0)));
}

}  // namespace

void formatFloat(float value, char* text) noexcept {
    if (!text) return;
    const double d = value;
    if (std::isnan(d)) {
        copyText(kNotANumberText, text);
        return;
    }

    // Sign and range. Negative zero counts as positive.
    const bool negative = d < 0.0;
    const double magnitude = negative ? -d : d;
    if (magnitude > (negative ? kFloatNegativeLimit : kFloatPositiveLimit)) {
        copyText(kOverRangeText, text);  // infinities land here too
        return;
    }

    // Integer digits, last first. The quotient is not floored between digits;
    // the remainder's integer part is still the right digit.
    char digits[kTextChars];
    int digitCount = 0;
    double q = std::floor(magnitude);
    do {
        digits[digitCount++] = unitsDigit(q);
        q /= 10.0;
    } while (q >= 1.0 && digitCount < kTextChars);

    int length = 0;
    if (negative) text[length++] = '-';
    for (int i = digitCount - 1; i >= 0; --i) text[length++] = digits[i];

    // Sign, digits and point would need nine characters: keep every digit and
    // drop the point rather than lose the leading digit.
    if (length == kTextChars) {
        text[length] = '\0';
        return;
    }
    text[length++] = '.';

    // Fraction digits, cut after the 8th character: the digits of
    // floor(fraction · 10^k), with leading zeros.
    const int fractionCount = kTextChars - length;
    double m = kPowersOfTen[fractionCount] * vrel::math::remainderOf(magnitude, 1.0);
    for (int i = fractionCount - 1; i >= 0; --i) {
        text[length + i] = m > 0.0 ? unitsDigit(m) : '0';
        m /= 10.0;
    }
    text[kTextChars] = '\0';
}

void formatLong(VstInt32 value, char* text) noexcept {
    if (!text) return;
    // Below the lowest value "%7d" needs more than 8 characters; a cut number
    // would read as a different one.
    if (value >= kLongOverRange || value < kLongLowest) {
        copyText(kOverRangeText, text);
        return;
    }
    char scratch[16];
    std::snprintf(scratch, sizeof scratch, "%7d", static_cast<int>(value));
    std::memcpy(text, scratch, kDisplayTextSize);  // 7 or 8 characters and the zero
}

// ---------------------------------------------------------------------------
// The conversions as operations of the effect
// ---------------------------------------------------------------------------

void EffectBase::floatToText(float value, char* text) noexcept { formatFloat(value, text); }

void EffectBase::longToText(VstInt32 value, char* text) noexcept { formatLong(value, text); }

void EffectBase::dbToText(float gain, char* text) noexcept {
    if (!text) return;
    if (std::isnan(gain)) {
        floatToText(gain, text);  // a gain that is not a number shows as such, not as -oo
    } else if (gain > 0.0f) {
        floatToText(vrel::math::decibelsToFloat(gain), text);  // float(20 · log10(double(gain)))
    } else {
        copyText(kMinusInfinityText, text);
    }
}

void EffectBase::hzToText(float samples, char* text) noexcept {
    if (!text) return;
    const double rate = getSampleRate();
    if (samples == 0.0f) {
        floatToText(0.0f, text);
    } else {
        floatToText(static_cast<float>(rate / static_cast<double>(samples)), text);
    }
}

void EffectBase::msToText(float samples, char* text) noexcept {
    if (!text) return;
    const double product = static_cast<double>(samples) * kMillisecondsPerSecond;
    floatToText(static_cast<float>(product / static_cast<double>(getSampleRate())), text);
}
