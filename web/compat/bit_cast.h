// Included before every source of the browser build. The C++ library of
// Debian 12's emscripten (3.1.6) has no std::bit_cast, although its compiler
// has the builtin the standard one is made of; with a library that has it
// this header adds nothing.
#pragma once

#include <bit>

#if !defined(__cpp_lib_bit_cast)
namespace std {
template <class To, class From>
constexpr To bit_cast(const From& from) noexcept {
    static_assert(sizeof(To) == sizeof(From), "bit_cast between types of different sizes");
    return __builtin_bit_cast(To, from);
}
}  // namespace std
#endif
