/*
 * Adds weighted opportunities into one origin's flat list, one destination per call, then joins
 * the finished lists end to end, which keeps the cutoff-innermost layout only if each list already
 * has its full length.
 */
#include "analysis/accumulate.hpp"

#include "analysis/percentile.hpp"
#include "base/saturating.hpp"

namespace velkora {

void accumulate_accessibility(const AccessibilityOptions& o, size_t d, std::span<int32_t> times,
                              std::vector<int32_t>& picked, std::span<double> values) {
  if (!o.positive[d]) return;
  sort_travel_times(times);
  picked.clear();
  for (int32_t q : o.percentiles) picked.push_back(times[percentile_index(q, times.size())]);
  const size_t P = o.percentiles.size(), K = o.cutoffs.size();
  for (size_t c = 0; c < o.opportunities.size(); ++c) {
    const double v = o.opportunities[c][d];
    // The negated test skips NaN as well as zero and negative values.
    if (!(v > 0)) continue;
    for (size_t p = 0; p < P; ++p) {
      const int32_t t = picked[p];
      // Picked times ascend with the sorted percentiles, so after one unreached time the later
      // ones are unreached too.
      if (t == kUnreached) break;
      double* slot = values.data() + (c * P + p) * K;
      for (size_t k = K; k-- > 0;) {
        if (o.horizons[k] <= t) break;
        const double w = decay_weight(o.decay, o.cutoff_seconds[k], t);
        if (w > 0) slot[k] += w * v;
      }
    }
  }
}

AccessibilityArray accessibility_array(const AccessibilityOptions& o,
                                       std::vector<std::vector<double>>&& per_origin) {
  AccessibilityArray a;
  a.percentiles = o.percentiles;
  a.cutoffs = o.cutoffs;
  a.column_count = o.opportunities.size();
  size_t total = 0;
  for (const auto& v : per_origin) total += v.size();
  a.values.reserve(total);
  for (auto& v : per_origin) {
    a.values.insert(a.values.end(), v.begin(), v.end());
    // Swapping with an empty vector releases this list's storage right after its copy; clear()
    // would keep the capacity.
    std::vector<double>().swap(v);
  }
  return a;
}

}  // namespace velkora
