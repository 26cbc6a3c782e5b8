// The part of FFTW's single-precision interface the vrel tool's plot uses,
// for the browser build, which has no FFTW: one real-input transform of a
// power-of-two length, computed in double precision by a plain radix-2 FFT.
// The plot shows the spectrum in dB; a different last bit in a bin changes
// no pixel.
#pragma once

#include <cmath>
#include <complex>
#include <cstdlib>
#include <numbers>
#include <vector>

using fftwf_complex = float[2];

struct VrelFftPlan {
    int n;
    float* in;
    fftwf_complex* out;
    std::vector<std::complex<double>> work;
    std::vector<std::complex<double>> twiddle;  // e^(-2 pi i k / n), k < n / 2, made once per plan
};
using fftwf_plan = VrelFftPlan*;

inline constexpr unsigned FFTW_ESTIMATE = 1u << 6;

inline float* fftwf_alloc_real(std::size_t n) {
    return static_cast<float*>(std::malloc(n * sizeof(float)));
}
inline fftwf_complex* fftwf_alloc_complex(std::size_t n) {
    return static_cast<fftwf_complex*>(std::malloc(n * sizeof(fftwf_complex)));
}
inline void fftwf_free(void* p) { std::free(p); }

// `n` must be a power of two.
inline fftwf_plan fftwf_plan_dft_r2c_1d(int n, float* in, fftwf_complex* out, unsigned) {
    auto* plan = new VrelFftPlan{n, in, out, std::vector<std::complex<double>>(n), {}};
    for (int k = 0; k < n / 2; ++k)
        plan->twiddle.push_back(std::polar(1.0, -2.0 * std::numbers::pi * k / n));
    return plan;
}
inline void fftwf_destroy_plan(fftwf_plan plan) { delete plan; }

inline void fftwf_execute(fftwf_plan plan) {
    const int n = plan->n;
    auto& a = plan->work;
    for (int i = 0, j = 0; i < n; ++i) {  // bit-reversed order
        a[j] = plan->in[i];
        int bit = n >> 1;
        for (; bit && (j & bit); bit >>= 1) j ^= bit;
        j |= bit;
    }
    for (int len = 2; len <= n; len <<= 1) {
        const int stride = n / len;
        for (int k = 0; k < len / 2; ++k) {
            const std::complex<double> w = plan->twiddle[k * stride];
            for (int start = 0; start < n; start += len) {
                // The product written out: std::complex's operator* also mends
                // infinities and NaNs, at a cost; the plot leaves a bin that is
                // not finite out of its sum either way.
                const std::complex<double> u = a[start + k], x = a[start + k + len / 2];
                const std::complex<double> v(x.real() * w.real() - x.imag() * w.imag(),
                                             x.real() * w.imag() + x.imag() * w.real());
                a[start + k] = u + v;
                a[start + k + len / 2] = u - v;
            }
        }
    }
    for (int k = 0; k <= n / 2; ++k) {
        plan->out[k][0] = static_cast<float>(a[k].real());
        plan->out[k][1] = static_cast<float>(a[k].imag());
    }
}
