# The error bound behind asin's short path (numerics/fastmath_trig.hpp): for
# 2^-40 <= x < 2^-8 it bounds, binade by binade, the distance between
#  - V, the exact sum that FastMath's asin(x) rounds last (ya + yb in atan's
#    last Fast2Sum; the routine returns V rounded to nearest), and
#  - C = x + t, the short path's value (t its rounded series term),
# by |V - asin x| + |asin x - C|, and checks it against the short path's
# test: C farther than ulp(r) / 1024 from every rounding midpoint, r = C
# rounded. Each bound is an upper bound of the absolute error, in exact
# arithmetic (mpmath at 300 bits), for every x in the binade [2^k, 2^(k+1)):
# every quantity below grows with x, so it is taken at X = 2^(k+1).
# Roundings are |fl(v) - v| <= u |v| (u = 2^-53, round to nearest; nothing
# here is subnormal). The operations that are exact, and why, are named
# where they occur; they are the routine's own error-free steps.
# The second half runs the routine itself (Python floats are IEEE doubles,
# math.sqrt is correctly rounded) on random x of each binade and checks that
# the error seen stays below the bound (a check of the bound, not its proof).
#   python3 asin_bound.py
import math, random
from mpmath import mp, mpf, sqrt, asin, atan, binomial, fabs
mp.prec = 300
u = mpf(2) ** -53
THRESHOLD = mpf(2) ** -10        # the short path's distance to a midpoint, in ulp(r)
SPLIT = mpf(2) ** 30             # kSplit
# The 2^30 split v = va + vb (va = fl(v + 2^30 v) - 2^30 v, vb = v - va):
# fl(v + 2^30 v) - 2^30 v is exact (Sterbenz: the sum lies in [2^30 v,
# 2^31 v]) and so is v - va; |vb| <= half an ulp of the sum <= u (2^30+1)
# (1+u) |v| = B |v|, and va is a multiple of ulp(2^30 v) = 2^30 ulp(v) of
# magnitude <= (1+B)|v| < 2^(e+1)(1+B) (v in [2^e, 2^(e+1))), so an integer
# <= 2^23 (1+B) times 2^(e-22): at most 24 significant bits. A product of
# two such heads has at most 48 bits and is exact.
B = u * (SPLIT + 1) * (1 + u)

# atan's minimax coefficients (e^3 first) and the series of atan and asin.
ATAN_C = [-0.33333333333333287, 0.19999999999923582, -0.1428571423679182, 0.11111095942313305,
          -0.09088450866185192, 0.07490822288864472]
ASIN_C = [float(mpf(1) / 6), float(mpf(3) / 40), float(mpf(5) / 112)]   # the short path's doubles
def asin_coef(k):  # coefficient of x^(2k+1) in asin's series
    return binomial(2 * k, k) / (mpf(4) ** k * (2 * k + 1))


def horner_bound(coefs, v2max, v2rel):
    """Running bound of Horner's p = c[n-1]; p = fl(fl(p * v2c) + c[i]) with
    v2c = v2 (1 + d), |d| <= v2rel, against the exact polynomial in v2.
    Returns (bound of |p|, bound of |p_c - p|)."""
    m = fabs(mpf(coefs[-1])); err = mpf(0)
    for c in reversed(coefs[:-1]):
        prod = (m + err) * v2max * (1 + v2rel)            # |p_c * v2c|
        err = err * v2max * (1 + v2rel) + m * v2max * v2rel + u * prod
        s = fabs(mpf(c)) + prod
        err = err + u * s
        m = fabs(mpf(c)) + m * v2max
    return m, err


