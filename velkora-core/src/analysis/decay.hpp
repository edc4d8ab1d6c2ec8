// Decay functions and the validated accessibility request.
//
// Accessibility weighs the opportunities an origin reaches by a decay
// function of the travel time t and a cutoff c, both signed 32-bit seconds.
// Every exponential is the FastMath one (fast_exp with a zero extra term), so
// weights are bit-identical to commons-math3's. Beyond a cutoff's horizon a
// weight counts as nothing: the accumulation (analysis/accumulate.hpp)
// skips every time at or above it without evaluating the decay.
//
// validate_accessibility checks a request (percentiles, cutoffs, opportunity
// columns, the decay parameter) in a fixed order and builds, once per
// request, everything the per-destination accumulation reads: the sorted
// percentiles and cutoffs, the cutoffs in seconds, their horizons, the
// linear table, the cleaned columns and the flags of destinations with any
// positive opportunity. The worker threads of a request share it read-only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace velkora {

// The kind codes; the R argument decay_function names them "step",
// "exponential", "fixed_exponential", "linear" and "logistic".
enum class DecayKind : uint32_t {
  Step = 0,
  Exponential = 1,
  FixedExponential = 2,
  Linear = 3,
  Logistic = 4,
};

// The kind of one of the five names (exact text), else nothing.
std::optional<DecayKind> decay_kind_from_name(std::string_view name) noexcept;

// The decay parameter as a request states it: `int_value` is the linear
// width in minutes, `real_value` the fixed_exponential constant k or the
// logistic standard deviation in minutes; both are kept whatever the kind.
struct DecayRequest {
  DecayKind kind = DecayKind::Step;
  int32_t int_value = 0;
  double real_value = 0;
};

// The request of the R argument decay_value: real_value is the value,
// int_value the value truncated toward zero and saturated to 32 bits (NaN 0),
// so a linear width of 59.9 minutes is 59.
DecayRequest decay_request(DecayKind kind, double decay_value) noexcept;

struct DecayFunction {
  DecayKind kind = DecayKind::Step;
  int32_t int_value = 0;
  double real_value = 0;
  double logistic_sd_seconds = 0;   // logistic: real_value * 60
  std::vector<double> linear_table;  // linear: entry i = 1 - (i + 0.5) / linear_width
  int32_t linear_width = 0;          // linear: int_value * 60 seconds
  int32_t linear_half = 0;           // linear: linear_width / 2
};

// The weight of an opportunity reached in t seconds under a cutoff of c
// seconds:
//   step               1 when t < c, else 0
//   exponential        1 for t <= 0, 0 for t > 7199, else exp(t * (-ln 2 / c))
//   fixed_exponential  1 for t <= 0, 0 for t > 7199, else exp(t * -k)
//   linear             1 below the window linear_half - c + t < 0, 0 from
//                      linear_width on, else the table's entry
//   logistic           (exp(-c * pi / s) + 1) / (exp((t - c) * pi / s) + 1),
//                      s = logistic_sd_seconds * sqrt(3)
// The linear index is worked out in 64 bits, so an unreached time
// (2147483647) weighs 0 there too.
double decay_weight(const DecayFunction& f, int32_t cutoff_s, int32_t t) noexcept;

// Per cutoff (seconds): the travel time from which its weight counts as
// nothing. step: c; linear: c + linear_half; the others: the first time of 0
// .. 14,400 s whose weight is below 0.001 (a NaN weight is not below), found
// by a lower-bound search, 14,400 when none is.
std::vector<int32_t> decay_horizon(const DecayFunction& f, std::span<const int32_t> cutoff_seconds);

// Each cutoff (minutes) times 60.
std::vector<int32_t> cutoffs_to_seconds(std::span<const int32_t> cutoffs);

// Per destination 0 .. destinations - 1: 1 when any column has a value above
// 0 there, else 0. Columns hold at least `destinations` values.
std::vector<uint8_t> positive_opportunities(std::span<const std::vector<double>> columns,
                                            size_t destinations);

// A validated accessibility request.
struct AccessibilityOptions {
  DecayFunction decay;
  std::vector<int32_t> percentiles;     // ascending, duplicates kept
  std::vector<int32_t> cutoffs;         // minutes, ascending, duplicates kept
  std::vector<int32_t> cutoff_seconds;  // cutoffs x 60
  std::vector<int32_t> horizons;        // per cutoff, seconds (decay_horizon)
  std::vector<std::vector<double>> opportunities;  // per column, per destination; NaN as 0
  std::vector<uint8_t> positive;                   // per destination

  // M x P x K: the values of one origin.
  size_t values_per_origin() const noexcept {
    return opportunities.size() * percentiles.size() * cutoffs.size();
  }
};

// Most percentiles and cutoffs of one request, and the largest cutoff.
inline constexpr size_t kMaxAccessibilityPercentiles = 5;
inline constexpr size_t kMaxCutoffs = 12;
inline constexpr int32_t kMaxCutoffMinutes = 120;

// The request's options, or the text of its first failure, in this order:
// the percentile count (1 to 5), each percentile in the given order (1 to
// 99), the cutoff count (1 to 12), each cutoff in ascending order (0 to 120
// minutes), at least one opportunity column, then column by column its
// length (the destination count) and its values (finite; NaN becomes 0),
// and last the decay parameter of the kind (fixed_exponential 0 < k < 1,
// linear 0 to 59 minutes, logistic 0 < sd x 60 < 7200).
Result<AccessibilityOptions, std::string> validate_accessibility(
    const std::vector<int32_t>& percentiles, const std::vector<int32_t>& cutoffs,
    const DecayRequest& decay, std::span<const std::vector<double>> opportunities,
    size_t destinations);

}  // namespace velkora
