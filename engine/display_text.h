// The short texts a host shows for Vrel's parameters: a number, a gain in
// dB, and what each parameter shows for a value, in at most 8 characters and
// a terminating zero. Format-neutral: a plug-in format copies these texts into
// its own buffers (the VST 2 plug-in's display buffers are this size).
//
// The digits are made from the exact single-precision value, widened to
// double, and the fraction is cut, not rounded, so a display never claims
// more than the value holds.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/parameters.h"
#include "math/vrel_math.h"

namespace vrel {

// Size of a display text's buffer: 8 characters and a zero.
inline constexpr int kDisplayTextSize = 9;

// The 8-character texts shown for values that have no digits to show.
inline constexpr char kMinusInfinityText[] = "  -oo   ";
inline constexpr char kOverRangeText[] = " Huge!  ";
inline constexpr char kNotANumberText[] = "  NaN   ";
static_assert(sizeof(kMinusInfinityText) == kDisplayTextSize);
static_assert(sizeof(kOverRangeText) == kDisplayTextSize);
static_assert(sizeof(kNotANumberText) == kDisplayTextSize);

// Every function below writes nothing at all when `text` is null, and the
// number texts at most kDisplayTextSize bytes.

// A number: sign, digits and point, cut to 8 characters ("-6.02059",
// "1234567.", "12345678"); " Huge!  " beyond 99999999 (or 9999999 below
// zero) and for infinities, "  NaN   " for NaN. Negative zero shows as zero.
void numberText(float value, char* text) noexcept;

// An integer as "%7d"; " Huge!  " from 100000000 up and below -9999999,
// where the digits would not fit.
void integerText(std::int32_t value, char* text) noexcept;

// A gain in dB: float(20·log10(double(gain))) written by `writeNumber`
// (numberText, or a format's own way of writing a number), "  -oo   " for a
// gain of 0 or below; a gain that is not a number is written as the number
// it is, NaN, not as -oo.
template <class WriteNumber>
void decibelText(float gain, char* text, WriteNumber&& writeNumber) noexcept {
    if (!text) return;
    if (std::isnan(gain)) {
        writeNumber(gain, text);
    } else if (gain > 0.0f) {
        writeNumber(math::decibelsToFloat(gain), text);
    } else {
        std::memcpy(text, kMinusInfinityText, kDisplayTextSize);
    }
}
inline void decibelText(float gain, char* text) noexcept { decibelText(gain, text, numberText); }

// What parameter `index` shows for its coefficient, as its table entry says
// (kParams[index].display): the coefficient as a number, written by
// `writeNumber`, or as a gain in dB, written by `writeDecibels`. An index
// outside 0 to 4 writes nothing.
template <class WriteNumber, class WriteDecibels>
void coefficientText(int index, float coefficient, char* text, WriteNumber&& writeNumber,
                     WriteDecibels&& writeDecibels) noexcept {
    if (!text || !isParam(index)) return;
    if (kParams[index].display == Display::Decibels)
        writeDecibels(coefficient, text);
    else
        writeNumber(coefficient, text);
}

// What parameter `index` shows for a normalised value (0 to 1): the text of
// coefficientFor(index, normalised), which is what an engine given that
// value holds. An index outside 0 to 4 writes nothing.
void parameterText(int index, float normalised, char* text) noexcept;

// The parameter's name and the label shown after its text, copied with their
// zero from the parameter table (the longest, "PreCutOff" and "dB/sample",
// take 10 bytes). An index outside 0 to 4 writes nothing.
void parameterName(int index, char* text) noexcept;
void parameterLabel(int index, char* text) noexcept;

}  // namespace vrel