def routine_bound(X):
    """|V - asin x| for 0 < x <= X <= 2^-8."""
    # -- 1 - x^2 as za + zb: x = xa + xb (split), |xb| <= B x, xa^2 exact.
    xb = B * X; xa = (1 + B) * X
    yb = (2 * xa * xb + xb * xb) * (1 + u)               # |fl(2 fl(xa xb) + fl(xb^2))|, loosely
    err_yb = u * (2 * xa * xb + xb * xb) + u * yb        # its two products' and its sum's roundings
    # za = fl(1 - xa^2) and its error zb1 (Fast2Sum, |1| >= xa^2: exact,
    # |zb1| <= u); za' = fl(za - yb) and its error (Fast2Sum, |za| >= |yb|:
    # exact, <= u); zb = fl(zb1 + err2): |zb| <= 2u (1+u), rounding <= 2u^2.
    zb = 2 * u * (1 + u)
    eZ = err_yb + 2 * u * u                              # |za' + zb - (1 - x^2)|
    zmin = 1 - xa * xa - yb - 4 * u                      # za', za' + zb, 1 - x^2 all >= zmin
    # -- y = fl(sqrt(za')), |y - Y| <= u with Y = sqrt(za'); y >= ymin.
    ymin = sqrt(zmin) - u
    R = 2 * u                                            # |za' - y^2| = |Y - y| (Y + y)
    ybs = B                                              # y = yas + ybs (split), y <= 1
    yas = 1 + B
    # c1 = za' - yas^2 is exact (yas^2 exact; both in [1/2, 2]: Sterbenz),
    # and c1 = R' + 2 yas ybs + ybs^2 exactly, R' = za' - y^2.
    e_p2 = u * 2 * yas * ybs                             # fl((2 yas) ybs)
    c2 = R + ybs * ybs + e_p2                            # |c1 - p2|
    e_c2 = u * c2
    e_p3 = u * ybs * ybs                                 # fl(ybs^2)
    c3 = R + e_p2 + e_c2 + e_p3
    e_c3 = u * c3
    eta1 = e_p2 + e_c2 + e_p3 + e_c3                     # |c3_c - R'|
    dmax = (R + eta1) / (2 * ymin) * (1 + u)             # |d|, d = fl(c3_c / (2y))
    e_d = eta1 / (2 * ymin) + u * dmax                   # |d - R' / (2y)|
    e_yb2 = u * (ybs + dmax)                             # fl(ybs + d)
    # y_dd = yas + yb2 = y + d + rounding; y + R'/(2y) - Y = (y - Y)^2 / (2y).
    e_ydd = u * u / (2 * ymin) + e_d + e_yb2             # |y_dd - Y|
    yddmin = ymin - dmax - e_yb2
    # -- dx = fl(zb / (2y)).
    dx = zb / (2 * ymin) * (1 + u)
    e_dx = u * dx
    # -- r = fl(x / y), r = ra + rb (split): |rb| <= B r, ra 24 bits.
    rmax = X / ymin * (1 + u)
    rbs = B * rmax; ras = (1 + B) * rmax
    # rho = x - r y_dd: |x - r y| <= u x, and r (y_dd - y) = r (d + rounding).
    rho = u * X + rmax * (dmax + e_yb2)
    # s1 = x - ra yas is exact (ra yas exact, within a factor 2 of x:
    # Sterbenz), and s1 = rho + ra yb2 + rb yas + rb yb2 exactly.
    yb2 = ybs + dmax + e_yb2
    e_ab = u * ras * yb2                                 # fl(ra yb2)
    s2 = rho + rbs * yas + rbs * yb2 + e_ab
    e_s2 = u * s2
    e_ba = u * rbs * yas                                 # fl(rb yas)
    s3 = rho + rbs * yb2 + e_ab + e_s2 + e_ba
    e_s3 = u * s3
    e_bb = u * rbs * yb2                                 # fl(rb yb2)
    s4 = rho + e_ab + e_s2 + e_ba + e_s3 + e_bb
    e_s4 = u * s4
    eta2 = e_ab + e_s2 + e_ba + e_s3 + e_bb + e_s4       # |s4_c - rho|
    qmax = s4 * (1 + u) / ymin
    # q = fl(s4_c / y) against rho / y_dd: |1/y - 1/y_dd| <= (dmax + e_yb2) / (ymin yddmin).
    e_q = eta2 / ymin + rho * (dmax + e_yb2) / (ymin * yddmin) + u * qmax
    e_rb1 = u * (rbs + qmax)                             # fl(rb + q)
    # r + rho / y_dd = x / y_dd exactly.
    # -- w = fl(fl(fl(-x dx) / y) / y) against -x zb / (2 y^3).
    w1 = X * dx
    w = w1 / (ymin * ymin) * (1 + u) ** 3
    e_w = X * e_dx / (ymin * ymin) + u * w1 / (ymin * ymin) + u * w1 / (ymin * ymin) * (1 + u) + u * w
    e_rb2 = u * (rbs + qmax + e_rb1 + w)                 # fl(rb1 + w)
    # ra + rb2 = x / y_dd - x zb / (2 y^3) + (errors above); the last Fast2Sum
    # (|ra| >= |rb2|) keeps the sum exactly. Against T = x / sqrt(1 - x^2):
    #   x / y_dd - x / Y                      <= X e_ydd / (yddmin Ymin)
    #   x zb / (2 y^3) - x zb / (2 Y^3)        <= X zb / 2 * 3u / ymin^4
    #   x / sqrt(za' + zb) = x / Y - x zb / (2 Y^3) + rem, |rem| <= 3/8 X zb^2 / zmin^(5/2)
    #   x / sqrt(za' + zb) - T                 <= X eZ / (2 zmin^(3/2))
    Ymin = sqrt(zmin)
    e_T = (X * e_ydd / (yddmin * Ymin) + X * zb / 2 * 3 * u / ymin ** 4 +
           mpf(3) / 8 * X * zb * zb / zmin ** mpf(2.5) + X * eZ / (2 * zmin ** mpf(1.5)) +
           e_q + e_rb1 + e_w + e_rb2)
    Tmax = X / sqrt(1 - X * X)
    # -- atan(a + b), a + b = ra + rb2 = A, |A - T| <= e_T, |b| <= u a: index 0
    # (a < 1/16), where epsA + epsB = a + b exactly (Fast2Sum) with |epsB| <= u |epsA|.
    emax = (Tmax + e_T) * (1 + u)
    epsB = u * emax
    # Approximation: atan(e) - e - P(e), termwise against the series, its
    # tail beyond e^13 alternating and below e^15 / 15.
    approx = sum(fabs(mpf((-1) ** k) / (2 * k + 1) - mpf(ATAN_C[k - 1])) * emax ** (2 * k + 1) for k in range(1, 7))
    approx += emax ** 15 / 15
    # Evaluation: e2 = fl(e e) (relative u), Horner, then fl(fl(p e2) e).
    m, err = horner_bound(ATAN_C, emax * emax, u)
    pe2 = (m + err) * emax * emax * (1 + u)
    e_P = (err * emax * emax * (1 + u) + m * emax * emax * u + u * pe2) * emax + u * pe2 * emax * (1 + u)
    Pmax = (m * emax * emax + e_P / emax) * emax * (1 + u)
    # ya = fl(e + P_c) and its error yb' (Fast2Sum, exact, |yb'| <= u |ya|);
    # qa = fl(epsB / fl(1 + fl(e e))) against epsB / (1 + e^2): 1 + e^2 off
    # by <= 2.01 u relatively, the division u.
    e_qa = epsB * (mpf(2.01) * u + u) * (1 + 4 * u)
    yamax = (emax + Pmax) * (1 + u)
    e_ybb = u * (u * yamax + epsB * (1 + 4 * u))          # fl(yb' + qa)
    # V = ya + yb'' = e + P_c + qa + rounding. atan(e + epsB) = atan(e) +
    # epsB / (1 + e^2) + rem, |rem| <= epsB^2 max|t| (|atan''(t)| <= 2|t|).
    e_atan = approx + e_P + e_qa + e_ybb + epsB * epsB * (emax + epsB)
    # |V - asin x| <= |V - atan A| + |atan A - atan T| <= e_atan + e_T.
    return e_atan + e_T, dict(e_T=e_T, approx=approx, e_P=e_P)


