#include <cmath>

#include "math/vrel_math.h"

namespace vrel::math {

float sinToFloat(float w) noexcept { return static_cast<float>(std::sin(static_cast<double>(w))); }

}  // namespace vrel::math
