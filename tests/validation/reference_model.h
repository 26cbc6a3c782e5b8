// An independent model of Vrel's parameter mapping and signal path, written
// stage by stage in the order a sample flows through both channels, for
// checking the loaded plug-in from outside.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

#if !(defined(__GLIBC__) && defined(__x86_64__))
#include "math/vrel_math.h"
#endif

// The model needs no race checks. Built with GCC 12's thread sanitizer, its
// outputs came out one unit off the plain build's now and then; it runs
// uninstrumented there.
#if defined(__SANITIZE_THREAD__)
#define VREL_MODEL_ATTRIBUTES __attribute__((no_sanitize("thread")))
#else
#define VREL_MODEL_ATTRIBUTES
#endif

namespace vrel::test {

// The reference for the sine and the power is glibc's on x86-64. Built
// anywhere else (mingw-w64's or another CPU's C library), the model takes
// Vrel's own, which tests/exhaustive proves equal to glibc's for every float.
inline float referenceSine(float w) {
#if defined(__GLIBC__) && defined(__x86_64__)
    return static_cast<float>(std::sin(static_cast<double>(w)));
#else
    return vrel::math::sinToFloat(w);
#endif
}

// float(pow(x, 0.0025) · 0.99999988f)
inline float referenceEnvDecay(double x) {
    const auto ceiling = static_cast<double>(std::bit_cast<float>(std::uint32_t{0x3f7ffffe}));
#if defined(__GLIBC__) && defined(__x86_64__)
    return static_cast<float>(std::pow(x, 0.0025) * ceiling);
#else
    return vrel::math::powRounded(x, 0.0025,
                                  [ceiling](double q) { return static_cast<float>(q * ceiling); });
#endif
}

// Samples are the same when their bits are, or when both are NaN.
inline bool sameSample(float a, float b) {
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b) ||
           (std::isnan(a) && std::isnan(b));
}

struct ReferenceVrel {
    float a = std::bit_cast<float>(std::uint32_t{0x3f7fbe77});  // pre cut-off
    float d = std::bit_cast<float>(std::uint32_t{0x3f7ffb9c});  // envelope decay
    float g = 2.0f;                                             // drive
    float b = std::bit_cast<float>(std::uint32_t{0x3f7fbe77});  // post cut-off
    float p = 1.0f;                                             // output gain
    float pre[2] = {0, 0}, env[2] = {0, 0}, post[2] = {0, 0};

    // NaN changes nothing. A cut-off or the Env speed outside 0 to 1 takes
    // the nearer end; so does a drive or a gain whose coefficient would be
    // infinite.
    void setParameter(int index, float v) {
        if (std::isnan(v)) return;
        const float end = v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v;
        const double x = index == 2 ? (std::isfinite(static_cast<float>(200.0 * v + 1.0)) ? v : end)
                         : index == 4 ? (std::isfinite(static_cast<float>(v * 3.0)) ? v : end)
                                      : end;
        switch (index) {
            case 0: a = static_cast<float>(x * x * x); break;
            case 1: d = referenceEnvDecay(x); break;
            case 2: g = static_cast<float>(200.0 * x + 1.0); break;
            case 3: b = static_cast<float>(x * x * x); break;
            case 4: p = static_cast<float>(x * 3.0); break;
            default: break;
        }
    }

    // Two channels (or, with `shared`, one channel written to both outputs).
    // `accumulate` adds into the outputs as `process` does.
    VREL_MODEL_ATTRIBUTES void run(const float* inL, const float* inR, float* outL, float* outR,
                                   int n, bool accumulate, bool shared = false) {
        const float ca = static_cast<float>(1.0 - a);
        const float cb = static_cast<float>(1.0 - b);
        const int channels = shared ? 1 : 2;
        for (int i = 0; i < n; ++i) {
            const float x[2] = {inL[i], inR[i]};
            float u[2], s[2], v[2];
            for (int c = 0; c < channels; ++c) {
                u[c] = static_cast<float>(static_cast<double>(x[c]) * a +
                                          static_cast<double>(ca) * pre[c]);
                pre[c] = u[c];
            }
            for (int c = 0; c < channels; ++c) {
                env[c] = static_cast<float>(static_cast<double>(env[c]) * d);
                if (std::fabs(static_cast<double>(u[c])) > env[c]) env[c] = std::fabs(u[c]);
            }
            for (int c = 0; c < channels; ++c) {
                const float w = static_cast<float>(static_cast<double>(u[c]) * g);
                s[c] = referenceSine(w);
            }
            for (int c = 0; c < channels; ++c) {
                v[c] = static_cast<float>(static_cast<double>(s[c]) * b +
                                          static_cast<double>(cb) * post[c]);
                post[c] = v[c];
            }
            float* out[2] = {outL, outR};
            for (int c = 0; c < 2; ++c) {
                const int from = shared ? 0 : c;
                const double y = (static_cast<double>(env[from]) * p) * v[from];
                out[c][i] = static_cast<float>(accumulate ? y + out[c][i] : y);
            }
            // A state value that is NaN or infinite starts the next sample at +0.
            for (int c = 0; c < channels; ++c)
                for (float* state : {&pre[c], &env[c], &post[c]})
                    if (!std::isfinite(*state)) *state = 0.0f;
        }
    }
};

}  // namespace vrel::test