def short_bound(X):
    """|asin x - C| for 0 < x <= X: C = x + t, t = fl(fl(p x2) x), x2 = fl(x x),
    p = fl(fl(d3 x2) + d2), p = fl(fl(p x2) + d1) (the doubles ASIN_C)."""
    coef = sum(fabs(asin_coef(k) - mpf(ASIN_C[k - 1])) * X ** (2 * k + 1) for k in range(1, 4))
    tail = asin_coef(4) * X ** 9 / (1 - X * X)           # the series' coefficients fall
    m, err = horner_bound(ASIN_C, X * X, u)
    px2 = (m + err) * X * X * (1 + u)
    e_t = (err * X * X * (1 + u) + m * X * X * u + u * px2) * X + u * px2 * X * (1 + u)
    return coef + tail + e_t


worst = 0
for k in range(-40, -8):
    X = mpf(2) ** (k + 1)
    er, parts = routine_bound(X)
    es = short_bound(X)
    ulp_min = mpf(2) ** (k - 52)                         # r >= x >= 2^k
    ratio = (er + es) / ulp_min
    worst = max(worst, ratio)
    print('x in [2^%d, 2^%d): routine 2^%.2f ulp (input 2^%.2f, atan approx 2^%.2f, eval 2^%.2f), short 2^%.2f ulp, '
          'margin %.1f' % (k, k + 1, math.log2(er / ulp_min), math.log2(parts['e_T'] / ulp_min),
                           math.log2(parts['approx'] / ulp_min), math.log2(parts['e_P'] / ulp_min),
                           math.log2(es / ulp_min), THRESHOLD / ratio))
