// fast_sin, fast_cos and the arcsine of the distance formula against
// commons-math3 3.6.1 FastMath, bit for bit (reference values made by
// tests/reference/numerics/NumericsReference.java).
#include "numerics/fastmath_trig.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

#include "numerics/fastmath.hpp"
#include "numerics_reference.hpp"
#include "street_files.hpp"

namespace velkora {
namespace {

using testing::check_reference_cases;
using testing::check_reference_streams;

const testing::FastMathReference& reference() {
  static const testing::FastMathReference ref = testing::load_fastmath_reference();
  return ref;
}

void check_against_reference(const std::string& fn, const testing::NumericFn& f, std::size_t min_cases) {
  EXPECT_GE(check_reference_cases(reference(), fn, f), min_cases) << fn;
  EXPECT_GE(check_reference_streams(reference(), fn, f), std::size_t{3000000}) << fn;
}

std::uint64_t bits(double v) { return std::bit_cast<std::uint64_t>(v); }

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(FastSin, MatchesFastMathSin) {
  check_against_reference("sin", [](const double* a) { return fast_sin(a[0]); }, 400);
}

TEST(FastCos, MatchesFastMathCos) {
  check_against_reference("cos", [](const double* a) { return fast_cos(a[0]); }, 400);
}

TEST(FastAsin, MatchesFastMathAsin) {
  check_against_reference("asin", [](const double* a) { return fastmath_detail::asin(a[0]); }, 30);
}

TEST(FastSinCos, SpecialValues) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(bits(fast_sin(-0.0)), bits(-0.0));
  EXPECT_EQ(bits(fast_sin(0.0)), bits(0.0));
  EXPECT_EQ(fast_cos(0.0), 1.0);
  EXPECT_EQ(fast_cos(-0.0), 1.0);
  for (double x : {inf, -inf, std::numeric_limits<double>::quiet_NaN()}) {
    EXPECT_TRUE(std::isnan(fast_sin(x))) << x;
    EXPECT_TRUE(std::isnan(fast_cos(x))) << x;
  }
}

TEST(FastSinCos, HandBeyondCodyWaiteToTheCLibrary) {
  // FastMath switches to Payne-Hanek reduction above 3,294,198; we use the
  // platform there, exactly.
  for (double x : {4000000.0, -4000000.0, std::nextafter(3294198.0, 4e6), 1e10, -1e300}) {
    EXPECT_EQ(bits(fast_sin(x)), bits(std::sin(x))) << x;
    EXPECT_EQ(bits(fast_cos(x)), bits(std::cos(x))) << x;
  }
}

// sin_q and atan leave out, at table index 0, the operations that are exact
// identities there; these tests hold them to the routines written out in
// full (sin_q_tabled, atan_tabled), bit for bit, NaN payloads included.
// VELKORA_TRIG_CASES sets the number of random cases per generator (1
// million by default).
std::uint64_t random_cases() {
  const char* env = std::getenv("VELKORA_TRIG_CASES");
  return env ? std::strtoull(env, nullptr, 10) : 1000000;
}

// Random arguments of the kinds that reach the shortcuts and their edges.
struct Arguments {
  testing::SplitMix64 r;
  explicit Arguments(std::uint64_t seed) : r(seed) {}
  double sign() { return r.unit() < 0.5 ? -1.0 : 1.0; }
  // Half the difference in radians of two coordinates (1e-7 degree units)
  // up to about 20 km apart, as the haversine takes it.
  double half_step() {
    const double a = std::round((r.unit() * 360 - 180) * 1e7) / 1e7;
    const double b = a + std::round(std::pow(10.0, 5.3 * r.unit())) * 1e-7 * sign();
    return (fast_to_radians(b) - fast_to_radians(a)) * 0.5;
  }
  // Any mantissa, binary exponents lo..hi (subnormals below -1022), either sign.
  double magnitude(int lo, int hi) {
    return std::ldexp(1.0 + r.unit(), lo + static_cast<int>(r.below(static_cast<std::uint64_t>(hi - lo + 1)))) *
           sign();
  }
  // Within `ulps` units in the last place of x, either side.
  double near(double x, int ulps) {
    const std::int64_t k = static_cast<std::int64_t>(r.below(2 * static_cast<std::uint64_t>(ulps) + 1)) - ulps;
    return std::bit_cast<double>(std::bit_cast<std::int64_t>(x) + k);
  }
  // Just off a multiple of pi/2: the reduction leaves a tiny remainder with
  // a non-zero correction, or one just below pi/2.
  double near_quadrant_edge() {
    const double k = static_cast<double>(1 + r.below(2000000));
    return (k * 1.5707963267948966 + magnitude(-60, -4)) * sign();
  }
};

// The smallest double d > 0 at which the table index f(d) leaves 0.
template <typename F>
double first_above_index_zero(F f) {
  std::uint64_t lo = 0, hi = std::bit_cast<std::uint64_t>(1.0);  // f(lo) == 0, f(hi) != 0
  while (hi - lo > 1) {
    const std::uint64_t mid = lo + (hi - lo) / 2;
    (f(std::bit_cast<double>(mid)) == 0 ? lo : hi) = mid;
  }
  return std::bit_cast<double>(hi);
}

const double kSinIndexEdge = first_above_index_zero([](double x) { return static_cast<int>(x * 8.0 + 0.5); });
const double kAtanIndexEdge = first_above_index_zero(
    [](double x) { return static_cast<int>(((-1.7168146928204135 * x * x + 8.0) * x) + 0.5); });

const double kSpecial[] = {0.0, -0.0, 5e-324, -5e-324, 2.2250738585072014e-308, -2.2250738585072009e-308,
                           1e-300, 1e-160, 1.0, -1.0, 1.5707963267948966, -1.5707963267948966, 3294198.0,
                           std::nextafter(3294198.0, kInf), 1e10, -1e300, 1.7976931348623157e308, kInf, -kInf,
                           kNaN, -kNaN};

TEST(FastSinCos, IndexZeroShortcutGivesTheTabledBits) {
  using namespace fastmath_detail;
  ASSERT_EQ(kSinIndexEdge, std::nextafter(0.0625, 0.0));  // 8 x + 0.5 rounds up to 1 there
  const std::uint64_t n = random_cases();
  Arguments g(4701);
  std::uint64_t checked = 0;
  auto check = [&](double x) {
    ++checked;
    const double s = fast_sin(x), sr = sin_with<sin_q_tabled>(x);
    const double c = fast_cos(x), cr = cos_with<sin_q_tabled>(x);
    if (bits(s) == bits(sr) && bits(c) == bits(cr)) return true;
    ADD_FAILURE() << std::hexfloat << x << ": sin " << s << " / " << sr << ", cos " << c << " / " << cr;
    return false;
  };
  for (std::uint64_t i = 0; i < n; ++i) {
    if (!check(g.half_step()) || !check(g.magnitude(-1074, 3)) || !check(g.near(kSinIndexEdge, 1 << 20) * g.sign()) ||
        !check(g.near(1.5707963267948966 - kSinIndexEdge, 1 << 20)) || !check(g.near_quadrant_edge()))
      return;
  }
  for (double x : kSpecial)
    if (!check(x)) return;

  // sin_q itself over its whole index-0 range (-1/16, 1/16) with the
  // corrections that cos_q and the reduction hand it, and some no caller
  // does (large, infinite, NaN).
  const double corrections[] = {0.0, -0.0, 6.123233995736766E-17, -3e-17, 5e-324, 1e-300, 0.5, -2.0, kInf, -kInf, kNaN};
  auto check_q = [&](double xa, double xb) {
    ++checked;
    const double f = sin_q(xa, xb), t = sin_q_tabled(xa, xb);
    if (bits(f) == bits(t)) return true;
    ADD_FAILURE() << std::hexfloat << "sin_q(" << xa << ", " << xb << "): " << f << " / " << t;
    return false;
  };
  for (std::uint64_t i = 0; i < n; ++i) {
    const double xa = i % 2 ? g.magnitude(-1074, -5) : g.near(kSinIndexEdge, 1 << 16) * g.sign();
    const double xb = i % 3 ? g.magnitude(-80, -50) : corrections[i / 3 % std::size(corrections)];
    if (!check_q(xa, xb)) return;
  }
  for (double xa : {0.0, -0.0, 5e-324, 1e-310, std::nextafter(0.0625, 0.0), -std::nextafter(0.0625, 0.0)})
    for (double xb : corrections)
      if (!check_q(xa, xb)) return;
  EXPECT_GE(checked, 6 * n);
}

// asin against the routine written out in full (asin_routine with
// atan_tabled), bit for bit; counts the case in `checked`.
bool asin_matches_routine(double x, std::uint64_t& checked) {
  ++checked;
  const double f = fastmath_detail::asin(x), t = fastmath_detail::asin_routine<fastmath_detail::atan_tabled>(x);
  if (bits(f) == bits(t)) return true;
  ADD_FAILURE() << std::hexfloat << "asin(" << x << "): " << f << " / " << t;
  return false;
}

TEST(FastAsin, IndexZeroShortcutGivesTheTabledBits) {
  using namespace fastmath_detail;
  // atan's index 0 ends near 1/16; asin reaches it at x / sqrt(1 - x^2) = edge.
  ASSERT_GT(kAtanIndexEdge, 0.0624);
  ASSERT_LT(kAtanIndexEdge, 0.0626);
  const double asin_edge = kAtanIndexEdge / std::sqrt(1 + kAtanIndexEdge * kAtanIndexEdge);
  const std::uint64_t n = random_cases();
  Arguments g(4702);
  std::uint64_t checked = 0;
  auto check = [&](double x) { return asin_matches_routine(x, checked); };
  for (std::uint64_t i = 0; i < n; ++i) {
    // The haversine's sqrt(h) of a street step: sqrt of a sum of squared
    // half-angle sines.
    const double s1 = fast_sin(g.half_step()), s2 = fast_sin(g.half_step());
    const double street = std::sqrt(0.5 * fast_pow2(s1) + fast_pow2(s2));
    if (!check(street) || !check(g.magnitude(-1074, 0)) || !check(g.near(asin_edge, 1 << 20) * g.sign()) ||
        !check(g.r.unit() * 2 - 1))
      return;
  }
  for (double x : kSpecial)
    if (!check(x)) return;
  for (double x : {std::nextafter(1.0, 0.0), -std::nextafter(1.0, 0.0), std::nextafter(1.0, 2.0)})
    if (!check(x)) return;

  // atan itself with the corrections asin hands it and the ones the
  // shortcut refuses (|xb| >= 1, infinite, NaN).
  const double corrections[] = {0.0, -0.0, 1e-17, -1e-17, 5e-324, std::nextafter(1.0, 0.0), -std::nextafter(1.0, 0.0),
                                1.0, -1.0, 3.0, kInf, -kInf, kNaN};
  auto check_atan = [&](double xa, double xb) {
    ++checked;
    const double f = fastmath_detail::atan(xa, xb), t = atan_tabled(xa, xb);
    if (bits(f) == bits(t)) return true;
    ADD_FAILURE() << std::hexfloat << "atan(" << xa << ", " << xb << "): " << f << " / " << t;
    return false;
  };
  for (std::uint64_t i = 0; i < n; ++i) {
    const double xa = i % 2 ? g.magnitude(-1074, 1) : g.near(kAtanIndexEdge, 1 << 16) * g.sign();
    const double xb = i % 3 ? xa * g.magnitude(-60, -50) : corrections[i / 3 % std::size(corrections)];
    if (!check_atan(xa, xb)) return;
  }
  for (double xa : {0.0, -0.0, 5e-324, -1e-310, 0.5, 2.0, 1e17, kInf, -kInf})
    for (double xb : corrections)
      if (!check_atan(xa, xb)) return;
  EXPECT_GE(checked, 5 * n);
}

// asin's short path (2^-40 <= x < 2^-8) against the routine written out in
// full, bit for bit: the haversine arguments of the node pairs of real
// streets, magnitudes across the range and beyond it, the range's ends and
// the x whose arcsines round to a power of two, and x whose series sum
// lies next to a rounding midpoint (where the path must leave the answer
// to the routine).
double series_offset(double x) {  // (x + t - fl(x + t)) / ulp, in [-1/2, 1/2]
  const double x2 = x * x;
  const double t = ((0.044642857142857144 * x2 + 0.075) * x2 + 0.16666666666666666) * x2 * x;
  const double r = x + t;
  const int exp = std::ilogb(r);
  return std::ldexp(t - (r - x), 52 - exp);
}

TEST(FastAsin, ShortPathGivesTheRoutinesBits) {
  using namespace fastmath_detail;
  std::uint64_t checked = 0;
  auto check = [&](double x) { return asin_matches_routine(x, checked); };
  // Every consecutive node pair of every street of four shared extracts.
  std::uint64_t street_pairs = 0;
  for (const char* file : {"portland/portland-central-filtered.osm.pbf", "andorra/andorra.osm.pbf",
                           "atlanta/central-atlanta-filtered.osm.pbf", "osm-misc/columbus.osm.pbf"}) {
    const StreetLayer layer = testing::shared_street_layer(file);
    for (uint32_t p = 0; p < layer.from_vertex.size(); ++p) {
      const PairGeometry g = edge_pair_geometry(layer, p);
      for (size_t i = 1; i < g.size(); ++i) {
        const SphericalPoint a = fast_spherical_point(g[i - 1].lat * 1e-7, g[i - 1].lon * 1e-7);
        const SphericalPoint b = fast_spherical_point(g[i].lat * 1e-7, g[i].lon * 1e-7);
        const double h = (b.cos_phi * a.cos_phi) * fast_pow2(fast_sin((b.lambda - a.lambda) * 0.5)) +
                         fast_pow2(fast_sin((b.phi - a.phi) * 0.5));
        ++street_pairs;
        if (!check(std::sqrt(h))) return;
      }
    }
  }
  EXPECT_GT(street_pairs, 150000u);

  const std::uint64_t n = random_cases();
  Arguments g(4703);
  std::uint64_t near_taken = 0, near_refused = 0;
  for (std::uint64_t i = 0; i < n; ++i) {
    if (!check(g.magnitude(-40, -9)) || !check(g.magnitude(-45, -4) * (i % 8 ? 1.0 : -1.0)) ||
        !check(g.near(std::ldexp(1.0, -40 + static_cast<int>(g.r.below(33))), 1 << 12)))
      return;
    // x in [2^-22, 2^-8) moved, by Newton steps in whole ulps, until x + t
    // lies within 2^-8 ulp of a midpoint: each ulp of x moves it by about
    // x^2 / 2 ulp.
    double x = std::ldexp(1.0 + g.r.unit(), -9 - static_cast<int>(g.r.below(14)));
    const double target = (0.5 - g.r.unit() * 0x1p-8) * g.sign();
    for (int step = 0; step < 6; ++step) {
      const double move = std::remainder(target - series_offset(x), 1.0);
      const double ulps = std::nearbyint(move / (x * x * 0.5));
      if (ulps == 0) break;
      x = std::bit_cast<double>(std::bit_cast<std::int64_t>(x) + static_cast<std::int64_t>(ulps));
    }
    const double off = std::fabs(series_offset(x));
    if (off >= 0.5 - 0x1p-8) ++(off > 0.5 - 0x1p-10 ? near_refused : near_taken);
    if (!check(x)) return;
  }
  // A quarter of the built cases are nearer a midpoint than the short path
  // allows (2^-10 ulp), and the rest not much farther.
  EXPECT_GT(near_refused, n / 8);
  EXPECT_GT(near_taken, n / 2);
  // The few x below 2^k whose x + t rounds to 2^k (t about 2^3k / 6, in
  // ulps of 2^(k-53)) and their neighbours.
  for (int k = -40; k <= -8; ++k) {
    const std::int64_t steps = std::llround(std::ldexp(std::ldexp(1.0, 3 * k) / 6, 53 - k));
    for (std::int64_t j = -4; j <= 4; ++j)
      if (!check(std::bit_cast<double>(std::bit_cast<std::int64_t>(std::ldexp(1.0, k)) - steps - j))) return;
  }
  for (double x : {0x1p-40, std::nextafter(0x1p-40, 0.0), 0x1p-8, std::nextafter(0x1p-8, 0.0), 0x1p-9, -0x1p-20,
                   1e-7, 1e-3, 5e-324, kInf, kNaN, -kNaN})
    if (!check(x)) return;
  EXPECT_GE(checked, street_pairs + 4 * n);
}

}  // namespace
}  // namespace velkora
