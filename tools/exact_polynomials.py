#!/usr/bin/env python3
"""The polynomials of Veltrane Exact's elementary functions (filter/exact/elementary.h):
their coefficients, and their error measured the way the module evaluates them.

Each is a Taylor polynomial on a reduced interval, its coefficients 1/n! (or
2/(2n+1) for the logarithm's atanh series) rounded once to double; the degree
is the lowest whose first omitted term is below a tenth of an ulp at the
interval's end. Python's floats are IEEE doubles whose every + and * rounds by
itself, as the module's arithmetic does, so the evaluation below is the
module's to the bit; the reference is mpmath at 60 digits.

    python3 tools/exact_polynomials.py            # coefficients as C++ lines
    python3 tools/exact_polynomials.py --check    # worst error in ulp of sin, cos, exp and sinh
"""
import math
import random
import sys
from fractions import Fraction

try:
    import mpmath
except ImportError:  # the coefficients need only fractions; --check needs mpmath
    mpmath = None


def taylor(first, last, step=2):
    """1/n! for n = first, first + step, ... last, as doubles."""
    return [float(Fraction(1, math.factorial(n))) for n in range(first, last + 1, step)]


# Degrees (see the docstring): sin and cos on |r| <= pi/4, exp on |r| <= ln2/2,
# sinh on [0, 1], log's atanh series on |f| <= 3 - 2 sqrt 2.
SIN = taylor(3, 17)    # r + r^3 (c3 + r^2 (c5 + ...))
COS = taylor(4, 18)    # 1 - r^2 / 2 + r^4 (c4 + r^2 (c6 + ...))
EXP = taylor(2, 13, 1)  # 1 + r + r^2 (c2 + r (c3 + ...))
SINH = taylor(3, 19)   # u + u^3 (c3 + u^2 (c5 + ...))
LOG = [float(Fraction(2, 2 * n + 1)) for n in range(1, 11)]  # 2f + f^3 (l1 + f^2 (l2 + ...))


def horner(c, x):
    p = c[-1]
    for k in reversed(c[:-1]):
        p = p * x + k
    return p


def sin_poly(r):
    r2 = r * r
    return r + r * r2 * horner([(-1) ** (i + 1) * c for i, c in enumerate(SIN)], r2)


def cos_poly(r):
    r2 = r * r
    return 1.0 - 0.5 * r2 + r2 * r2 * horner([(-1) ** i * c for i, c in enumerate(COS)], r2)


def emit(name, values, signs=None):
    print(f"// {name}")
    for i, v in enumerate(values):
        s = -1 if signs and signs(i) else 1
        print(f"    {s * v!r},")


def check():
    mpmath.mp.dps = 60
    random.seed(1)

    def ulps(got, want):
        want = float(want) if want != 0 else 0.0
        return abs(mpmath.mpf(got) - want) / (math.ulp(float(want)) if want else 1)

    worst = {}
    for _ in range(20000):
        r = random.uniform(-math.pi / 4, math.pi / 4)
        worst["sin"] = max(worst.get("sin", 0), abs(mpmath.mpf(sin_poly(r)) - mpmath.sin(r)) / math.ulp(abs(math.sin(r)) or 1e-300))
        worst["cos"] = max(worst.get("cos", 0), abs(mpmath.mpf(cos_poly(r)) - mpmath.cos(r)) / math.ulp(math.cos(r)))
        e = random.uniform(-math.log(2) / 2, math.log(2) / 2)
        p = 1.0 + (e + e * e * horner(EXP, e))
        worst["exp"] = max(worst.get("exp", 0), abs(mpmath.mpf(p) - mpmath.exp(e)) / math.ulp(math.exp(e)))
        u = random.uniform(0, 1)
        u2 = u * u
        q = u + u * u2 * horner(SINH, u2)
        worst["sinh"] = max(worst.get("sinh", 0), abs(mpmath.mpf(q) - mpmath.sinh(u)) / math.ulp(math.sinh(u)))
    for k, v in worst.items():
        print(f"{k}: worst {float(v):.3f} ulp")


if __name__ == "__main__":
    if "--check" in sys.argv:
        check()
    else:
        emit("sin", SIN, lambda i: i % 2 == 0)
        emit("cos", COS, lambda i: i % 2 == 1)
        emit("exp", EXP)
        emit("sinh", SINH)
        emit("log", LOG)
