/*
 * Gives 20·log10(gain) as a float, rounded as glibc's log10 would give it.
 */
#include "math/power.h"
#include "math/vrel_math.h"

namespace vrel::math {

float decibelsToFloat(float gain) noexcept {
    // Scaling by 20 inside finish lets the window check judge the final float.
    return log10Rounded(static_cast<double>(gain),
                        [](double l) { return static_cast<float>(20.0 * l); });
}

}  // namespace vrel::math
