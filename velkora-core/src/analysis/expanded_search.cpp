#include "analysis/expanded_search.hpp"

#include <algorithm>
#include <cmath>

#include "base/saturating.hpp"
#include "base/text.hpp"
#include "numerics/jcompat.hpp"

namespace velkora {

namespace {

// The largest value of `p`, lowered to `limit`.
int32_t bound_of(std::span<const int32_t> p, int32_t limit) noexcept {
  int32_t m = INT32_MIN;
  for (int32_t v : p) m = std::max(m, v);
  return std::min(m, limit);
}

// A trip's total in whole seconds, rounded half up, as a 64-bit value.
int64_t total_seconds(const PathSummary& s) noexcept {
  const double x = s.total_time * 60.0;
  const double f = std::floor(x);
  return saturating_i64(x - f >= 0.5 ? f + 1.0 : f);
}

}  // namespace

ExpandedEgress egress_list_in_hash_order(std::span<const std::pair<StopIdx, int32_t>> amounts,
                                         int32_t speed, int32_t limit,
                                         std::span<uint8_t> targets) {
  TroveIntSet set;
  for (const auto& [stop, amount] : amounts) {
    trove_add(set, static_cast<int32_t>(stop.value()));
    targets[stop.value()] = 1;
  }
  ExpandedEgress out;
  out.reserve(amounts.size());
  set.for_each([&](int32_t key) {
    const auto it = std::lower_bound(
        amounts.begin(), amounts.end(), static_cast<uint32_t>(key),
        [](const std::pair<StopIdx, int32_t>& a, uint32_t s) { return a.first.value() < s; });
    if (it == amounts.end() || it->first.value() != static_cast<uint32_t>(key))
      internal_error("stop in egress table");
    const int32_t seconds = it->second / speed;
    if (seconds < limit) out.emplace_back(it->first, seconds);
  });
  return out;
}

void best_destination_time(std::span<const int32_t> rows, size_t stops,
                           std::span<const int32_t> stop_minimum, const PathPool& pool,
                           std::span<const std::pair<StopIdx, int32_t>> egress, int32_t limit,
                           DestinationTrips& trips) {
  std::span<int32_t> p(trips.time);
  const size_t n = p.size();
  int32_t bound = bound_of(p, limit);
  for (const auto& [stop, e] : egress) {
    const size_t s = stop.value();
    if (saturating_add_i32(stop_minimum[s], e) >= bound) continue;
    const int32_t target = pool.stop_targets[s];
    for (size_t i = 0; i < n; ++i) {
      const int32_t v = rows[i * stops + s];
      if (v >= limit || v >= p[i]) continue;
      const int32_t t = saturating_add_i32(v, e);
      if (t >= limit || t >= p[i]) continue;
      p[i] = t;
      if (target >= 0) {
        const int32_t path = pool.path_of(i, static_cast<size_t>(target));
        if (path != -1) {
          trips.path[i] = path;
          trips.egress[i] = e;
        }
      }
    }
    bound = bound_of(p, limit);
  }
}

Result<Unit, std::string> departure_rows(const RowRule& rule, const OriginTrips& origin,
                                         RoutesTexts& routes, DestinationTrips& trips,
                                         const DestinationChoice& choice,
                                         std::vector<ExpandedRow>& out) {
  if (!choice.direct && !choice.any_path) return Unit{};
  const std::optional<BreakdownRow> direct =
      choice.direct ? breakdown_row(*choice.direct, rule.limit) : std::nullopt;
  for (int32_t k = 0; k < rule.time_window; ++k) {
    const int32_t departure = wrapping_add_i32(rule.departure_time, wrapping_mul_i32(60, k));
    auto listed = describe_path(origin, routes, trips, k);
    if (!listed.ok()) return err(std::move(listed).error());
    const std::span<const PathSummary> list = listed.value();
    int32_t draw = 0;
    for (const PathSummary& s : list)
      out.push_back(ExpandedRow{choice.destination, departure, ++draw, breakdown_row(s, rule.limit)});
    for (uint64_t d = list.size(); d < rule.draws_per_minute; ++d)
      out.push_back(ExpandedRow{choice.destination, departure, ++draw, direct});
  }
  return Unit{};
}

Result<Unit, std::string> arrival_row(const RowRule& rule, const OriginTrips& origin,
                                      RoutesTexts& routes, DestinationTrips& trips,
                                      const DestinationChoice& choice,
                                      std::vector<ExpandedRow>& out) {
  if (!choice.direct && !choice.any_path) return Unit{};
  for (int32_t k = rule.time_window - 1; k >= 0; --k) {
    const int32_t departure = wrapping_add_i32(rule.departure_time, wrapping_mul_i32(60, k));
    auto listed = describe_path(origin, routes, trips, k);
    if (!listed.ok()) return err(std::move(listed).error());
    const std::span<const PathSummary> list = listed.value();
    for (size_t i = 0; i < list.size(); ++i) {
      if (total_seconds(list[i]) + departure <= rule.deadline) {
        out.push_back(ExpandedRow{choice.destination, departure, static_cast<int32_t>(i + 1),
                                  breakdown_row(list[i], rule.limit)});
        return Unit{};
      }
    }
    if (list.size() < rule.draws_per_minute && choice.direct &&
        total_seconds(*choice.direct) + departure <= rule.deadline) {
      out.push_back(
          ExpandedRow{choice.destination, departure, 1, breakdown_row(*choice.direct, rule.limit)});
      return Unit{};
    }
  }
  return Unit{};
}

size_t expanded_row_count(const ExpandedRows& rows) noexcept {
  size_t n = 0;
  for (const auto& list : rows) n += list.size();
  return n;
}

}  // namespace velkora
