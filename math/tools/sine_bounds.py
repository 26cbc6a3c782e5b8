#!/usr/bin/env python3
"""The figures the comment of math/sine_lane.h cites, computed with mpmath.

    python3 math/tools/sine_bounds.py

Prints the remainder of π after its three parts, the series' first omitted
term and the evaluation's bounds (Estrin's scheme), and the float argument
in (π/2, 2^18·π] nearest a multiple of π (found by rounding k·π to float for
every k up to 2^18 and taking the neighbours).
"""
import math

from mpmath import factorial, log, mp, mpf, pi, sin

mp.prec = 300



def log2(x):
    return float(log(abs(x), 2))


def parts():
    """kPi1, kPi2, kPi3 of math/sine_lane.h."""
    return [mpf(v) for v in (3.14159265346825122833e+00, 1.21542010126079319532e-10,
                             4.04453249759190126308e-21)]


def bits(x):
    """Significant bits of a double."""
    m, e = math.frexp(x)
    n = int(m * 2**53)
    while n % 2 == 0:
        n //= 2
    return n.bit_length()


def main():
    p = parts()
    for i, v in enumerate(p, 1):
        print(f"pi{i} = {float(v).hex()}  {bits(float(v))} significant bits")
    delta = pi - sum(p)
    print(f"pi - (pi1 + pi2 + pi3) = {float(delta):.3e} = 2^{log2(delta):.2f}")
    limit = 2**18 * pi
    print(f"2^18*pi = {float(limit)!r}")
    u = mpf(2)**-53
    terms = 8  # the series to r^17
    for R in (pi / 2, pi / 2 + mpf(2)**-30):
        n = 2 * terms + 3  # the first term left out is R^n/n!
        t = R**n / factorial(n)
        print(f"R = {float(R)!r}: R^{n}/{n}! = 2^{log2(t):.2f}, "
              f"relative to sin R: 2^{log2(t / sin(R)):.2f}, "
              f"(R - sin R)/sin R = {float((R - sin(R)) / sin(R)):.4f}")
        z = R * R
        c = [(-1)**(i + 1) / factorial(2 * i + 3) for i in range(terms)]
        absum = sum(abs(ci) * z**i for i, ci in enumerate(c))
        isum = sum(i * abs(ci) * z**i for i, ci in enumerate(c))
        val = sum(ci * z**i for i, ci in enumerate(c))
        print(f"  p(z) at z = R^2: {float(val):.5f}, sum |c_i| z^i: {float(absum):.5f}, "
              f"sum i |c_i| z^i: {float(isum):.5f}")
        # Estrin's scheme: at most 10 roundings on any term's path, unfused.
        g = 10 * u / (1 - 10 * u)
        series = ((g + u) * absum + u * isum) / abs(val)
        excess = (R - sin(R)) / sin(R)
        evaluation = excess * (series + 2 * u) + 2 * u
        print(f"  series 2^{log2(series):.2f}, evaluation 2^{log2(evaluation):.2f}, "
              f"truncation 2^{log2(t / sin(R)):.2f}")
    # The float in (pi/2, 2^18 pi] nearest a multiple of pi.
    best = None
    for k in range(1, 2**18 + 1):
        kp = k * pi
        f = float(kp)  # nearest double; the float neighbours of it follow
        e = math.frexp(f)[1]
        ulp = 2.0**(e - 24)
        base = math.floor(f / ulp) * ulp
        for cand in (base - ulp, base, base + ulp, base + 2 * ulp):
            if cand <= float(limit):
                d = abs(mpf(cand) - kp)
                if best is None or d < best[0]:
                    best = (d, cand, k)
    d, cand, k = best
    print(f"nearest: w = {cand!r} = {cand.hex()} (k = {k}): |w - k*pi| = {float(d):.4e} = 2^{log2(d):.2f}")


if __name__ == "__main__":
    main()
