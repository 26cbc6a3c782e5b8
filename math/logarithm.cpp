#include <cmath>

#include "math/vrel_math.h"

namespace vrel::math {

float decibelsToFloat(float gain) noexcept { return static_cast<float>(20.0 * std::log10(static_cast<double>(gain))); }

}  // namespace vrel::math
