// Vrel's five parameters: how a normalised value from 0 to 1 maps to the
// coefficient the processing reads, and back. Shared by every plug-in format;
// nothing here knows a host interface.
#pragma once

#include <bit>
#include <cstdint>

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

// The one table of Vrel's parameters: every format's description of them
// (the VST 2 names and labels, the LV2 ports, the README's table) comes from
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
};

namespace detail {
constexpr float floatBits(std::uint32_t bits) noexcept { return std::bit_cast<float>(bits); }
}  // namespace detail

inline constexpr ParamInfo kParams[kNumParams] = {
    {"PreCutOff", "Not Hz", "pre_cutoff", Display::Raw, 0.0f, 1.0f,
     detail::floatBits(0x3f7fea26)},  // 0.999666572
    {"Env speed", "dB/sample", "env_speed", Display::Decibels, 0.0f, 1.0f,
     detail::floatBits(0x3f793e0f)},  // 0.973603189
    {"PreGain", "dB", "pre_gain", Display::Decibels, 0.0f, 1.0f,
     detail::floatBits(0x3ba3d70a)},  // 0.00499999989
    {"PostCutOff", "Not Hz", "post_cutoff", Display::Raw, 0.0f, 1.0f,
     detail::floatBits(0x3f7fea26)},  // 0.999666572
    {"PostGain", "dB", "post_gain", Display::Decibels, 0.0f, 1.0f,
     detail::floatBits(0x3eaaaaab)},  // 0.333333343
};

// The index as the unsigned number it is treated as; only 0 to 4 act.
constexpr bool isParam(int index) noexcept {
    return static_cast<std::uint32_t>(index) < static_cast<std::uint32_t>(kNumParams);
}

// Initial coefficients, to the bit.
inline constexpr float kInitialCutoff =
    std::bit_cast<float>(std::uint32_t{0x3f7fbe77});  // 0.999000013
inline constexpr float kInitialEnvDecay =
    std::bit_cast<float>(std::uint32_t{0x3f7ffb9c});  // 0.999933004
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
