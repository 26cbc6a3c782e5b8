// Vrel's five parameters in the units a musician reads: the cut-offs in Hz
// (the −3 dB point of the one-pole low-pass), the envelope's fall in dB per
// second, the gains in dB. A plug-in format that shows these units (LV2) and
// the vrel tool convert with the functions here, so a value in a unit gives
// the same normalised value, hence the same bits, everywhere.
//
// The normalised value is the 0-to-1 value of the parameter (what
// Engine::setParameter takes). A value in a unit depends on the sample rate
// for the cut-offs and the envelope: the coefficient is per sample.
//
// Each range has one end that stands for a value no finite number reaches:
// the cut-offs' top is "open" (the filter passes the signal unchanged), the
// envelope's top is "instant" (it follows every sample), PostGain's bottom is
// silence. PreGain's ends are its plain extremes.
#pragma once

#include <bit>
#include <cstdint>
#include <string>

#include "engine/parameters.h"

namespace vrel {

enum class Unit { Hertz, DecibelsPerSecond, Decibels };

// Which end of the range stands for the value without a finite number.
enum class SpecialEnd { None, Top, Bottom };

struct UnitControl {
    const char* symbol;  // identifier of the control in its unit (the LV2 port symbol)
    Unit unit;
    const char* unitText;  // the unit as the user types and reads it
    float minimum, maximum;
    // The default: what a fresh VST 2 instance has, at 44.1 kHz.
    float initial;
    bool logarithmic;  // a travel by ratios (frequencies, rates), not by steps
    SpecialEnd special;
    const char* specialName;  // "open", "instant", "silence"
};

// The bits of the exact floats below, each checked by the tests against the
// value it stands for.
namespace units_detail {
constexpr float fromBits(std::uint32_t b) { return std::bit_cast<float>(b); }
inline constexpr double kPi = 0x1.921fb54442d18p+1;  // the double nearest π
}  // namespace units_detail

// −20·log10(initial envelope decay)·44100, to the nearest float: 25.6633797 dB/s.
inline constexpr float kInitialEnvFall = units_detail::fromBits(0x41cd4e9a);
// 20·log10(201), the drive at PreGain 1: 46.0639229 dB.
inline constexpr float kMaxDriveDecibels = units_detail::fromBits(0x42384175);
// 20·log10(2), the initial drive: 6.02059984 dB.
inline constexpr float kInitialDriveDecibels = units_detail::fromBits(0x40c0a8c1);
// 20·log10(3), the output gain at PostGain 1: 9.54242516 dB.
inline constexpr float kMaxOutputDecibels = units_detail::fromBits(0x4118adc6);

// The cut-offs' "open" end: every value from it up passes the signal unchanged.
inline constexpr float kOpenCutoff = 20000.0f;

inline constexpr UnitControl kUnitControls[kNumParams] = {
    {"pre_cutoff_hz", Unit::Hertz, "Hz", 5.0f, kOpenCutoff, kOpenCutoff, true, SpecialEnd::Top,
     "open"},
    {"env_speed_db_s", Unit::DecibelsPerSecond, "dB/s", 0.05f, 100000.0f, kInitialEnvFall, true,
     SpecialEnd::Top, "instant"},
    {"pre_gain_db", Unit::Decibels, "dB", 0.0f, kMaxDriveDecibels, kInitialDriveDecibels, false,
     SpecialEnd::None, ""},
    {"post_cutoff_hz", Unit::Hertz, "Hz", 5.0f, kOpenCutoff, kOpenCutoff, true, SpecialEnd::Top,
     "open"},
    {"post_gain_db", Unit::Decibels, "dB", -60.0f, kMaxOutputDecibels, 0.0f, false,
     SpecialEnd::Bottom, "silence"},
};

// The sample rate at which the defaults above are what a fresh VST 2 instance
// does, and at which a fresh instance is left at the engine's initial
// coefficients.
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

// The value in the unit that a normalised value gives at a sample rate:
// +infinity for "open" and "instant", −infinity dB for silence, NaN for a
// cut-off that keeps the whole band within 3 dB without being open.
double unitFromNormalised(int index, float normalised, double sampleRate) noexcept;

// The value as a person reads it: "940 Hz", "open", "−0.02 dB at 22050 Hz",
// "25.7 dB/s", "instant", "14 dB", "silence".
std::string unitText(int index, float normalised, double sampleRate);

}  // namespace vrel
