// The little of the C++ runtime that the Linux plug-ins use, over the C
// library, so that they link no C++ library at all: no libstdc++ of a newer
// system to need, and nothing a static copy of one would leave behind when a
// host unloads the library (its exception pool, its thread keys).
//
// The plug-in code is built without exceptions and without run-time type
// information, and every allocation it makes asks for the no-throw form and
// checks for null, so allocation here is malloc and free. Anything else the
// code starts to need from the C++ runtime fails the link (--no-undefined,
// and no C++ library on the link line) instead of reaching the host.
#include <cstddef>
#include <cstdlib>
#include <new>

// The tag object of the no-throw forms; the C++ library would define it.
namespace std {
const nothrow_t nothrow{};
}

void* operator new(std::size_t size) { return std::malloc(size ? size : 1); }
void* operator new[](std::size_t size) { return std::malloc(size ? size : 1); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return std::malloc(size ? size : 1);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

// A call of a pure virtual function (an object used while it is built or torn
// down) is a fault in the plug-in: stop, as the C++ runtime would.
extern "C" void __cxa_pure_virtual() { std::abort(); }
