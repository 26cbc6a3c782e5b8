// float(20 · log10(double(gain))): a gain shown in decibels. The logarithm is
// log10Rounded (math/power.h) with the scaling by 20 and the rounding to float
// as its finish, so the window test sees the value the caller shows.
#include "math/vrel_math.h"

namespace vrel::math {

float decibelsToFloat(float gain) noexcept {
    return log10Rounded(static_cast<double>(gain),
                        [](double l) { return static_cast<float>(20.0 * l); });
}

}  // namespace vrel::math
