// Decay weights and horizons against commons-math3's FastMath (committed
// values of tests/reference/decay/DecayReference.java), and the checks of an
// accessibility request in their order.
#include "analysis/decay.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "numerics/fastmath.hpp"
#include "numerics_reference.hpp"
#include "test_support.hpp"

namespace velkora {
namespace {

// NaN and infinity are treated differently by validation: a NaN in a column is accepted and
// becomes 0, an infinity there is refused. As a decay parameter, NaN is refused for
// fixed_exponential and logistic, and ignored for an exponential.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The options of one decay and these cutoffs over one destination.
AccessibilityOptions options_of(const DecayRequest& decay, std::vector<int32_t> cutoffs) {
  // One destination, one column and one valid percentile leave the cutoffs and the decay as the
  // inputs that can fail validation here.
  const std::vector<std::vector<double>> columns{{1.0}};
  auto r = validate_accessibility({50}, cutoffs, decay, columns, 1);
  // A failed EXPECT does not leave the function, so a refused request still returns default
  // options with empty lists. Callers that index a list must check its size first.
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
  return r.ok() ? std::move(*r) : AccessibilityOptions{};
}

// Sets the two parameter fields independently, unlike decay_request, which derives int_value from
// the real value. This lets a case hold a pair such as -7 and NaN. The kind is a plain number
// because the reference lines carry the code.
DecayRequest request(uint32_t kind, int32_t int_value, double real_value) {
  return DecayRequest{static_cast<DecayKind>(kind), int_value, real_value};
}

TEST(DecayWeight, EqualsFastMathReplayForEveryKindCutoffAndTime) {
  const auto lines = testing::read_reference_lines(testing::reference_file("decay/decay.ref.gz"));
  size_t digests = 0, values = 0;
  // Fields 1 to 3 of a line are the kind code, int_value and real_value. An "H" line goes on with
  // the cutoff in minutes, the horizon and a digest; any other line with the cutoff in seconds, a
  // time and the weight's bits. Digest and bits are in hexadecimal.
  for (const std::string& line : lines) {
    const auto f = testing::fields(line);
    // Both branches read up to f[6], so a shorter line must stop the test before the indexing.
    ASSERT_GE(f.size(), 7u) << line;
    const DecayRequest req = request(static_cast<uint32_t>(std::stoul(f[1])), std::stoi(f[2]),
                                     std::strtod(f[3].c_str(), nullptr));
    if (f[0] == "H") {
      const int32_t minutes = std::stoi(f[4]);
      const AccessibilityOptions o = options_of(req, {minutes});
      // Stops before horizons[0] is read if options_of returned empty options.
      ASSERT_EQ(o.horizons.size(), 1u);
      EXPECT_EQ(o.horizons[0], std::stoi(f[5])) << line;
      // One digest covers the 14,401 weights of times 0 to 14,400 in ascending order, so a single
      // changed bit in a weight is meant to show without storing every value in the reference.
      uint64_t h = testing::kDigestStart;
      for (int32_t t = 0; t <= 14400; ++t)
        h = testing::digest_mix(h, std::bit_cast<uint64_t>(decay_weight(o.decay, minutes * 60, t)));
      EXPECT_EQ(h, std::stoull(f[6], nullptr, 16)) << line;
      ++digests;
    } else {
      // The cutoff of 30 just satisfies validation. The weight is computed for the cutoff in f[4],
      // which decay_weight takes directly in seconds.
      const AccessibilityOptions o = options_of(req, {30});
      const double w = decay_weight(o.decay, std::stoi(f[4]), std::stoi(f[5]));
      // Comparing bit patterns is stricter than comparing doubles: it tells -0.0 from 0.0, and two
      // NaNs with the same bits count as equal.
      EXPECT_EQ(std::bit_cast<uint64_t>(w), std::stoull(f[6], nullptr, 16)) << line;
      ++values;
    }
  }
  // Nine decays (step, exponential, fixed_exponential k 0.5, linear widths 0,
  // 10 and 59, logistic sd 1, 10 and 119.99), 121 cutoffs, 14 sample times.
  EXPECT_EQ(digests, 9u * 121u);
  // 1,089 digests and 126 single values are expected. Without these counts a truncated or empty
  // reference file would pass, as the loop would have less to compare.
  EXPECT_EQ(values, 9u * 14u);
}

TEST(DecayWeight, CutoffEdgesOfEachKind) {
  const AccessibilityOptions exp30 = options_of(request(1, 0, 0), {30});
  const DecayFunction& e = exp30.decay;
  // At t = c the exponent is 1800 * (-ln 2 / 1800) = -ln 2, so the weight is about one half. The
  // comparison is exact, not within a tolerance.
  EXPECT_EQ(decay_weight(e, 1800, 1800), fast_exp(-0.6931471805599453, 0.0));
  // 7199 is the last time that still weighs something: about 2^-4 = 0.06 for this cutoff. One
  // second later the weight drops straight to 0.
  EXPECT_GT(decay_weight(e, 1800, 7199), 0.0);
  EXPECT_EQ(decay_weight(e, 1800, 7200), 0.0);
  EXPECT_EQ(decay_weight(e, 1800, 0), 1.0);
  EXPECT_EQ(decay_weight(e, 1800, -60), 1.0);
  // A cutoff of 0 minutes: only t = 0 weighs anything.
  const AccessibilityOptions exp0 = options_of(request(1, 0, 0), {0});
  // With c = 0 the rate -ln 2 / c is minus infinity. The t <= 0 case has to answer first, since 0
  // times infinity would give NaN; at t = 1 the exponential of minus infinity is 0.
  EXPECT_EQ(decay_weight(exp0.decay, 0, 0), 1.0);
  EXPECT_EQ(decay_weight(exp0.decay, 0, 1), 0.0);
  EXPECT_EQ(exp0.horizons, std::vector<int32_t>{1});

  const AccessibilityOptions step0 = options_of(request(0, 0, 0), {0, 30});
  // The step compares strictly, t < c, so a cutoff of 0 admits nothing, not even t = 0, and its
  // horizon is 0 where the exponential's is 1.
  EXPECT_EQ(decay_weight(step0.decay, 0, 0), 0.0);
  EXPECT_EQ(decay_weight(step0.decay, 1800, 1799), 1.0);
  EXPECT_EQ(decay_weight(step0.decay, 1800, 1800), 0.0);
  EXPECT_EQ(step0.horizons, (std::vector<int32_t>{0, 1800}));

  const AccessibilityOptions lin = options_of(request(3, 10, 10), {30});
  const DecayFunction& l = lin.decay;
  EXPECT_EQ(l.linear_width, 600);
  EXPECT_EQ(l.linear_half, 300);
  EXPECT_EQ(l.linear_table.size(), 600u);
  // The table index is 300 - 1800 + t. Time 1499 gives -1, below the window, so 1; 1500 gives
  // entry 0; 1800 gives entry 300, just under one half; 2099 gives the last entry, 599; 2100 gives
  // 600, the width, so 0.
  EXPECT_EQ(decay_weight(l, 1800, 1499), 1.0);
  EXPECT_EQ(decay_weight(l, 1800, 1500), 1 - 0.5 / 600);
  EXPECT_EQ(decay_weight(l, 1800, 1800), 1 - 300.5 / 600);
  EXPECT_EQ(decay_weight(l, 1800, 2099), 1 - 599.5 / 600);
  EXPECT_EQ(decay_weight(l, 1800, 2100), 0.0);
  EXPECT_EQ(lin.horizons, std::vector<int32_t>{2100});
  // An unreached time weighs nothing even far below the window's wrap.
  EXPECT_EQ(decay_weight(l, 0, std::numeric_limits<int32_t>::max()), 0.0);
  // Width 0: a step at the cutoff.
  const AccessibilityOptions lin0 = options_of(request(3, 0, 0), {30});
  // With width 0 the index is t - 1800: -1 lies below the window and 0 is already at the width, so
  // the empty table is not read for either time.
  EXPECT_TRUE(lin0.decay.linear_table.empty());
  EXPECT_EQ(decay_weight(lin0.decay, 1800, 1799), 1.0);
  EXPECT_EQ(decay_weight(lin0.decay, 1800, 1800), 0.0);
  EXPECT_EQ(lin0.horizons, std::vector<int32_t>{1800});

  // Logistic: 1 at t = 0, (exp(-c pi / s) + 1) / 2 at the cutoff.
  const AccessibilityOptions logi = options_of(request(4, 10, 10), {30});
  EXPECT_EQ(logi.decay.logistic_sd_seconds, 600.0);
  // At t = 0 the numerator and denominator are the same expression, so the quotient is exactly 1.
  EXPECT_EQ(decay_weight(logi.decay, 1800, 0), 1.0);
  // The factor is sqrt(3), written out as a double.
  const double s = 600.0 * 1.7320508075688772;
  // At the cutoff the denominator is exp(0) + 1 = 2, which gives about 0.502 here rather than 0.5,
  // because the numerator is slightly above 1.
  EXPECT_EQ(decay_weight(logi.decay, 1800, 1800),
            (fast_exp(-1800.0 * 3.141592653589793 / s, 0.0) + 1) / 2);
  // Horizons of the searched kinds: the first time below 0.001, none before.
  for (const DecayRequest& r : {request(1, 0, 0), request(2, 0, 0.5), request(4, 10, 10)}) {
    const AccessibilityOptions o = options_of(r, {0, 30, 120});
    for (size_t k = 0; k < 3; ++k) {
      const int32_t c = o.cutoff_seconds[k], h = o.horizons[k];
      // 14,400 is also the answer when no time weighs below 0.001, so the upper check applies just
      // to smaller horizons. Example: fixed_exponential with k = 0.5 has exp(-6.5) = 0.0015 and
      // exp(-7) = 0.0009, hence horizon 14 for every cutoff.
      if (h < 14400) EXPECT_LT(decay_weight(o.decay, c, h), 0.001) << c;
      // A horizon of 0 has no earlier time to test.
      if (h > 0) EXPECT_GE(decay_weight(o.decay, c, h - 1), 0.001) << c;
    }
  }
}

TEST(DecayRequest, KindNamesAndTheValueOfTheRArgument) {
  EXPECT_EQ(decay_kind_from_name("step"), DecayKind::Step);
  EXPECT_EQ(decay_kind_from_name("exponential"), DecayKind::Exponential);
  EXPECT_EQ(decay_kind_from_name("fixed_exponential"), DecayKind::FixedExponential);
  EXPECT_EQ(decay_kind_from_name("linear"), DecayKind::Linear);
  EXPECT_EQ(decay_kind_from_name("logistic"), DecayKind::Logistic);
  // Names match by exact text, so a capital letter is enough to be unknown.
  EXPECT_EQ(decay_kind_from_name("Linear"), std::nullopt);
  EXPECT_EQ(decay_kind_from_name("gaussian"), std::nullopt);
  EXPECT_EQ(decay_request(DecayKind::Linear, 59.9).int_value, 59);
  // The untruncated value survives beside the truncated one; the linear check reads int_value,
  // which is why 59.9 minutes passes a limit of 59.
  EXPECT_EQ(decay_request(DecayKind::Linear, 59.9).real_value, 59.9);
  // Truncation toward zero turns -0.5 into 0, a valid width, whereas -1 stays negative and is
  // refused.
  EXPECT_EQ(decay_request(DecayKind::Linear, -0.5).int_value, 0);
  EXPECT_EQ(decay_request(DecayKind::Linear, kNaN).int_value, 0);
  EXPECT_EQ(decay_request(DecayKind::Linear, 1e12).int_value, 2147483647);
}

// ---- validation ------------------------------------------------------------------

struct ValidationCase {
  std::vector<int32_t> percentiles;
  std::vector<int32_t> cutoffs;
  DecayRequest decay;
  std::vector<std::vector<double>> columns;
  // Stated apart from the columns so that a case can make a column's length disagree with it.
  size_t destinations;
  const char* error;  // nullptr: accepted
};

TEST(ValidateAccessibility, EveryTextInItsOrder) {
  const DecayRequest step = request(0, 0, 0);
  const std::vector<std::vector<double>> one{{1, 2}};
  // Several rows hold two faults at once. The expected text then shows which check runs first: {0}
  // with no cutoffs and no columns must report the percentile.
  const ValidationCase cases[] = {
      {{}, {30}, step, one, 2, "between 1 and 5 percentiles are allowed, got 0"},
      {{10, 20, 30, 40, 50, 60}, {30}, step, one, 2,
       "between 1 and 5 percentiles are allowed, got 6"},
      // The count before the values, the values in the order given.
      {{0, 100, 0, 0, 0, 0}, {30}, step, one, 2, "between 1 and 5 percentiles are allowed, got 6"},
      {{50, 100}, {30}, step, one, 2, "percentiles must be in 1..=99, got 100"},
      {{50, 100, 0}, {30}, step, one, 2, "percentiles must be in 1..=99, got 100"},
      // Percentiles before cutoffs.
      {{0}, {}, step, {}, 2, "percentiles must be in 1..=99, got 0"},
      {{50}, {}, step, one, 2, "between 1 and 12 cutoffs are allowed, got 0"},
      {{50}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}, step, one, 2,
       "between 1 and 12 cutoffs are allowed, got 13"},
      // Cutoffs in ascending order: the negative one first.
      {{50}, {130, -5}, step, one, 2, "cutoffs must be 0 to 120 minutes, got -5"},
      {{50}, {121, 60}, step, one, 2, "cutoffs must be 0 to 120 minutes, got 121"},
      {{50}, {30}, step, {}, 2, "at least one opportunity column is required"},
      {{50}, {30}, step, {{1, 2}, {1}}, 2, "opportunity column 1 has 1 values for 2 destinations"},
      // The length before the values, column by column.
      {{50}, {30}, step, {{1, kInf}, {1}}, 2, "opportunity column 0 has a non-finite value (inf)"},
      {{50}, {30}, step, {{1, kNaN}, {-kInf, kInf}}, 2,
       "opportunity column 1 has a non-finite value (-inf)"},
      {{50}, {30}, step, {{1, 2}, {1, 2, 3}}, 2, "opportunity column 1 has 3 values for 2 destinations"},
      // The decay parameter last.
      {{50}, {30}, request(2, 0, 0), {{1, kInf}}, 2, "opportunity column 0 has a non-finite value (inf)"},
      {{50}, {30}, request(2, 0, 0), one, 2,
       "the fixed_exponential decay constant must be between 0 and 1 (exclusive), got 0"},
      {{50}, {30}, request(2, 0, 1), one, 2,
       "the fixed_exponential decay constant must be between 0 and 1 (exclusive), got 1"},
      {{50}, {30}, request(2, 0, kNaN), one, 2,
       "the fixed_exponential decay constant must be between 0 and 1 (exclusive), got NaN"},
      {{50}, {30}, request(2, 0, 0.5), one, 2, nullptr},
      {{50}, {30}, decay_request(DecayKind::Linear, 59.9), one, 2, nullptr},
      {{50}, {30}, decay_request(DecayKind::Linear, 60), one, 2,
       "the linear decay width must be 0 to 59 minutes, got 60"},
      {{50}, {30}, decay_request(DecayKind::Linear, -1), one, 2,
       "the linear decay width must be 0 to 59 minutes, got -1"},
      {{50}, {30}, decay_request(DecayKind::Linear, 0), one, 2, nullptr},
      {{50}, {30}, request(4, 0, 0), one, 2,
       "the logistic standard deviation must be positive and under 120 minutes, got 0"},
      {{50}, {30}, request(4, 0, 120), one, 2,
       "the logistic standard deviation must be positive and under 120 minutes, got 120"},
      {{50}, {30}, request(4, 0, -1.5), one, 2,
       "the logistic standard deviation must be positive and under 120 minutes, got -1.5"},
      {{50}, {30}, request(4, 0, kNaN), one, 2,
       "the logistic standard deviation must be positive and under 120 minutes, got NaN"},
      {{50}, {30}, request(4, 0, 119.99), one, 2, nullptr},
      // Steps and exponentials take no parameter, whatever it holds.
      {{50}, {30}, request(1, -7, kNaN), one, 2, nullptr},
      {{1, 99, 50, 50, 2}, {0, 120, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, step, one, 2, nullptr},
  };
  for (const auto& c : cases) {
    auto r = validate_accessibility(c.percentiles, c.cutoffs, c.decay, c.columns, c.destinations);
    if (c.error) {
      // Ends the test on an unexpected success, because error() is read from the result next.
      ASSERT_FALSE(r.ok()) << c.error;
      EXPECT_EQ(r.error(), c.error);
    } else {
      // The streamed text is evaluated just when the expectation fails, so error() is not called
      // on an accepted request.
      EXPECT_TRUE(r.ok()) << r.error();
    }
  }
}

TEST(ValidateAccessibility, SortedListsSecondsHorizonsAndCleanedColumns) {
  const std::vector<std::vector<double>> columns{{1, kNaN, 0, -2, 0}, {0, 0, kNaN, 3, -1e-300}};
  auto r = validate_accessibility({75, 25, 25}, {60, 0, 30, 30}, request(3, 10, 10.7), columns, 5);
  ASSERT_TRUE(r.ok()) << r.error();
  const AccessibilityOptions& o = *r;
  EXPECT_EQ(o.percentiles, (std::vector<int32_t>{25, 25, 75}));
  EXPECT_EQ(o.cutoffs, (std::vector<int32_t>{0, 30, 30, 60}));
  EXPECT_EQ(o.cutoff_seconds, (std::vector<int32_t>{0, 1800, 1800, 3600}));
  // The half window of 300 s is added to each cutoff: 0 + 300, 1800 + 300 twice, and 3600 + 300.
  EXPECT_EQ(o.horizons, (std::vector<int32_t>{300, 2100, 2100, 3900}));
  // NaN entries become 0 while negative values stay as given. NaN is unequal to itself, so this
  // comparison would fail if one were left.
  EXPECT_EQ(o.opportunities, (std::vector<std::vector<double>>{{1, 0, 0, -2, 0}, {0, 0, 0, 3, -1e-300}}));
  // A destination is flagged if one column is above 0 there, not by the sum: destination 3 counts
  // for its 3 despite the -2, and destination 4 does not, as -1e-300 is below 0.
  EXPECT_EQ(o.positive, (std::vector<uint8_t>{1, 0, 0, 1, 0}));
  EXPECT_EQ(o.values_per_origin(), 2u * 3u * 4u);
  EXPECT_EQ(o.decay.int_value, 10);
  EXPECT_EQ(o.decay.real_value, 10.7);
  // Left at 0 because the kind is linear; the real value of 10.7 is kept but not turned into a
  // logistic deviation.
  EXPECT_EQ(o.decay.logistic_sd_seconds, 0.0);
}

}  // namespace
}  // namespace velkora
