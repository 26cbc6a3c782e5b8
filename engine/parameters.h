// Vrel's five parameters: how a normalised value from 0 to 1 maps to the
// coefficient the processing reads, and back. Shared by every plug-in format;
// nothing here knows a host interface.
#pragma once

#include <cstdint>

#include "math/bit_cast.h"

namespace vrel {

// Parameter indices, in the order hosts list them.
enum Param : int {
    kPreCutoff = 0,
    kEnvSpeed = 1,
    kPreGain = 2,
    kPostCutoff = 3,
    kPostGain = 4,
    kNumParams = 5,
};

// How a coefficient is shown: as the raw number, or as a gain in decibels.
enum class Display { Raw, Decibels };

// A parameter in the unit a musician reads (see parameter_units.h for the
// conversions): the cut-offs in Hz, the envelope's fall in dB per second, the
// gains in dB. Each range may have one end that stands for a value no finite
// number reaches: the cut-offs' top is "open" (the filter passes the signal
// unchanged), the envelope's top "instant" (it follows every sample),
// PostGain's bottom silence.
enum class Unit { Hertz, DecibelsPerSecond, Decibels };
enum class SpecialEnd { None, Top, Bottom };

struct UnitInfo {
    const char* symbol;  // identifier of the control in its unit (the LV2 port symbol)
    Unit unit;
    const char* unitText;  // the unit as the user types and reads it
    float minimum, maximum;
    float initial;     // what a fresh VST 2 instance has, at 44.1 kHz
    bool logarithmic;  // a travel by ratios (frequencies, rates), not by steps
    SpecialEnd special;
    const char* specialName;  // "open", "instant", "silence"
};

// The one table of Vrel's parameters: every format's description of them
// (the VST 2 names and labels, the LV2 ports, the README's tables) comes from
// it or is checked against it by a test.
struct ParamInfo {
    const char* name;    // as a host shows it
    const char* label;   // its unit
    const char* symbol;  // a stable identifier for formats that want one (LV2)
    Display display;
    // The normalised range, and the value a fresh engine reads back as
    // (normalisedFor of the initial coefficient, to the bit: a unit test
    // checks it).
    float minimum, maximum, defaultValue;
    // The same parameter in its unit.
    UnitInfo units;
};

namespace detail {
constexpr float floatBits(std::uint32_t bits) noexcept { return bitCast<float>(bits); }
}  // namespace detail

// The exact floats of the units' table, each checked by a unit test against
// the value it stands for.
// −20·log10(initial envelope decay)·44100: 25.6633797 dB/s.
inline constexpr float kInitialEnvFall = detail::floatBits(0x41cd4e9a);
// 20·log10(201), the drive at PreGain 1: 46.0639229 dB.
inline constexpr float kMaxDriveDecibels = detail::floatBits(0x42384175);
// 20·log10(2), the initial drive: 6.02059984 dB.
inline constexpr float kInitialDriveDecibels = detail::floatBits(0x40c0a8c1);
// 20·log10(3), the output gain at PostGain 1: 9.54242516 dB.
inline constexpr float kMaxOutputDecibels = detail::floatBits(0x4118adc6);
// The cut-offs' "open" end: every value from it up passes the signal unchanged.
inline constexpr float kOpenCutoff = 20000.0f;

inline constexpr ParamInfo kParams[kNumParams] = {
    {"PreCutOff",
     "Not Hz",
     "pre_cutoff",
     Display::Raw,
     0.0f,
     1.0f,
     detail::floatBits(0x3f7fea26),  // 0.999666572
     {"pre_cutoff_hz", Unit::Hertz, "Hz", 5.0f, kOpenCutoff, kOpenCutoff, true, SpecialEnd::Top,
      "open"}},
    {"Env speed",
     "dB/sample",
     "env_speed",
     Display::Decibels,
     0.0f,
     1.0f,
     detail::floatBits(0x3f793e0f),  // 0.973603189
     {"env_speed_db_s", Unit::DecibelsPerSecond, "dB/s", 0.05f, 100000.0f, kInitialEnvFall, true,
      SpecialEnd::Top, "instant"}},
    {"PreGain",
     "dB",
     "pre_gain",
     Display::Decibels,
     0.0f,
     1.0f,
     detail::floatBits(0x3ba3d70a),  // 0.00499999989
     {"pre_gain_db", Unit::Decibels, "dB", 0.0f, kMaxDriveDecibels, kInitialDriveDecibels, false,
      SpecialEnd::None, ""}},
    {"PostCutOff",
     "Not Hz",
     "post_cutoff",
     Display::Raw,
     0.0f,
     1.0f,
     detail::floatBits(0x3f7fea26),  // 0.999666572
     {"post_cutoff_hz", Unit::Hertz, "Hz", 5.0f, kOpenCutoff, kOpenCutoff, true, SpecialEnd::Top,
      "open"}},
    {"PostGain",
     "dB",
     "post_gain",
     Display::Decibels,
     0.0f,
     1.0f,
     detail::floatBits(0x3eaaaaab),  // 0.333333343
     {"post_gain_db", Unit::Decibels, "dB", -60.0f, kMaxOutputDecibels, 0.0f, false,
      SpecialEnd::Bottom, "silence"}},
};

// The index as the unsigned number it is treated as; only 0 to 4 act.
constexpr bool isParam(int index) noexcept {
    return static_cast<std::uint32_t>(index) < static_cast<std::uint32_t>(kNumParams);
}

// Initial coefficients, to the bit.
inline constexpr float kInitialCutoff = bitCast<float>(std::uint32_t{0x3f7fbe77});    // 0.999000013
inline constexpr float kInitialEnvDecay = bitCast<float>(std::uint32_t{0x3f7ffb9c});  // 0.999933004
inline constexpr float kInitialPreGain = 2.0f;
inline constexpr float kInitialPostGain = 1.0f;
inline constexpr float kInitialCoefficients[kNumParams] = {
    kInitialCutoff, kInitialEnvDecay, kInitialPreGain, kInitialCutoff, kInitialPostGain};

// The coefficient a normalised value maps to (what setParameter stores).
// Values outside 0 to 1 are not clamped: they go through the same formula.
// An index outside 0 to 4 gives 0.
float coefficientFor(int index, float value) noexcept;

// The normalised value a coefficient reads back as (what getParameter
// answers). An index outside 0 to 4 gives 0.
float normalisedFor(int index, float coefficient) noexcept;

}  // namespace vrel
