// Vrel's five parameters in the units a musician reads (their ranges and
// defaults are in the parameter table, kParams[i].units): the cut-offs in Hz
// (the −3 dB point of the one-pole low-pass), the envelope's fall in dB per
// second, the gains in dB. A plug-in format that shows these units (LV2) and
// the vrel tool convert with the functions here, so a value in a unit gives
// the same normalised value, hence the same bits, everywhere.
//
// The normalised value is the 0-to-1 value of the parameter (what
// Engine::setParameter takes). A value in a unit depends on the sample rate
// for the cut-offs and the envelope: the coefficient is per sample.
#pragma once

#include <string>

#include "engine/parameters.h"

namespace vrel {

namespace units_detail {
inline constexpr double kPi = 0x1.921fb54442d18p+1;  // the double nearest π
}  // namespace units_detail

// The sample rate at which the table's defaults in units are what a fresh
// VST 2 instance does, and at which a fresh instance is left at the engine's
// initial coefficients.
inline constexpr double kReferenceRate = 44100.0;

// A control value made safe: NaN gives the default, anything else is clamped
// to the range (infinities to its ends).
float clampToRange(int index, float value) noexcept;

// The normalised value (0 to 1) for a value in the parameter's unit at a
// sample rate, after clampToRange. A cut-off at or above half the sample rate
// (below kOpenCutoff) gives the −3 dB point at half the sample rate, the
// highest a one-pole low-pass has; an envelope slower than the plug-in can
// fall at this rate gives its slowest. An index outside 0 to 4 gives 0.
float normalisedFromUnit(int index, float value, double sampleRate) noexcept;

// The normalised value that gives, at `factor` (2, 4, 8 or 16) times the
// sample rate, the sound `normalised` gives at the rate: the same cut-off in
// Hz, the same envelope fall in dB/s, the same gains. Every format that
// oversamples (LV2, the vrel tool, the page) maps with this, so all of them
// give the same bits. It needs no sample rate: the coefficients are per
// sample. A cut-off whose −3 dB point lies above half the rate (a weight of
// the new sample above 2√2 − 2, a filter that keeps the whole band within
// 3 dB) keeps the level it has at half the rate there instead; an envelope
// slower than the plug-in can fall at the higher rate gets its slowest. A
// factor of 1, or one that is none of these, gives `normalised` unchanged,
// as do values outside 0 to 1.
float oversampledNormalised(int index, float normalised, int factor) noexcept;

// The value in the unit that a normalised value gives at a sample rate:
// +infinity for "open" and "instant", −infinity dB for silence, NaN for a
// cut-off that keeps the whole band within 3 dB without being open.
double unitFromNormalised(int index, float normalised, double sampleRate) noexcept;

// The value as a person reads it: "940 Hz", "open", "−0.02 dB at 22050 Hz",
// "25.7 dB/s", "instant", "14 dB", "silence".
std::string unitText(int index, float normalised, double sampleRate);

}  // namespace vrel
