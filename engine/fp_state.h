// The floating-point state Vrel's bits need, for the length of an audio call.
//
// Hosts set their audio threads' state as they like: many flush subnormal
// results to zero and take subnormal inputs as zero (x86's FTZ and DAZ,
// ARM's FZ), some round otherwise than to nearest. Vrel's output is the same
// bits everywhere only in the default state: round to nearest, subnormals
// kept, and no exception trapping (a NaN from a bad sample must not stop the
// host). ScopedFpState sets that state where the host's differs and gives
// the host's back, exactly as it was (its sticky exception flags too), when
// it goes out of scope. Each format's audio call (and each call that maps a
// parameter) holds one for its whole length. Reading the state is cheap, and
// only a host in another state pays for setting it.
//
// x86 (32 and 64 bits, SSE2 arithmetic): MXCSR. AArch64: FPCR. Elsewhere
// (WebAssembly has one fixed state) it does nothing.
#pragma once

#include <cstdint>

#if (defined(__x86_64__) || defined(__i386__)) && defined(__SSE2__)
#define VREL_FP_STATE_MXCSR 1
#elif defined(__aarch64__)
#define VREL_FP_STATE_FPCR 1
#endif

namespace vrel {
namespace fp {

#if defined(VREL_FP_STATE_MXCSR)
using Word = std::uint32_t;
inline constexpr bool kHasState = true;
inline constexpr Word kFlushToZero = 0x8000;       // FTZ
inline constexpr Word kDenormalsAreZero = 0x0040;  // DAZ
inline constexpr Word kRounding = 0x6000;          // RC: 00 to nearest
inline constexpr Word kRoundTowardZero = 0x6000;
inline constexpr Word kExceptionMasks = 0x1f80;  // every exception masked
inline constexpr Word kStickyFlags = 0x003f;     // raised by arithmetic
inline Word read() noexcept {
    Word w;
    asm volatile("stmxcsr %0" : "=m"(w));
    return w;
}
inline void write(Word w) noexcept { asm volatile("ldmxcsr %0" : : "m"(w) : "memory"); }
// The host's state with what Vrel needs: the flags as they are.
constexpr Word forVrel(Word host) noexcept {
    return (host & ~(kFlushToZero | kDenormalsAreZero | kRounding)) | kExceptionMasks;
}
// What a host that flushes and rounds toward zero sets (for tests).
inline constexpr Word kFlushingTowardZero = kFlushToZero | kDenormalsAreZero | kRoundTowardZero;
#elif defined(VREL_FP_STATE_FPCR)
using Word = std::uint64_t;
inline constexpr bool kHasState = true;
inline constexpr Word kFlushToZero = Word{1} << 24;  // FZ, inputs and results
inline constexpr Word kRounding = Word{3} << 22;     // RMode: 00 to nearest
inline constexpr Word kRoundTowardZero = Word{3} << 22;
inline constexpr Word kTraps = 0x9f00;   // IOE, DZE, OFE, UFE, IXE, IDE
inline constexpr Word kStickyFlags = 0;  // in FPSR
inline Word read() noexcept {
    Word w;
    asm volatile("mrs %0, fpcr" : "=r"(w));
    return w;
}
inline void write(Word w) noexcept { asm volatile("msr fpcr, %0" : : "r"(w) : "memory"); }
constexpr Word forVrel(Word host) noexcept { return host & ~(kFlushToZero | kRounding | kTraps); }
inline constexpr Word kFlushingTowardZero = kFlushToZero | kRoundTowardZero;
#else
using Word = std::uint32_t;
inline constexpr bool kHasState = false;
inline constexpr Word kStickyFlags = 0;
inline Word read() noexcept { return 0; }
inline void write(Word) noexcept {}
constexpr Word forVrel(Word host) noexcept { return host; }
inline constexpr Word kFlushingTowardZero = 0;
#endif

}  // namespace fp

// Vrel's floating-point state from construction to destruction, the host's
// before and after.
class ScopedFpState {
public:
    ScopedFpState() noexcept : host_(fp::read()) {
        const fp::Word vrel = fp::forVrel(host_);
        changed_ = vrel != host_;
        if (changed_) fp::write(vrel);
    }
    ~ScopedFpState() {
        if (changed_) fp::write(host_);
    }
    ScopedFpState(const ScopedFpState&) = delete;
    ScopedFpState& operator=(const ScopedFpState&) = delete;

private:
    fp::Word host_;
    bool changed_;
};

}  // namespace vrel
