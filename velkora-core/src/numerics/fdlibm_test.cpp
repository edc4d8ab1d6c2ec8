/*
 * Compares the library's results with Java StrictMath values read from a gzipped text file. For
 * random inputs the file holds only a seed and one digest per block: the generators rebuild the
 * inputs, eval computes the outputs, and fnv hashes them for comparison. Boundary inputs are
 * stored with their outputs and compared singly. Both tests share one parsed copy of the file. The
 * generators must take their draws in the order used for the reference, or the digests no longer
 * match. The remaining tests pin named values and the argument reduction.
 */
#include "numerics/fdlibm.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <zlib.h>

#include "split_mix.hpp"
#include "test_support.hpp"

namespace velkora {
namespace {

// ---- the random input sets of tests/reference/fdlibm/StrictMathReference.java

// SplitMix64, exactly as the Java harness has it.
struct Rng : testing::SplitMix64 {
  using SplitMix64::SplitMix64;
  // Keeps the sign and the 52 mantissa bits of one draw and replaces the exponent field. lo and hi
  // are biased and inclusive: 1023, 1023 gives values of magnitude 1 up to, not including, 2.
  // Field 0 yields zeros and subnormals, 2047 infinities and NaN. The mantissa is drawn before the
  // exponent, and that order is part of the sequence.
  double with_exponent(int lo, int hi) {
    const uint64_t r = next();
    const uint64_t e = static_cast<uint64_t>(lo) + below(static_cast<uint64_t>(hi - lo + 1));
    return std::bit_cast<double>((r & 0x800FFFFFFFFFFFFFull) | (e << 52));
  }
};

uint64_t bits(double x) { return std::bit_cast<uint64_t>(x); }
double from_bits(uint64_t b) { return std::bit_cast<double>(b); }
// Steps through neighbouring doubles by adding to the bit pattern, upwards in magnitude for
// positive k. A negative k works through unsigned wrap-around: add_ulps(1.0, -1) is the largest
// double below 1.
double add_ulps(double x, int64_t k) { return from_bits(bits(x) + static_cast<uint64_t>(k)); }
uint32_t high_word_abs(double x) { return static_cast<uint32_t>(bits(x) >> 32) & 0x7FFFFFFFu; }

constexpr double kPio2 = 1.5707963267948966;
constexpr uint32_t kTrigLimitHw = 0x413921FB;

// Draws until the value lies in the range that the reduction accepts. Rejected values have already
// advanced the generator, so changing the limit or the loop shifts the inputs that follow. Cases 2
// and 3 land close to multiples of pi/2, where the subtraction cancels most bits; case 3 stays
// with n up to 64, on both sides of the n < 32 shortcut.
double trig_input(Rng& g) {
  for (;;) {
    double x;
    switch (g.below(4)) {
      case 0:
        x = g.with_exponent(1023 - 60, 1023 + 20);
        break;
      case 1:
        x = g.with_exponent(1023 - 2, 1023 + 4);
        break;
      case 2: {
        const uint64_t n = 1 + g.below(1048575);
        const int64_t d = static_cast<int64_t>(g.below(uint64_t{1} << 21)) - (int64_t{1} << 20);
        x = add_ulps(static_cast<double>(n) * kPio2, d);
        if (g.next() & 1) x = -x;
        break;
      }
      default: {
        const uint64_t n = 1 + g.below(64);
        const int64_t d = static_cast<int64_t>(g.below(4096)) - 2048;
        x = add_ulps(static_cast<double>(n) * kPio2, d);
        if (g.next() & 1) x = -x;
        break;
      }
    }
    if (high_word_abs(x) <= kTrigLimitHw) return x;
  }
}

// Raw bit patterns cover NaN and infinities, the second case spans the cut-offs at 2^-29 and 2^66,
// and the last, from 1/8 to below 16, crosses the interval bounds between 0.4375 and 2.4375.
double atan_input(Rng& g) {
  switch (g.below(3)) {
    case 0:
      return from_bits(g.next());
    case 1:
      return g.with_exponent(1023 - 35, 1023 + 70);
    default:
      return g.with_exponent(1020, 1026);
  }
}

const double kSpecials[] = {0.0,
                            -0.0,
                            std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity(),
                            std::numeric_limits<double>::quiet_NaN(),
                            1.0,
                            -1.0,
                            std::numeric_limits<double>::denorm_min(),
                            -std::numeric_limits<double>::denorm_min(),
                            std::numeric_limits<double>::max(),
                            -std::numeric_limits<double>::max(),
                            std::numeric_limits<double>::min(),
                            2.0,
                            -0.5};

std::pair<double, double> atan2_input(Rng& g) {
  switch (g.below(4)) {
    case 0: {
      const double a = from_bits(g.next());
      const double b = from_bits(g.next());
      return {a, b};
    }
    case 1: {
      const double a = g.with_exponent(1023 - 40, 1023 + 40);
      const double b = g.with_exponent(1023 - 40, 1023 + 40);
      return {a, b};
    }
    case 2: {
      const double s = kSpecials[g.below(std::size(kSpecials))];
      const double o = g.with_exponent(1023 - 40, 1023 + 40);
      if (g.next() & 1) return {s, o};
      return {o, s};
    }
    default: {
      // The exponents differ by 56 to 64 in either direction, which straddles the |k| > 60
      // shortcuts of fdlibm_atan2.
      const int ex = 1023 - 200 + static_cast<int>(g.below(400));
      int ey = ex + ((g.next() & 1) ? 60 : -60);
      ey += static_cast<int>(g.below(9)) - 4;
      const double a = g.with_exponent(ey, ey);
      const double b = g.with_exponent(ex, ex);
      return {a, b};
    }
  }
}

double log_input(Rng& g) {
  switch (g.below(4)) {
    case 0:
      return from_bits(g.next());
    case 1:
      return std::fabs(g.with_exponent(0, 2047));
    // Up to 2^40 steps from 1.0, or about 2^-12 above it, so the short series for |f| < 2^-20 and
    // the general path beside it are both reached.
    case 2: {
      const int64_t d = static_cast<int64_t>(g.below(uint64_t{1} << 41)) - (int64_t{1} << 40);
      return add_ulps(1.0, d);
    }
    default:
      return std::fabs(g.with_exponent(1020, 1026));
  }
}

// 64-bit FNV-1a of the function name. The random test requires the file to have the same seed, so
// renaming a function here breaks the match.
uint64_t seed_of(const std::string& fn) {
  uint64_t h = 0xCBF29CE484222325ull;
  for (char c : fn) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001B3ull;
  }
  return h;
}

// Feeds the eight bytes of b into a running FNV-1a hash, lowest byte first. Shifting instead of
// reading memory makes the digest independent of the machine's byte order.
uint64_t fnv(uint64_t h, uint64_t b) {
  for (int i = 0; i < 8; ++i) {
    h ^= (b >> (8 * i)) & 0xFF;
    h *= 0x100000001B3ull;
  }
  return h;
}

// The sign and payload of a NaN are not compared, so every NaN hashes as one pattern. Signed zeros
// stay distinct.
uint64_t canonical(double v) { return std::isnan(v) ? 0x7FF8000000000000ull : bits(v); }

// Our value of fn, and the next random input of fn.
double eval(const std::string& fn, double a, double b) {
  if (fn == "sin") return fdlibm_sin(a);
  if (fn == "cos") return fdlibm_cos(a);
  if (fn == "tan") return fdlibm_tan(a);
  if (fn == "atan") return fdlibm_atan(a);
  if (fn == "atan2") return fdlibm_atan2(a, b);
  if (fn == "log") return fdlibm_log(a);
  ADD_FAILURE() << "unknown function " << fn;
  return 0;
}

std::pair<double, double> next_input(const std::string& fn, Rng& g) {
  if (fn == "sin" || fn == "cos" || fn == "tan") return {trig_input(g), 0.0};
  if (fn == "atan") return {atan_input(g), 0.0};
  if (fn == "atan2") return atan2_input(g);
  return {log_input(g), 0.0};
}

std::string hex(uint64_t v) {
  char buf[20];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
  return buf;
}

// Parsed reference data, keyed by function name. In Random, digests[i] covers the i-th run of
// block inputs out of count; in Edge, nan replaces the bit comparison, and out is then 0.
struct Reference {
  struct Random {
    uint64_t seed = 0;
    uint64_t count = 0;
    uint64_t block = 0;
    std::vector<uint64_t> digests;
  };
  struct Edge {
    double a, b;
    bool nan;
    uint64_t out;
  };
  std::map<std::string, Random> random;
  std::map<std::string, std::vector<Edge>> edges;
};

// The committed reference files live in velkora-core/tests/reference/.
std::string reference_path(const std::string& rel) {
  // Replaces the last component of the fixtures path, so that a/b becomes a/reference/.
  const std::string f = VELKORA_FIXTURES;
  return f.substr(0, f.rfind('/')) + "/reference/" + rel;
}

const Reference& reference() {
  // Parsed on first use and kept for the whole run. If the file cannot be opened the maps stay
  // empty, and the lookups in the tests fail as well.
  static const Reference ref = [] {
    Reference r;
    const std::string path = reference_path("fdlibm/strictmath.txt.gz");
    gzFile in = gzopen(path.c_str(), "rb");
    if (!in) {
      ADD_FAILURE() << "cannot open " << path;
      return r;
    }
    char buf[256];
    while (gzgets(in, buf, sizeof buf)) {
      std::string line(buf);
      while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
      if (line.empty() || line[0] == '#') continue;
      std::istringstream ls(line);
      std::string kind, fn;
      ls >> kind >> fn;
      if (kind == "random") {
        std::string seed;
        auto& rr = r.random[fn];
        ls >> seed >> rr.count >> rr.block;
        rr.seed = std::stoull(seed, nullptr, 16);
      } else if (kind == "digest") {
        size_t index;
        std::string d;
        ls >> index >> d;
        auto& v = r.random[fn].digests;
        // Each digest line has its own index, so the lines may come in any order.
        if (v.size() <= index) v.resize(index + 1);
        v[index] = std::stoull(d, nullptr, 16);
      } else if (kind == "edge") {
        std::string a, b, out;
        ls >> a;
        if (fn == "atan2") ls >> b;
        ls >> out;
        // The text nan is tested before std::stoull runs, which would throw on it.
        Reference::Edge e{from_bits(std::stoull(a, nullptr, 16)),
                          b.empty() ? 0.0 : from_bits(std::stoull(b, nullptr, 16)), out == "nan",
                          out == "nan" ? 0 : std::stoull(out, nullptr, 16)};
        r.edges[fn].push_back(e);
      }
    }
    gzclose(in);
    return r;
  }();
  return ref;
}

class StrictMathAgreement : public ::testing::TestWithParam<std::string> {};

// A million random inputs per function, chosen to reach every branch (tiny
// arguments, the reduction's second and third rounds near multiples of pi/2,
// subnormals, huge exponent differences in atan2), must give Java's bits.
TEST_P(StrictMathAgreement, RandomInputsMatchBitForBit) {
  const std::string fn = GetParam();
  const auto it = reference().random.find(fn);
  ASSERT_NE(it, reference().random.end()) << "no reference for " << fn;
  const auto& rr = it->second;
  ASSERT_EQ(rr.seed, seed_of(fn));
  ASSERT_GE(rr.count, 100000u);
  Rng g{rr.seed};
  uint64_t h = 0xCBF29CE484222325ull;
  size_t block = 0, failed_blocks = 0;
  for (uint64_t i = 0; i < rr.count; ++i) {
    const auto [a, b] = next_input(fn, g);
    h = fnv(h, canonical(eval(fn, a, b)));
    // Closes a block when it is full or when the inputs end, so the last one may be shorter: count
    // 10 with block 4 closes after inputs 4, 8 and 10. block must not be zero.
    if ((i + 1) % rr.block == 0 || i + 1 == rr.count) {
      ASSERT_LT(block, rr.digests.size());
      // failed_blocks counts each mismatch, but only the first five are printed.
      if (h != rr.digests[block] && ++failed_blocks <= 5)
        ADD_FAILURE() << fn << ": outputs of block " << block << " differ from StrictMath; list them with "
                      << "'java StrictMathReference.java dump " << fn << " " << block << "'";
      ++block;
      // Restarting the hash keeps one wrong output from spoiling the digests of later blocks.
      h = 0xCBF29CE484222325ull;
    }
  }
  EXPECT_EQ(block, rr.digests.size());
  EXPECT_EQ(failed_blocks, 0u);
}

// The hand-picked boundary inputs are compared one by one.
TEST_P(StrictMathAgreement, BoundaryInputsMatchBitForBit) {
  const std::string fn = GetParam();
  const auto it = reference().edges.find(fn);
  ASSERT_NE(it, reference().edges.end());
  ASSERT_GT(it->second.size(), 10u);
  int shown = 0;
  for (const auto& e : it->second) {
    const double got = eval(fn, e.a, e.b);
    // Comparing bits tells -0.0 from 0.0, which == would treat as equal.
    const bool ok = e.nan ? std::isnan(got) : bits(got) == e.out;
    if (!ok && ++shown <= 10)
      ADD_FAILURE() << fn << "(" << hex(bits(e.a)) << (fn == "atan2" ? " " + hex(bits(e.b)) : "")
                    << ") = " << hex(bits(got)) << ", StrictMath gives " << (e.nan ? "nan" : hex(e.out));
  }
  EXPECT_EQ(shown, 0);
}

INSTANTIATE_TEST_SUITE_P(Fdlibm, StrictMathAgreement,
                         ::testing::Values("sin", "cos", "tan", "atan", "atan2", "log"));

TEST(Fdlibm, NamedValues) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(bits(fdlibm_cos(0.0)), bits(1.0));
  EXPECT_EQ(bits(fdlibm_sin(-0.0)), bits(-0.0));
  EXPECT_EQ(fdlibm_sin(kPio2), 1.0);
  EXPECT_EQ(fdlibm_atan(inf), 1.5707963267948966);
  EXPECT_EQ(fdlibm_atan(-inf), -1.5707963267948966);
  EXPECT_TRUE(std::isnan(fdlibm_atan(nan)));
  EXPECT_EQ(fdlibm_atan(1.0), 0.7853981633974483);
  EXPECT_EQ(fdlibm_kernel_tan(0.0, 0.0, -1), inf);
  EXPECT_EQ(fdlibm_kernel_tan(-0.0, 0.0, -1), inf);  // 1 / |x|
  EXPECT_EQ(bits(fdlibm_kernel_tan(-0.0, 0.0, 1)), bits(-0.0));
  EXPECT_EQ(fdlibm_log(1.0), 0.0);
  EXPECT_EQ(fdlibm_log(0.0), -inf);
  EXPECT_TRUE(std::isnan(fdlibm_log(-1.0)));
  EXPECT_EQ(fdlibm_atan2(0.0, -1.0), 3.141592653589793);
  EXPECT_EQ(fdlibm_atan2(-0.0, -1.0), -3.141592653589793);
}

