// A normalised value back in its unit, and as text: for people and tests
// only, so the C library's functions do (their last bits never reach the
// sound).
#include <cmath>
#include <cstdio>

#include "engine/parameter_units.h"

namespace vrel {

namespace {
using units_detail::kPi;
}  // namespace

double unitFromNormalised(int index, float normalised, double sampleRate) noexcept {
    if (!isParam(index)) return 0.0;
    const double k = coefficientFor(index, normalised);
    switch (index) {
        case kPreCutoff:
        case kPostCutoff: {
            if (k >= 1.0) return INFINITY;
            const double b = k * k / (2.0 * (1.0 - k));
            if (b > 2.0) return NAN;
            return 2.0 * std::asin(std::sqrt(b / 2.0)) * sampleRate / (2.0 * kPi);
        }
        case kEnvSpeed: return k <= 0.0 ? INFINITY : -20.0 * std::log10(k) * sampleRate;
        case kPreGain:
        case kPostGain: return 20.0 * std::log10(k);
        default: return 0.0;
    }
}

std::string unitText(int index, float normalised, double sampleRate) {
    if (!isParam(index)) return "";
    const UnitInfo& c = kParams[index].units;
    const double u = unitFromNormalised(index, normalised, sampleRate);
    char text[96];
    if (std::isinf(u) && c.special != SpecialEnd::None) return c.specialName;
    if (std::isnan(u)) {
        // Within 3 dB over the whole band: what it takes off at the top.
        const double k = coefficientFor(index, normalised);
        std::snprintf(text, sizeof text, "%.2g dB at %.0f Hz", 20.0 * std::log10(k / (2.0 - k)),
                      sampleRate / 2);
        return text;
    }
    // Three significant digits, or whole units from 100 up.
    std::snprintf(text, sizeof text, std::fabs(u) >= 100 ? "%.0f %s" : "%.3g %s", u, c.unitText);
    return text;
}

}  // namespace vrel
