// Vrel's five parameters and its program name, as the host sees them.
//
// The host passes normalised values from 0 to 1; only the coefficient they map
// to is stored, and getParameter maps it back. Values outside 0 to 1 are not
// clamped: they go through the same formulas.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "effect/vrel_effect.h"

namespace {

// "Env speed": k = v^kEnvExponent · kEnvDecayCeiling, and back with
// (k / kEnvDecayCeiling)^kEnvReadBackPower. The ceiling keeps the decay below
// 1 at v = 1; 0.0025 · 400 = 1, so the read-back undoes the mapping.
constexpr double kEnvExponent = 0.0025;  // the double nearest 0.0025
static_assert(std::bit_cast<std::uint64_t>(kEnvExponent) == 0x3f647ae147ae147bULL);
constexpr float kEnvDecayCeiling = std::bit_cast<float>(std::uint32_t{0x3f7ffffe});  // 0.99999988
constexpr double kEnvReadBackPower = 400.0;

// "PreGain": k = kDriveRange · v + kDriveFloor, a drive from 1 to 201.
constexpr float kDriveRange = 200.0f;
constexpr float kDriveFloor = 1.0f;

// "PostGain": k = kOutputRange · v, a gain from 0 to 3.
constexpr float kOutputRange = 3.0f;

// The cut-offs store v³ and read back the cube root.
constexpr double kOneThird = 1.0 / 3.0;
static_assert(std::bit_cast<std::uint64_t>(kOneThird) == 0x3fd5555555555555ULL);

struct ParamText {
    const char* name;
    const char* label;
};
constexpr ParamText kParamTexts[VrelEffect::kNumParams] = {
    {"PreCutOff", "Not Hz"},
    {"Env speed", "dB/sample"},
    {"PreGain", "dB"},
    {"PostCutOff", "Not Hz"},
    {"PostGain", "dB"},
};

// The index as the unsigned number it is treated as; only 0 to 4 act.
bool isParam(VstInt32 index) noexcept {
    return static_cast<std::uint32_t>(index) < static_cast<std::uint32_t>(VrelEffect::kNumParams);
}

double cube(float v) noexcept {
    const double d = v;
    return (d * d) * d;
}

}  // namespace

// ---------------------------------------------------------------------------
// Values
// ---------------------------------------------------------------------------

void VrelEffect::setParameter(VstInt32 index, float value) noexcept {
    const double v = value;
    switch (index) {
        case kPreCutoff: store(preCutoff, static_cast<float>(cube(value))); break;
        case kEnvSpeed:
            store(envDecay, static_cast<float>(std::pow(v, kEnvExponent) * kEnvDecayCeiling));
            break;
        case kPreGain: store(preGain, static_cast<float>(kDriveRange * v + kDriveFloor)); break;
        case kPostCutoff: store(postCutoff, static_cast<float>(cube(value))); break;
        case kPostGain: store(postGain, static_cast<float>(v * kOutputRange)); break;
        default: break;
    }
}

float VrelEffect::getParameter(VstInt32 index) noexcept {
    switch (index) {
        case kPreCutoff: return static_cast<float>(std::pow(double{load(preCutoff)}, kOneThird));
        case kEnvSpeed:
            return static_cast<float>(std::pow(double{load(envDecay)} / kEnvDecayCeiling,
                                               kEnvReadBackPower));
        case kPreGain: return static_cast<float>((double{load(preGain)} - kDriveFloor) / kDriveRange);
        case kPostCutoff: return static_cast<float>(std::pow(double{load(postCutoff)}, kOneThird));
        case kPostGain: return static_cast<float>(double{load(postGain)} / kOutputRange);
        default: return 0.0f;
    }
}

// ---------------------------------------------------------------------------
// Texts. An index outside 0 to 4, or a null buffer, leaves the buffer alone.
// ---------------------------------------------------------------------------

void VrelEffect::getParamName(VstInt32 index, char* text) noexcept {
    if (text && isParam(index)) std::strcpy(text, kParamTexts[index].name);
}

void VrelEffect::getParamLabel(VstInt32 index, char* label) noexcept {
    if (label && isParam(index)) std::strcpy(label, kParamTexts[index].label);
}

void VrelEffect::getParamDisplay(VstInt32 index, char* text) noexcept {
    if (!text) return;
    switch (index) {
        case kPreCutoff: floatToText(load(preCutoff), text); break;
        case kEnvSpeed: dbToText(load(envDecay), text); break;
        case kPreGain: dbToText(load(preGain), text); break;
        case kPostCutoff: floatToText(load(postCutoff), text); break;
        case kPostGain: dbToText(load(postGain), text); break;
        default: break;
    }
}

// ---------------------------------------------------------------------------
// Program name
// ---------------------------------------------------------------------------

void VrelEffect::setProgramName(char* name) noexcept {
    if (!name) return;
    // A longer name keeps its first 31 characters.
    std::size_t length = 0;
    while (length < kProgramNameSize - 1 && name[length] != '\0') ++length;
    std::memcpy(programName, name, length);
    programName[length] = '\0';
}

void VrelEffect::getProgramName(char* name) noexcept {
    if (name) std::memcpy(name, programName, std::strlen(programName) + 1);
}
