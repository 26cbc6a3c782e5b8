// Float samples to integers, as the vrel tool writes 16- and 24-bit files:
// rounded to nearest, with TPDF dither of one LSB peak where asked. Needs
// nothing but the C++ library, so the browser build compiles it too and its
// 16-bit files carry the same bits.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace vrel::cli {

class Quantizer {
public:
    Quantizer(int bits, bool dither) noexcept
        : scale_(std::ldexp(1.0, bits - 1)), shift_(32 - bits), dither_(dither) {}

    // One sample as an int whose top `bits` bits hold it (the rest zero), as
    // libsndfile takes ints; NaN and infinities count and give 0 (plus dither).
    int operator()(float x) noexcept {
        double level = 0.0;
        if (std::isfinite(x)) {
            level = static_cast<double>(x) * scale_;
        } else {
            ++notFinite_;
        }
        if (dither_) {
            // Two draws in a fixed order (the operands of a subtraction have
            // none): their difference is triangular over (-1, 1) LSB.
            const double first = uniform();
            const double second = uniform();
            level += first - second;
        }
        double q = std::nearbyint(level);
        if (q > scale_ - 1.0 || q < -scale_) {
            q = std::clamp(q, -scale_, scale_ - 1.0);
            ++clipped_;
        }
        return static_cast<int>(q) * (1 << shift_);
    }

    std::uint64_t clipped() const noexcept { return clipped_; }
    std::uint64_t notFinite() const noexcept { return notFinite_; }

private:
    // A uniform number in [0, 1) from a xorshift generator.
    double uniform() noexcept {
        random_ ^= random_ << 13;
        random_ ^= random_ >> 7;
        random_ ^= random_ << 17;
        return static_cast<double>(random_ >> 11) * 0x1p-53;
    }

    double scale_;
    int shift_;
    bool dither_;
    std::uint64_t random_ = 0x9e3779b97f4a7c15ull;
    std::uint64_t clipped_ = 0;
    std::uint64_t notFinite_ = 0;
};

}  // namespace vrel::cli
