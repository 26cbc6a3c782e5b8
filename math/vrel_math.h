// Vrel's own math: the functions whose bits decide what the plug-in outputs
// and shows. Each gives, for every float argument, the bits that glibc's
// double-precision function on x86-64 gives once rounded as the caller rounds
// it, on every platform, without calling a C library's sin, pow, log or exp.
// Include this header (and, for the vector sine, math/sine_vector.h); the
// others in math/ are their details.
//
//   sinToFloat       math/sine.cpp      (its quick path: math/sine_lane.h)
//   VectorSine<Arch> math/sine_vector.h (the same quick path on every lane of
//                                        an xsimd vector, the rest by
//                                        sinToFloat; a template over xsimd's
//                                        instruction-set tag, so declared there)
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
