// The display texts: a number's digits, an integer, and each parameter's
// text, name and label from the parameter table.
#include "engine/display_text.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "math/vrel_math.h"

namespace vrel {

namespace {

inline constexpr int kTextChars = kDisplayTextSize - 1;  // 8 visible characters

// Largest magnitudes numberText shows as digits: a positive number has room
// for 8 integer digits, a negative one for 7 after its sign.
inline constexpr double kNumberPositiveLimit = 99999999.0;
inline constexpr double kNumberNegativeLimit = 9999999.0;

// integerText shows values from kIntegerLowest to below kIntegerOverRange.
inline constexpr std::int32_t kIntegerOverRange = 100000000;
inline constexpr std::int32_t kIntegerLowest = -9999999;

// Exact powers of ten for the fraction digits: 10^k for k from 0 to 6.
inline constexpr double kPowersOfTen[] = {1.0, 10.0, 100.0, 1000.0, 10000.0, 100000.0, 1000000.0};

void copyText(const char* fixed, char* text) noexcept {
    std::memcpy(text, fixed, kDisplayTextSize);
}

// The decimal digit of a non-negative, finite `q`'s integer part that stands
// in the units place.
char unitsDigit(double q) noexcept {
    return static_cast<char>('0' + static_cast<int>(math::remainderOf(q, 10.0)));
}

}  // namespace

void numberText(float value, char* text) noexcept {
    if (!text) return;
    const double d = value;
    if (std::isnan(d)) {
        copyText(kNotANumberText, text);
        return;
    }

    // Sign and range. Negative zero counts as positive.
    const bool negative = d < 0.0;
    const double magnitude = negative ? -d : d;
    if (magnitude > (negative ? kNumberNegativeLimit : kNumberPositiveLimit)) {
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
    double m = kPowersOfTen[fractionCount] * math::remainderOf(magnitude, 1.0);
    for (int i = fractionCount - 1; i >= 0; --i) {
        text[length + i] = m > 0.0 ? unitsDigit(m) : '0';
        m /= 10.0;
    }
    text[kTextChars] = '\0';
}

void integerText(std::int32_t value, char* text) noexcept {
    if (!text) return;
    // Below the lowest value "%7d" needs more than 8 characters; a cut number
    // would read as a different one.
    if (value >= kIntegerOverRange || value < kIntegerLowest) {
        copyText(kOverRangeText, text);
        return;
    }
    char scratch[16];
    std::snprintf(scratch, sizeof scratch, "%7d", static_cast<int>(value));
    std::memcpy(text, scratch, kDisplayTextSize);  // 7 or 8 characters and the zero
}

void parameterText(int index, float normalised, char* text) noexcept {
    if (!isParam(index)) return;
    coefficientText(index, coefficientFor(index, normalised), text, numberText,
                    [](float gain, char* t) { decibelText(gain, t); });
}

void parameterName(int index, char* text) noexcept {
    if (text && isParam(index)) std::strcpy(text, kParams[index].name);
}

void parameterLabel(int index, char* text) noexcept {
    if (text && isParam(index)) std::strcpy(text, kParams[index].label);
}

}  // namespace vrel