// Beyond the medium range the reduction gives nothing and the trigonometric
// functions are NaN (fdlibm itself would reduce these with its large-argument
// algorithm, which this library does not have).
TEST(Fdlibm, ReductionStopsAtTheMediumRange) {
  // The library tests the high word alone, so this is the last double with high word 0x413921FB;
  // beyond is its immediate successor.
  const double limit = from_bits(0x413921FBFFFFFFFFull);  // largest reduced argument
  const double beyond = from_bits(0x413921FC00000000ull);
  EXPECT_TRUE(fdlibm_rem_pio2(limit).has_value());
  EXPECT_TRUE(std::isfinite(fdlibm_sin(limit)));
  for (double x : {beyond, -beyond, 2e6, -2e6, 1e300, std::numeric_limits<double>::infinity(),
                   std::numeric_limits<double>::quiet_NaN()}) {
    EXPECT_FALSE(fdlibm_rem_pio2(x).has_value()) << x;
    EXPECT_TRUE(std::isnan(fdlibm_sin(x))) << x;
    EXPECT_TRUE(std::isnan(fdlibm_cos(x))) << x;
    EXPECT_TRUE(std::isnan(fdlibm_tan(x))) << x;
  }
}

TEST(Fdlibm, ReductionQuadrantsAndSigns) {
  const auto p = fdlibm_rem_pio2(2.0);
  const auto m = fdlibm_rem_pio2(-2.0);
  ASSERT_TRUE(p && m);
  EXPECT_EQ(p->n, 1);
  EXPECT_EQ(m->n, -1);
  // The reduction works on |x| and negates at the end, so head and tail must mirror exactly, not
  // just approximately.
  EXPECT_EQ(bits(m->y0), bits(-p->y0));
  EXPECT_EQ(bits(m->y1), bits(-p->y1));
  EXPECT_NEAR(p->y0 + p->y1, 2.0 - kPio2, 1e-16);

  const auto small = fdlibm_rem_pio2(0.5);
  ASSERT_TRUE(small);
  EXPECT_EQ(small->n, 0);
  EXPECT_EQ(small->y0, 0.5);
  EXPECT_EQ(small->y1, 0.0);

  // A medium argument: the remainder lies in [-pi/4, pi/4] and n is the
  // nearest multiple.
  const auto big = fdlibm_rem_pio2(1e6);
  ASSERT_TRUE(big);
  // 1e6 * 2/pi is about 636619.77, which rounds up, so the remainder is negative, about -0.36.
  EXPECT_EQ(big->n, 636620);
  EXPECT_LE(std::fabs(big->y0), 0.7853981633974483);
}

}  // namespace
}  // namespace velkora
