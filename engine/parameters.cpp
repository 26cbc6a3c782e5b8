// The parameter mappings. Every formula is evaluated in double precision from
// the single-precision argument; the result is rounded to single precision
// once, when it is returned.
#include "engine/parameters.h"

#include <cstdint>

#include "math/bit_cast.h"
#include "math/vrel_math.h"

namespace vrel {

namespace {

// "Env speed": k = v^kEnvExponent · kEnvDecayCeiling, and back with
// (k / kEnvDecayCeiling)^kEnvReadBackPower. The ceiling keeps the decay below
// 1 at v = 1; 0.0025 · 400 = 1, so the read-back undoes the mapping.
constexpr double kEnvExponent = 0.0025;  // the double nearest 0.0025
static_assert(bitCast<std::uint64_t>(kEnvExponent) == 0x3f647ae147ae147bULL);
constexpr float kEnvDecayCeiling = bitCast<float>(std::uint32_t{0x3f7ffffe});  // 0.99999988
constexpr double kEnvReadBackPower = 400.0;

// "PreGain": k = kDriveRange · v + kDriveFloor, a drive from 1 to 201.
constexpr float kDriveRange = 200.0f;
constexpr float kDriveFloor = 1.0f;

// "PostGain": k = kOutputRange · v, a gain from 0 to 3.
constexpr float kOutputRange = 3.0f;

// The cut-offs store v³ and read back the power 1/3 (the double nearest it).
constexpr double kOneThird = 1.0 / 3.0;
static_assert(bitCast<std::uint64_t>(kOneThird) == 0x3fd5555555555555ULL);

double cube(float v) noexcept {
    const double d = v;
    return (d * d) * d;
}

}  // namespace

float coefficientFor(int index, float value) noexcept {
    const double v = value;
    switch (index) {
        case kPreCutoff:
        case kPostCutoff: return static_cast<float>(cube(value));
        case kEnvSpeed:
            return math::powRounded(
                v, kEnvExponent, [](double p) { return static_cast<float>(p * kEnvDecayCeiling); });
        case kPreGain: return static_cast<float>(kDriveRange * v + kDriveFloor);
        case kPostGain: return static_cast<float>(v * kOutputRange);
        default: return 0.0f;
    }
}

float normalisedFor(int index, float coefficient) noexcept {
    const double k = coefficient;
    switch (index) {
        case kPreCutoff:
        case kPostCutoff:
            return math::powRounded(k, kOneThird, [](double p) { return static_cast<float>(p); });
        case kEnvSpeed:
            return math::powRounded(k / kEnvDecayCeiling, kEnvReadBackPower,
                                    [](double p) { return static_cast<float>(p); });
        case kPreGain: return static_cast<float>((k - kDriveFloor) / kDriveRange);
        case kPostGain: return static_cast<float>(k / kOutputRange);
        default: return 0.0f;
    }
}

}  // namespace vrel
