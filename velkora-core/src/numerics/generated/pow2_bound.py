# The error bound behind fast_pow2's fast path (numerics/fastmath.hpp): for
# 2^-60 <= x < 2^-1, the sum that FastMath's pow(x, 2.0) rounds last lies
# within TOTAL * x^2 of x^2. Works out the tables' and polynomials' errors
# with mpmath at 300 bits and adds the rounding errors of the evaluation.
#   python3 pow2_bound.py fastmath_tables.cpp
import re, sys
from mpmath import mp, mpf, log, exp, fabs
mp.prec = 300
src = open(sys.argv[1]).read()
def table(name):
    i = src.index('const double %s' % name); j = src.index('};', i)
    body = src[src.index('{', i) + 1:j]
    vals = re.findall(r'(-?[0-9.]+(?:E-?[0-9]+)?|kNaN|kInf)', body.replace('{', ' ').replace('}', ' '))
    return [float('nan') if v == 'kNaN' else float(v) for v in vals]
def bits(x):  # significant bits of a double
    if x == 0: return 0
    m, e = mpf(x).man_exp
    m = abs(int(m))
    while m % 2 == 0: m //= 2
    return m.bit_length()
u = mpf(2) ** -53
def lg(x): return float(log(x, 2)) if x > 0 else float('-inf')
ln2 = log(2)
ln2A, ln2B = 0.6931470632553101, 1.1730463525082348E-7
print('bits(ln2A)', bits(ln2A))
d_ln2 = fabs(ln2 - mpf(ln2A) - mpf(ln2B)); print('ln2 error 2^%.1f' % lg(d_ln2))
LM = table('LN_MANT'); LM = [(LM[2*i], LM[2*i+1]) for i in range(1024)]
d_M = max(fabs(log(1 + mpf(j) / 1024) - mpf(a) - mpf(b)) for j, (a, b) in enumerate(LM)); print('LN_MANT error 2^%.1f' % lg(d_M))
print('max |m1|', max(abs(b) for a, b in LM))
C = table('LN_HI_PREC_COEF'); C = [mpf(C[2*i]) + mpf(C[2*i+1]) for i in range(6)]
print('bits of log coefficient heads', [bits(x) for x in table('LN_HI_PREC_COEF')[0::2]])
X = mpf(2) ** -10
# ln(1+X) - X P(X) by grid + derivative bound
def lnpoly(x): return x * sum(C[i] * x**i for i in range(6))
def dl(x): return fabs(log(1 + x) - lnpoly(x))
N = 20000
g = max(dl(X * k / N) for k in range(N + 1))
# derivative of ln(1+x) - x P(x): 1/(1+x) - sum (i+1) C_i x^i ; bound termwise with Taylor 1/(1+x)= sum (-x)^i
dd = sum(fabs((-1)**i - (i + 1) * C[i]) * X**i for i in range(6)) + X**6 / (1 - X)
d_lnpoly = g + dd * X / N
print('log polynomial error 2^%.1f (grid 2^%.1f, derivative bound 2^%.1f)' % (lg(d_lnpoly), lg(g), lg(dd)))
IA, IB = table('EXP_INT_TABLE_A'), table('EXP_INT_TABLE_B')
FA, FB = table('EXP_FRAC_TABLE_A'), table('EXP_FRAC_TABLE_B')
ks = range(-84, -1)
d_I = max(fabs(exp(k) - mpf(IA[750 + k]) - mpf(IB[750 + k])) / exp(k) for k in ks); print('exp int table error 2^%.1f' % lg(d_I))
d_F = max(fabs(exp(mpf(j) / 1024) - mpf(FA[j]) - mpf(FB[j])) / exp(mpf(j) / 1024) for j in range(1025)); print('exp frac table error 2^%.1f' % lg(d_F))
bI = max(bits(IA[750 + k]) for k in ks); bF = max(bits(FA[j]) for j in range(1025)); print('bits int A', bI, 'frac A', bF, 'product exact:', bI + bF <= 53)
rI = max(abs(IB[750 + k] / IA[750 + k]) for k in ks); rF = max(abs(FB[j] / FA[j]) for j in range(1025))
print('B/A int 2^%.1f frac 2^%.1f' % (lg(rI), lg(rF)))
c4, c3, c2, c1, c0 = 0.04168701738764507, 0.1666666505023083, 0.5000000000042687, 1.0, -3.940510424527919E-20
def Q(e): return ((((mpf(c4) * e + c3) * e + c2) * e + c1) * e + c0)
def de(e): return fabs(exp(e) - 1 - Q(e))
E = mpf(2) ** -10
g = max(de(E * k / N) for k in range(N + 1))
# derivative e^e - Q'(e), termwise: |1-c1| + |1-2c2| e + |1/2-3c3| e^2 + |1/6-4c4| e^3 + e^4 e^E/24
dd = fabs(1 - c1) + fabs(1 - 2 * mpf(c2)) * E + fabs(mpf(1) / 2 - 3 * mpf(c3)) * E**2 + fabs(mpf(1) / 6 - 4 * mpf(c4)) * E**3 + E**4 * exp(E) / 24
d_P = g + dd * E / N
print('exp polynomial error 2^%.1f (grid 2^%.1f)' % (lg(d_P), lg(g)))
# running error of the exp polynomial's evaluation at eps <= E (all terms grow with eps)
t = mpf(c4) * E; err = u * t
t = t + c3; err = err + u * t
t = t * E; err = err * E + u * t
t = t + c2; err = err + u * t
t = t * E; err = err * E + u * t
t = t + c1; err = err + u * t
t = t * E; err = err * E + u * t
zmax = t; err = err + u * t  # + c0 (negative, tiny): |result| <= t
zeta = err
print('exp polynomial rounding 2^%.1f, |z| <= 2^%.4f' % (lg(zeta), lg(zmax)))
# ---- the log: absolute errors of lna + lnb against ln x, for 2^-60 <= x < 2^-1 (exponent -60..-2)
emax = 60
eps_max = mpf(2) ** -10
err_eps = eps_max * (u * mpf(2) ** -22.9 + u * u * 2)      # xa + xb against numer/denom (xb's correction rounded twice)
head_add = u * (1 + eps_max) * eps_max                                        # ya + 1.0 rounded, times x (the other coefficient sums: below)
other_adds = sum(u * fabs(C[i]) * 2 * eps_max ** (i + 1) for i in range(1, 6))
mult = 6 * (3 * u * mpf(2) ** -21.4 + u * mpf(2) ** -22) * eps_max * 1.01  # the products' tails and resplits, each times |y x| <= eps
lnz_err = err_eps * 1.01 + head_add + other_adds + mult + d_lnpoly
b_max = 5 * u * 64 + mpf(6e-8) + u * eps_max           # |b|: five exact errors of sums below 64, |m1|, |lnzb|
sum_err = 4 * u * b_max + u * emax * ln2B                     # roundings of b, and of kLn2B * exponent
eta_log = emax * d_ln2 + d_M + lnz_err + sum_err
print('log absolute error 2^%.1f' % lg(eta_log))
# resplit: lnb + (lna - tmp2) rounded, |.| <= |lnb| + 2^-23 |lna| (|lna| <= 60 ln 2 < 42)
resplit = u * (b_max * 2 + mpf(2) ** -23 * 42)
eta = 2 * eta_log + 2 * resplit                               # in 2 ln x, carried by lna2 + lnb2
w_max = mpf(2) ** -47 * 1.01                                  # pow's extra, e^lnb2 - 1
w_err = 3 * u * w_max
print('exponent error 2^%.1f' % lg(eta))
# ---- exp(lna2, w): relative to tempA
rB = (rI + rF) * 1.01
beta = 2.01 * u * rB
Z = zmax * 1.01
theta_part = (beta + u * (1 + rB)) * (Z + w_max) * 1.01
rounds = u * ((1 + rB) * w_max * 1.01 + Z * w_max + (Z * w_max + w_max) + (1 + rB) * Z + (Z + w_max) * (1 + rB) * 1.01 + ((Z + w_max) * (1 + rB) + rB) * 1.01)
rho = d_I + d_F + (1 + rB) * (zeta + d_P + w_err) + beta + theta_part + rounds
print('exp relative error 2^%.1f' % lg(rho))
total = (exp(eta) - 1) * (1 + rho) + rho + 2 * (d_I + d_F) ** 2
total = total * (1 + rB) * 1.01  # relative to x*x rather than tempA
print('TOTAL relative error of the sum before the last rounding 2^%.2f' % lg(total))
# fast_pow2 takes x * x when |err| <= 31/64 ulp(p): the square then lies at
# least 1/64 ulp(p) from the midpoints, and TOTAL x^2 < TOTAL 2^53 ulp(p).
print('bound in ulp(p) 2^%.2f; threshold 31/64 leaves 1/64 ulp, a factor of %.2f' % (lg(total * 2**53), float(mpf(1) / 64 / (total * 2**53))))