print('worst bound 2^%.2f ulp(r) against the test\'s 2^%d: margin %.2f' % (math.log2(worst), math.log2(THRESHOLD), THRESHOLD / worst))
assert THRESHOLD / worst >= 2

# ---- the routine itself on random x, its error against the bound
def split(v):
    t = v * 1073741824.0
    a = v + t - t
    return a, v - a

def routine_v(x):  # FastMath asin up to the last rounding: returns (ya, yb) with result = fl(ya + yb)
    xa, xb = split(x)
    ya = -(xa * xa); yb = -(xa * xb * 2.0 + xb * xb)
    za = 1.0 + ya; zb = -(za - 1.0 - ya)
    t = za + yb; zb += -(t - za - yb); za = t
    y = math.sqrt(za)
    ya, yb = split(y)
    yb += (za - ya * ya - 2 * ya * yb - yb * yb) / (2.0 * y)
    dx = zb / (2.0 * y)
    r = x / y
    ra, rb = split(r)
    rb += (x - ra * ya - ra * yb - rb * ya - rb * yb) / y
    rb += -x * dx / y / y
    t = ra + rb; rb = -(t - ra - rb); ra = t
    # atan at index 0
    epsA = ra + rb; epsB = -(epsA - ra - rb)
    e2 = epsA * epsA
    p = ATAN_C[5]
    for c in reversed(ATAN_C[:5]):
        p = p * e2 + c
    ybp = p * e2 * epsA
    ya = epsA + ybp; ybp = -(ya - epsA - ybp)
    ybp += epsB / (1.0 + epsA * epsA)
    return ya, ybp

def short_c(x):  # the short path's C = x + t, exactly
    x2 = x * x
    p = ASIN_C[2] * x2 + ASIN_C[1]
    p = p * x2 + ASIN_C[0]
    return mpf(x) + mpf(p * x2 * x)

rng = random.Random(47)
seen = seen_short = 0
for k in range(-40, -8):
    X = mpf(2) ** (k + 1)
    bound, bound_short = routine_bound(X)[0], short_bound(X)
    for _ in range(300):
        x = math.ldexp(1 + rng.random(), k)
        ya, yb = routine_v(x)
        V = mpf(ya) + mpf(yb)             # exact at 300 bits
        exact = asin(mpf(x))
        seen = max(seen, fabs(V - exact) / bound)
        seen_short = max(seen_short, fabs(short_c(x) - exact) / bound_short)
print('largest error seen on 9,600 random x: routine %.4f, short path %.4f of its bound' % (seen, seen_short))
assert seen < 1 and seen_short < 1
