/*
 * Weighs travel times against cutoffs and prepares the checked options for that.
 * validate_accessibility checks percentiles, cutoffs, opportunity columns and decay parameters in
 * turn, returning the message of the first failure, and fills the DecayFunction with values
 * derived from the request. decay_weight reads those derived fields, and decay_horizon calls
 * decay_weight to find how far each cutoff reaches, so the horizons can be computed only once the
 * function is complete.
 */
#include "analysis/decay.hpp"

#include <algorithm>
#include <cmath>

#include "base/saturating.hpp"
#include "numerics/fastmath.hpp"
#include "numerics/number_text.hpp"
#include "raptor/options.hpp"

namespace velkora {

namespace {

constexpr double kMinusLn2 = -0.6931471805599453;
constexpr double kSqrt3 = 1.7320508075688772;
constexpr double kPi = 3.141592653589793;
// Times of the horizon search: 0 .. kHorizonSearchEnd seconds.
constexpr int32_t kHorizonSearchEnd = 14400;
constexpr double kNegligibleWeight = 0.001;
// Exponential decays weigh nothing beyond two hours.
constexpr int32_t kLastExponentialSecond = 7199;

}  // namespace

// The match is exact and case-sensitive; any other text gives nullopt.
std::optional<DecayKind> decay_kind_from_name(std::string_view name) noexcept {
  if (name == "step") return DecayKind::Step;
  if (name == "exponential") return DecayKind::Exponential;
  if (name == "fixed_exponential") return DecayKind::FixedExponential;
  if (name == "linear") return DecayKind::Linear;
  if (name == "logistic") return DecayKind::Logistic;
  return std::nullopt;
}

// The value is carried in two forms because the kinds read different ones: linear takes the
// integer, fixed_exponential and logistic the real number.
DecayRequest decay_request(DecayKind kind, double decay_value) noexcept {
  return DecayRequest{kind, saturating_i32(decay_value), decay_value};
}

double decay_weight(const DecayFunction& f, int32_t c, int32_t t) noexcept {
  switch (f.kind) {
    case DecayKind::Step:
      return t < c ? 1.0 : 0.0;
    case DecayKind::Exponential: {
      // Besides fixing the weight at 1, this early return keeps a cutoff of 0 from forming 0 times
      // -infinity, which is NaN.
      if (t <= 0) return 1.0;
      if (t > kLastExponentialSecond) return 0.0;
      // This rate halves the weight every c seconds: with c = 1800 the exponent is -ln 2 at t =
      // 1800 and twice that at t = 3600, for about 0.5 and 0.25.
      const double q = kMinusLn2 / static_cast<double>(c);
      return fast_exp(static_cast<double>(t) * q, 0.0);
    }
    case DecayKind::FixedExponential:
      // The constant is a rate per second and c plays no part, so every cutoff gets the same
      // weights.
      if (t <= 0) return 1.0;
      if (t > kLastExponentialSecond) return 0.0;
      return fast_exp(static_cast<double>(t) * -f.real_value, 0.0);
    case DecayKind::Linear: {
      // Position on a ramp centred on c, in 64 bits so that a very large t cannot overflow. With a
      // width of 600 and c = 1800, t = 1499 gives -1 (weight 1), t = 1500 the first table entry
      // and t = 2100 index 600 (weight 0). A width of 0 acts as a step at c.
      const int64_t i = int64_t{f.linear_half} - c + t;
      if (i < 0) return 1.0;
      if (i >= f.linear_width) return 0.0;
      return f.linear_table[static_cast<size_t>(i)];
    }
    case DecayKind::Logistic: {
      // The standard deviation times sqrt(3) / pi is the scale of a logistic curve. Dividing by
      // its value at t = 0 makes the weight start at 1, so at t = c it is slightly above one half.
      const double s = f.logistic_sd_seconds * kSqrt3;
      const double at_zero = fast_exp(-static_cast<double>(c) * kPi / s, 0.0) + 1.0;
      const double at_t =
          fast_exp((static_cast<double>(t) - static_cast<double>(c)) * kPi / s, 0.0) + 1.0;
      return at_zero / at_t;
    }
  }
  return 0.0;
}

std::vector<int32_t> decay_horizon(const DecayFunction& f, std::span<const int32_t> cutoff_seconds) {
  std::vector<int32_t> out;
  out.reserve(cutoff_seconds.size());
  for (int32_t c : cutoff_seconds) {
    if (f.kind == DecayKind::Step) {
      out.push_back(c);
    } else if (f.kind == DecayKind::Linear) {
      // The ramp ends exactly here: the width is a multiple of 60, so twice the half is the full
      // width and the index leaves the table.
      out.push_back(c + f.linear_half);
    } else {
      // Bisects for the first second whose weight is below kNegligibleWeight, which relies on
      // weights never rising with t. An exponential with c = 3600 still weighs about 0.25 at 7199,
      // so its horizon is 7200. When no earlier second qualifies, the result is kHorizonSearchEnd
      // itself.
      int32_t lo = 0, hi = kHorizonSearchEnd;
      while (lo < hi) {
        const int32_t mid = (lo + hi) / 2;
        if (decay_weight(f, c, mid) < kNegligibleWeight)
          hi = mid;
        else
          lo = mid + 1;
      }
      out.push_back(lo);
    }
  }
  return out;
}

std::vector<int32_t> cutoffs_to_seconds(std::span<const int32_t> cutoffs) {
  std::vector<int32_t> out;
  out.reserve(cutoffs.size());
  // Order and duplicates are kept, so one index means the same cutoff in cutoffs, cutoff_seconds
  // and horizons.
  for (int32_t c : cutoffs) out.push_back(c * 60);
  return out;
}

std::vector<uint8_t> positive_opportunities(std::span<const std::vector<double>> columns,
                                            size_t destinations) {
  // A destination is marked when at least one column is above 0 there; zero, negative and NaN
  // values do not mark it. Each column must hold at least `destinations` values.
  std::vector<uint8_t> out(destinations, 0);
  for (const auto& column : columns)
    for (size_t d = 0; d < destinations; ++d)
      if (column[d] > 0) out[d] = 1;
  return out;
}

Result<AccessibilityOptions, std::string> validate_accessibility(
    const std::vector<int32_t>& percentiles, const std::vector<int32_t>& cutoffs,
    const DecayRequest& decay, std::span<const std::vector<double>> opportunities,
    size_t destinations) {
  if (auto e = check_percentiles(percentiles)) return err(std::move(*e));
  AccessibilityOptions o;
  o.percentiles = percentiles;
  std::sort(o.percentiles.begin(), o.percentiles.end());
  o.cutoffs = cutoffs;
  std::sort(o.cutoffs.begin(), o.cutoffs.end());
  if (o.cutoffs.empty() || o.cutoffs.size() > kMaxCutoffs)
    return err("between 1 and " + std::to_string(kMaxCutoffs) + " cutoffs are allowed, got " +
               std::to_string(o.cutoffs.size()));
  // The list is already sorted, so the message names the smallest value out of range, not the
  // first one the caller gave.
  for (int32_t c : o.cutoffs)
    if (c < 0 || c > kMaxCutoffMinutes)
      return err("cutoffs must be 0 to " + std::to_string(kMaxCutoffMinutes) + " minutes, got " +
                 std::to_string(c));
  if (opportunities.empty()) return err(std::string("at least one opportunity column is required"));
  o.opportunities.reserve(opportunities.size());
  for (size_t i = 0; i < opportunities.size(); ++i) {
    const std::vector<double>& column = opportunities[i];
    if (column.size() != destinations)
      return err("opportunity column " + std::to_string(i) + " has " +
                 std::to_string(column.size()) + " values for " + std::to_string(destinations) +
                 " destinations");
    // Only infinities are refused; NaN passes and counts as 0 in the copy made below, leaving the
    // caller's column unchanged.
    for (double v : column)
      if (std::isinf(v))
        return err("opportunity column " + std::to_string(i) + " has a non-finite value (" +
                   plain_number_text(v) + ")");
    std::vector<double>& clean = o.opportunities.emplace_back(column);
    for (double& v : clean)
      if (std::isnan(v)) v = 0;
  }

  DecayFunction& f = o.decay;
  f.kind = decay.kind;
  f.int_value = decay.int_value;
  f.real_value = decay.real_value;
  switch (decay.kind) {
    case DecayKind::Step:
    case DecayKind::Exponential:
      break;
    case DecayKind::FixedExponential:
      // Negated so that NaN is refused as well; the logistic check below does the same.
      if (!(decay.real_value > 0 && decay.real_value < 1))
        return err("the fixed_exponential decay constant must be between 0 and 1 (exclusive), got " +
                   plain_number_text(decay.real_value));
      break;
    case DecayKind::Linear:
      if (decay.int_value < 0 || decay.int_value > 59)
        return err("the linear decay width must be 0 to 59 minutes, got " +
                   std::to_string(decay.int_value));
      f.linear_width = decay.int_value * 60;
      f.linear_half = f.linear_width / 2;
      f.linear_table.resize(static_cast<size_t>(f.linear_width));
      // Each entry is the ramp's value at the middle of its second: a width of 60 runs from about
      // 0.992 down to 0.008, symmetric about one half. A width of 0 leaves the table empty and
      // never divides.
      for (int32_t i = 0; i < f.linear_width; ++i)
        f.linear_table[static_cast<size_t>(i)] = 1.0 - (i + 0.5) / f.linear_width;
      break;
    case DecayKind::Logistic: {
      const double sd_seconds = decay.real_value * 60;
      if (!(sd_seconds > 0 && sd_seconds < 7200))
        return err("the logistic standard deviation must be positive and under 120 minutes, got " +
                   plain_number_text(decay.real_value));
      f.logistic_sd_seconds = sd_seconds;
      break;
    }
  }

  o.cutoff_seconds = cutoffs_to_seconds(o.cutoffs);
  o.horizons = decay_horizon(f, o.cutoff_seconds);
  o.positive = positive_opportunities(o.opportunities, destinations);
  return o;
}

}  // namespace velkora
