// Vrel's own math: the functions whose bits decide what the plug-in outputs
// and shows. Each gives, for every float argument, the bits that glibc's
// double-precision function on x86-64 gives once rounded as the caller rounds
// it, on every platform, without calling a C library's sin, pow, log or exp.
// Include this header only; the others in math/ are its details.
//
//   sinToFloat       math/sine.cpp      (vector sine: engine/sine_block_kernel.h)
//   decibelsToFloat  math/decibels.cpp  (log10Rounded)
//   powRounded       math/power.h       (math/log.cpp, math/exp.cpp)
//   log10Rounded     math/power.h       (math/log.cpp)
//   remainderOf      math/remainder.cpp
#pragma once

namespace vrel::math {

// float(sin(double(w))).
float sinToFloat(float w) noexcept;

// float(20 · log10(double(gain))): a gain in decibels.
float decibelsToFloat(float gain) noexcept;

// fmod(x, y): x − trunc(x / y)·y, exact, with x's sign; NaN for an infinite
// or NaN x and for a y of zero or NaN.
double remainderOf(double x, double y) noexcept;

// finish(pow(x, y)) for a finite y > 0, as glibc's pow would give it;
// `finish` rounds a double to float and is monotone (non-decreasing).
template <class Finish>
float powRounded(double x, double y, Finish finish) noexcept;

// finish(log10(x)), as glibc's log10 would give it; `finish` as above.
template <class Finish>
float log10Rounded(double x, Finish finish) noexcept;

}  // namespace vrel::math

#include "math/power.h"  // IWYU pragma: export
