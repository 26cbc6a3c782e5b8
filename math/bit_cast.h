// vrel::bitCast<To>(from): the bits of `from` read as a `To` of the same
// size, as std::bit_cast does; usable in constant expressions. Where the C++
// library has no std::bit_cast (the one of Debian 12's emscripten, 3.1.6),
// the compiler's builtin, which std::bit_cast is made of, gives the same bits.
#pragma once

#include <bit>
#include <type_traits>

namespace vrel {

template <class To, class From>
[[nodiscard]] constexpr To bitCast(const From& from) noexcept {
    static_assert(sizeof(To) == sizeof(From) && std::is_trivially_copyable_v<To> &&
                  std::is_trivially_copyable_v<From>);
#if defined(__cpp_lib_bit_cast)
    return std::bit_cast<To>(from);
#else
    return __builtin_bit_cast(To, from);
#endif
}

}  // namespace vrel
