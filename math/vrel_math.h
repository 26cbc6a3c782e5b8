// Vrel's own math: the functions whose bits decide what the plug-in outputs
// and shows. Each gives, for every float argument, the bits that glibc's
// double-precision function on x86-64 gives once rounded as the caller rounds
// it, on every platform, without calling a C library's sin, pow, log or exp.
#pragma once

namespace vrel::math {

// float(sin(double(w))).
float sinToFloat(float w) noexcept;

// float(20 · log10(double(gain))): a gain in decibels.
float decibelsToFloat(float gain) noexcept;

}  // namespace vrel::math
