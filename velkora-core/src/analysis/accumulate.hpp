// The per-destination accumulation that transit and street accessibility
// share: one destination's travel times (one per iteration) reduced to one
// time per percentile, each weighed by the decay under every cutoff and
// added, times the destination's opportunities, to one origin's values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "analysis/accessibility.hpp"
#include "analysis/decay.hpp"

namespace velkora {

// Adds destination d's contribution to one origin's `values` (M x P x K, the
// value of column c, percentile index p and cutoff index k at (c x P + p) x
// K + k). Nothing when d has no positive opportunity. Otherwise `times`
// (seconds, 2147483647 unreached; at least one) is sorted in place, one time
// per percentile is picked into `picked` (percentile_index), and for every
// column with a value v > 0 at d and every picked time t until the first
// unreached one, the cutoffs are visited from the largest down until one
// whose horizon is at or below t, each adding decay_weight x v when the
// weight is above 0. Called destination by destination in destination
// order, so each value is a sum in that order.
void accumulate_accessibility(const AccessibilityOptions& options, size_t d,
                              std::span<int32_t> times, std::vector<int32_t>& picked,
                              std::span<double> values);

// The result of a request: the per-origin value lists joined in origin order,
// with the options' sorted percentiles and cutoffs and their column count.
AccessibilityArray accessibility_array(const AccessibilityOptions& options,
                                       std::vector<std::vector<double>>&& per_origin);

}  // namespace velkora
