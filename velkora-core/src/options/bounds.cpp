/*
 * Computes, for every stop, lower bounds on the time, boardings and walking still needed to reach
 * a set of egress stops. build_option_bounds selects the trips that run, takes the least ride and
 * dwell times of each pattern and lays out a graph; pair_option_bounds then searches that graph
 * backward from the egress stops, once per quantity. Both rely on one node numbering: with n
 * stops, nodes 0 to n-1 mean arrived at a stop, n to 2n-1 ready to board there, and higher nodes
 * on board at one position of a running pattern.
 */
#include "options/bounds.hpp"

#include <limits>

#include "base/binary_heap.hpp"
#include "base/saturating.hpp"
#include "base/text.hpp"

namespace velkora {

namespace {

constexpr int32_t kNone = std::numeric_limits<int32_t>::max();
// One below the unreached mark, so a bound cut down to this limit still counts as reached.
constexpr int64_t kLargestBound = int64_t{kNone} - 1;

// Looks at all trips, including those whose service or pattern is switched off, and names the
// first one with a headway below 1. No headway refusal is given as nullopt.
std::optional<std::string> headway_refusal(const TransitLayer& transit) {
  for (const Pattern& p : transit.patterns)
    for (const Trip& t : p.trips)
      for (const FrequencyEntry& f : t.frequencies)
        if (f.headway_secs < 1)
          return "trip '" + t.trip_id + "' runs by frequency with a headway_secs of " +
                 std::to_string(f.headway_secs) + ", which cannot be boarded";
  return std::nullopt;
}

bool service_runs(const ServiceFlags& active, uint32_t service) {
  if (service >= active.size())
    internal_error("service " + std::to_string(service) + " outside the active-service flags");
  return active[service] != 0;
}

// Whether trip b never runs ahead of trip a: no departure, then no arrival,
// of b earlier than a's at the same position.
bool follows(const Trip& a, const Trip& b) {
  // The lengths come from a, so b must have at least as many times; pattern_day passes trips whose
  // lists both match the pattern's stops. Equal times still count as following.
  for (size_t k = 0; k < a.departures.size(); ++k)
    if (b.departures[k] < a.departures[k]) return false;
  for (size_t k = 0; k < a.arrivals.size(); ++k)
    if (b.arrivals[k] < a.arrivals[k]) return false;
  return true;
}

// Sorts the usable trips of a pattern into scheduled and frequency trips, as indices into p.trips,
// and records whether they run in order. A pattern without a usable trip gives nullopt and later
// gets no nodes in the graph.
std::optional<PatternDay> pattern_day(const Pattern& p, const ServiceFlags& active) {
  PatternDay day;
  const size_t n = p.stops.size();
  for (size_t t = 0; t < p.trips.size(); ++t) {
    const Trip& trip = p.trips[t];
    // A trip with a different number of departures than stops is passed over, but once the
    // departures match, a wrong number of arrivals is an internal error.
    if (!service_runs(active, trip.service) || trip.departures.size() != n) continue;
    if (trip.arrivals.size() != n) internal_error("a usable trip has fewer arrival times than its pattern has stops");
    (trip.frequencies.empty() ? day.scheduled : day.frequency).push_back(static_cast<uint32_t>(t));
  }
  if (day.scheduled.empty() && day.frequency.empty()) return std::nullopt;
  // Scheduled and frequency trips together are treated as out of order; a frequency trip counts as
  // in order when it is alone.
  if (!day.scheduled.empty() && !day.frequency.empty()) {
    day.in_order = false;
  } else if (!day.frequency.empty()) {
    day.in_order = day.frequency.size() == 1;
  } else {
    day.in_order = true;
    // Comparing neighbours is enough, because following carries over from one pair to the next.
    // Trips leaving the first stop at 100, 200 and 150 fail at the third.
    for (size_t i = 1; i < day.scheduled.size() && day.in_order; ++i)
      day.in_order = follows(p.trips[day.scheduled[i - 1]], p.trips[day.scheduled[i]]);
  }
  return day;
}

// Lowers the pattern's least dwell and ride times by one trip; false when a
// time difference is negative or does not fit in 32 bits.
bool lower_by_trip(const Trip& trip, std::vector<int32_t>& dwell, std::vector<int32_t>& ride) {
  const size_t n = dwell.size();
  for (size_t k = 0; k < n; ++k) {
    // The difference is taken in 64 bits, so it cannot overflow before the range check. On a false
    // return the vectors may be partly lowered, which is harmless because the caller drops the
    // tables.
    const int64_t d = int64_t{trip.departures[k]} - trip.arrivals[k];
    if (d < 0 || d > kNone) return false;
    dwell[k] = std::min(dwell[k], static_cast<int32_t>(d));
    // There is no ride after the last position, so the last ride entry keeps the unreached mark;
    // backward_search does not read it.
    if (k + 1 < n) {
      const int64_t r = int64_t{trip.arrivals[k + 1]} - trip.departures[k];
      if (r < 0 || r > kNone) return false;
      ride[k] = std::min(ride[k], static_cast<int32_t>(r));
    }
  }
  return true;
}

// Builds the graph for the patterns that have a day. One trip with unusable times makes the whole
// result nullopt, not just its pattern. Minimums are taken leg by leg and may come from different
// trips, so their sum never exceeds the time of any one trip.
std::optional<LowerBoundTables> lower_bound_tables(const TransitLayer& transit, const WalkTransfers& walk,
                                                   const IdxVec<PatternIdx, std::optional<PatternDay>>& days,
                                                   const OptionLimits& limits) {
  const size_t stops = transit.stop_ids.size();
  LowerBoundTables lb;
  lb.stop_positions.resize(stops);
  lb.pattern_first_node.assign(transit.patterns.size(), -1);
  lb.min_ride_times.resize(transit.patterns.size());
  lb.min_dwell_times.resize(transit.patterns.size());
  // Position nodes start after the two nodes per stop. With 100 stops, a first running pattern of
  // 5 stops gets nodes 200 to 204 and the next one starts at 205.
  lb.node_count = 2 * stops;
  for (PatternIdx p(0); p.pos() < transit.patterns.size(); ++p) {
    if (!days[p]) continue;
    const Pattern& pattern = transit.patterns[p];
    const size_t n = pattern.stops.size();
    std::vector<int32_t>& ride = lb.min_ride_times[p];
    std::vector<int32_t>& dwell = lb.min_dwell_times[p];
    ride.assign(n, kNone);
    dwell.assign(n, kNone);
    for (const std::vector<uint32_t>* list : {&days[p]->scheduled, &days[p]->frequency})
      for (uint32_t t : *list)
        if (!lower_by_trip(pattern.trips[t], dwell, ride)) return std::nullopt;
    if (lb.node_count > static_cast<size_t>(kNone)) internal_error("too many pattern positions for the bound tables");
    lb.pattern_first_node[p] = static_cast<int32_t>(lb.node_count);
    // Indexed by node minus 2 x stops, this leads from a position node back to its pattern.
    lb.node_pattern.insert(lb.node_pattern.end(), n, p.value());
    for (size_t k = 0; k < n; ++k) {
      const uint32_t s = pattern.stops[k];
      if (s >= stops) internal_error("a pattern stop outside the transit layer");
      // A pattern that visits a stop twice adds two entries, one per position.
      lb.stop_positions[s].emplace_back(p.value(), static_cast<uint32_t>(k));
    }
    lb.node_count += n;
  }
  // Transfers are stored under their destination, because the search runs backward and asks from
  // where a stop can be reached on foot. A distance equal to the limit is already left out.
  lb.incoming_transfers.resize(stops);
  for (size_t s = 0; s < walk.transfers.size() && s < stops; ++s)
    for (const auto& [t, d] : walk.transfers[s]) {
      if (t >= stops) internal_error("a walking transfer to a stop outside the transit layer");
      if (d < limits.max_walk_distance)
        lb.incoming_transfers[t].emplace_back(static_cast<uint32_t>(s), d / limits.walk_speed);
    }
  return lb;
}

}  // namespace

Result<OptionSearchTables, std::string> build_option_bounds(const TransitLayer& transit,
                                                            const WalkTransfers& walk_transfers,
                                                            const PatternFlags& pattern_modes,
                                                            const ServiceFlags& active_services,
                                                            std::optional<IncrementalFares> incremental_fares,
                                                            const OptionLimits& limits) {
  // An unusable headway is reported to the caller as an error value, while the mismatches checked
  // further on are internal errors.
  if (auto e = headway_refusal(transit)) return err(std::move(*e));
  if (pattern_modes.size() != transit.patterns.size())
    internal_error("the pattern mode flags do not cover the patterns");
  OptionSearchTables t;
  t.pattern_days.resize(transit.patterns.size());
  // Patterns whose mode flag is 0 keep an empty day and so take no part in the bounds.
  for (PatternIdx p(0); p.pos() < transit.patterns.size(); ++p)
    if (pattern_modes[p] != 0) t.pattern_days[p] = pattern_day(transit.patterns[p], active_services);
  t.lower_bounds = lower_bound_tables(transit, walk_transfers, t.pattern_days, limits);
  t.incremental_fares = std::move(incremental_fares);
  t.limits = limits;
  // The addresses of the arguments are kept, so the layer and the transfers must outlive the
  // returned tables and stay in place.
  t.transit_layer = &transit;
  t.walk_transfers = &walk_transfers;
  return t;
}

namespace {

struct HeapEntry {
  int32_t value;
  uint32_t node;
};

// Ties in value are broken by node number, which gives entries a fixed order that does not depend
// on when they were pushed.
struct HeapLess {
  bool operator()(const HeapEntry& a, const HeapEntry& b) const noexcept {
    return a.value != b.value ? a.value < b.value : a.node < b.node;
  }
};

enum class Quantity { Time, Transfers, Walk };

// One backward search: the best value of every node, 2147483647 unreached.
void backward_search(Quantity q, std::span<const StopReach> egress, const LowerBoundTables& lb,
                     const TransitLayer& transit, std::vector<int32_t>& best, std::vector<HeapEntry>& heap) {
  const size_t n = transit.stop_ids.size();
  best.assign(lb.node_count, kNone);
  heap.clear();
  // Records an improvement and pushes the node again; its older heap entry stays behind. Sums
  // arrive in 64 bits and are cut to the largest bound: 2147483600 + 120 becomes 2147483646.
  const auto relax = [&](size_t node, int64_t w) {
    const int32_t v = static_cast<int32_t>(std::min(w, kLargestBound));
    if (v < best[node]) {
      best[node] = v;
      binary_heap_push(heap, HeapEntry{v, static_cast<uint32_t>(node)}, HeapLess{});
    }
  };
  for (const StopReach& e : egress) {
    if (e.stop >= n) internal_error("an egress stop outside the transit layer");
    // Time and walking start from what the egress itself costs; the transfer count starts at 0.
    const int32_t v = q == Quantity::Time ? e.time : q == Quantity::Walk ? e.walk : 0;
    relax(e.stop, v);
  }
  while (auto top = binary_heap_pop(heap, HeapLess{})) {
    const int64_t v = top->value;
    const size_t node = top->node;
    // Skips an entry left over from before the node was improved.
    if (best[node] < v) continue;
    if (node < n) {  // arrived at a stop: came off a vehicle there
      for (const auto& [p, i] : lb.stop_positions[node])
        if (transit.patterns[PatternIdx(p)].drop_off_allowed[i])
          relax(static_cast<size_t>(lb.pattern_first_node[PatternIdx(p)]) + i, v);
    } else if (node < 2 * n) {  // ready to board: arrived there, or walked there
      const size_t s = node - n;
      // Being at the stop already costs nothing more. A walk leads back to an arrived node, and
      // from there the search goes on to vehicles alone, so two walks are never chained.
      relax(s, v);
      for (const auto& [x, secs] : lb.incoming_transfers[s]) relax(x, q == Quantity::Transfers ? v : v + secs);
    } else {  // on board at a position
      const PatternIdx p(lb.node_pattern[node - 2 * n]);
      const size_t first = static_cast<size_t>(lb.pattern_first_node[p]);
      // Nothing precedes the first position, so there is no ride to step back over.
      if (node == first) continue;
      const size_t k = node - first - 1;
      const int64_t ride = lb.min_ride_times[p][k];
      // Staying on board from position k costs its dwell and the ride to k + 1; it adds neither a
      // boarding nor walking.
      relax(node - 1, q == Quantity::Time ? v + ride + lb.min_dwell_times[p][k] : v);
      const Pattern& pattern = transit.patterns[p];
      if (pattern.pickup_allowed[k]) {
        // Boarding at k skips the dwell but adds 60 to the time, and 1 to the transfer count, so a
        // single ride counts as 1. With 120 left after a ride of 300, the time bound is 120 + 300
        // + 60 = 480.
        const int64_t w = q == Quantity::Time ? v + ride + 60 : q == Quantity::Transfers ? v + 1 : v;
        relax(n + pattern.stops[k], w);
      }
    }
  }
}

}  // namespace

// The layer must be the one the tables were built from, since its stop count fixes the node
// numbering. Without tables, all stops get default bounds.
StopBounds pair_option_bounds(std::span<const StopReach> egress, const std::optional<LowerBoundTables>& lower_bounds,
                              const TransitLayer& transit) {
  const size_t n = transit.stop_ids.size();
  StopBounds out;
  out.arrived.assign(n, StopBound{});
  out.boarding.assign(n, StopBound{});
  if (!lower_bounds) return out;
  // Both buffers are reused by the three searches, which reset them at the start.
  std::vector<int32_t> best;
  std::vector<HeapEntry> heap;
  for (Quantity q : {Quantity::Time, Quantity::Transfers, Quantity::Walk}) {
    backward_search(q, egress, *lower_bounds, transit, best, heap);
    int32_t StopBound::*field =
        q == Quantity::Time ? &StopBound::time : q == Quantity::Transfers ? &StopBound::transfers : &StopBound::walk;
    // Copies out the two nodes per stop and leaves the on-board nodes behind. A stop that cannot
    // reach the egress keeps 2147483647.
    for (size_t s = 0; s < n; ++s) {
      out.arrived[s].*field = best[s];
      out.boarding[s].*field = best[n + s];
    }
  }
  return out;
}

}  // namespace velkora
