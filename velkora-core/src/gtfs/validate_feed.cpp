// The checks that need the whole feed: whether its trips can become transit
// patterns, and the post-load checks (services, parent stations, stop
// locations, GTFS-Flex trips).
#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <unordered_map>

#include "gtfs/population.hpp"
#include "gtfs/validate.hpp"
#include "numerics/jcompat.hpp"

namespace velkora {

// ---- pattern input checks ---------------------------------------------------------

std::size_t representative_trip(std::span<const std::string_view> trips) {
  // Java's HashMap(4) grows its table to twice the size whenever it would
  // hold more than three quarters of the table.
  constexpr std::size_t kInitialCapacity = 4;
  // The limit is three quarters of the capacity: 3 trips stay at 4, a 4th makes it 8 (limit 6), a
  // 7th makes it 16.
  std::size_t capacity = kInitialCapacity;
  while (trips.size() > capacity / 4 * 3) capacity *= 2;
  const std::size_t mask = capacity - 1;
  // Starting one past the highest bucket lets the first trip win whatever its bucket is; an empty
  // list would return 0, an index no caller may use.
  std::size_t best = 0, best_bucket = capacity;
  for (std::size_t i = 0; i < trips.size(); ++i) {
    const std::uint32_t h = java_string_hash(trips[i]);
    // "a" hashes to 97 and "d" to 100, so at capacity 4 they fall in buckets 1 and 0, and "d" is
    // picked even when it comes second.
    const std::size_t bucket = (h ^ (h >> 16)) & mask;
    // Strictly less, so that of two trips in one bucket the earlier stays.
    if (bucket < best_bucket) {
      best = i;
      best_bucket = bucket;
    }
  }
  return best;
}

namespace {

// A trip's pattern key: its route and the stops, pickup types and drop-off
// types of its stop times in stop_sequence order (viewed, not copied).
struct PatternKey {
  // Points into the state's trips table, as the span does into its stop times; neither may change
  // while keys are in use.
  const std::optional<std::string>* route_id;
  std::span<const StopTimeEntry> stop_times;
};

// Routes compare by text, and two absent routes are equal. The stop_sequence numbers are left out,
// so trips numbered 1, 2, 3 and 10, 20, 30 can share a pattern. Stops compare by position, which
// suffices because StopIds stores each text once.
bool same_pattern(const PatternKey& a, const PatternKey& b) noexcept {
  if (*a.route_id != *b.route_id || a.stop_times.size() != b.stop_times.size()) return false;
  for (std::size_t i = 0; i < a.stop_times.size(); ++i) {
    const StopTimeEntry& x = a.stop_times[i];
    const StopTimeEntry& y = b.stop_times[i];
    if (x.stop != y.stop || x.pickup_type != y.pickup_type || x.drop_off_type != y.drop_off_type)
      return false;
  }
  return true;
}

// Must mix in nothing that same_pattern ignores, or equal keys could hash apart and one pattern
// would split in two.
struct PatternKeyHash {
  std::size_t operator()(const PatternKey& k) const noexcept {
    std::size_t h = k.route_id->has_value() ? std::hash<std::string>{}(**k.route_id) : 0x9e37u;
    auto mix = [&](std::uint64_t v) { h = (h ^ v) * 0x100000001b3ull; };
    for (const StopTimeEntry& e : k.stop_times) {
      mix(e.stop);
      // Both types share one 64-bit word: pickup 1 and drop-off 2 give 0x200000001. Going through
      // uint32 first keeps a negative pickup_type from spreading its sign over the drop-off half.
      mix(static_cast<std::uint32_t>(e.pickup_type) |
          static_cast<std::uint64_t>(static_cast<std::uint32_t>(e.drop_off_type)) << 32);
    }
    return h;
  }
};
struct PatternKeyEqual {
  bool operator()(const PatternKey& a, const PatternKey& b) const noexcept { return same_pattern(a, b); }
};

struct PatternTrip {
  std::string_view trip_id;
  const TripEntry* entry;
};

// Never empty once built, since check_pattern_inputs adds the trip that opened the group at once;
// representative_trip relies on this.
struct TripGroup {
  PatternKey key;
  std::vector<PatternTrip> trips;  // trip_id order
};

std::string quoted(std::string_view s) { return "'" + std::string(s) + "'"; }

// The first problem of one pattern, through its representative trip.
std::optional<std::string> pattern_problem(const ValidationState& s, const TripGroup& p) {
  // Kept parallel to p.trips, so the index that comes back picks the trip as well.
  std::vector<std::string_view> ids;
  ids.reserve(p.trips.size());
  for (const PatternTrip& t : p.trips) ids.push_back(t.trip_id);
  const PatternTrip& rep = p.trips[representative_trip(ids)];

  if (const auto& shape = rep.entry->shape_id) {
    auto it = s.shape_point_sequences.find(*shape);
    // Counts distinct shape_pt_sequence values, so two rows sharing one number are still a single
    // point. A shape_id without points in the table passes here.
    if (it != s.shape_point_sequences.end() && it->second.size() == 1)
      return "shape " + quoted(*shape) + " of trip " + quoted(rep.trip_id) +
             " has a single point, and cannot be drawn as a line (a shape needs at least two "
             "points)";
  }
  const auto times = p.key.stop_times;
  // front() and back() below need at least one stop time.
  if (times.empty()) return std::nullopt;
  // Has to come before the name check: kNoStop is no position in StopIds, and text() does not
  // check its argument.
  for (const StopTimeEntry& e : times)
    if (e.stop == kNoStop)
      return "a stop time of trip " + quoted(rep.trip_id) +
             " has no stop_id, and its stop cannot be looked up";
  // With a single stop time both ends are the same stop, and it is reported as the first.
  const std::array<std::pair<std::uint32_t, const char*>, 2> ends = {
      {{times.front().stop, "first"}, {times.back().stop, "last"}}};
  for (const auto& [stop, which] : ends) {
    const std::string_view stop_id = s.stop_ids.text(stop);
    auto it = s.stop_records.find(stop_id);
    if (it != s.stop_records.end() && !it->second.has_stop_name)
      return "stop " + quoted(stop_id) + ", the " + which + " stop of trip " + quoted(rep.trip_id) +
             ", has no stop_name, and the trip's pattern cannot be named";
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> check_pattern_inputs(const ValidationState& s) {
  // One HIGH finding is enough to skip the grouping; lower priorities do not stop it.
  for (const GtfsError& e : s.errors)
    if (e.priority == Priority::High) return std::nullopt;

  std::vector<PatternTrip> trips;
  trips.reserve(s.trips.size());
  for (const auto& [id, entry] : s.trips)
    if (!s.flex_trips.contains(std::string_view(id))) trips.push_back({id, &entry});
  // The hash map yields trips in no fixed order. Sorting settles the order of the patterns, the
  // ties in representative_trip and so which message is returned.
  std::sort(trips.begin(), trips.end(),
            [](const PatternTrip& a, const PatternTrip& b) { return a.trip_id < b.trip_id; });

  std::vector<TripGroup> patterns;
  std::unordered_map<PatternKey, std::size_t, PatternKeyHash, PatternKeyEqual> index;
  for (const PatternTrip& t : trips) {
    const PatternKey key{&t.entry->route_id, s.trip_stop_times.of(t.trip_id)};
    // The new group's index is taken before the group is appended; for a known key emplace changes
    // nothing and gives the earlier index. Keys A, B, A fill groups 0, 1, 0.
    auto [it, fresh] = index.emplace(key, patterns.size());
    if (fresh) patterns.push_back({key, {}});
    patterns[it->second].trips.push_back(t);
  }
  for (const TripGroup& p : patterns)
    if (auto problem = pattern_problem(s, p)) return problem;
  return std::nullopt;
}

// ---- post-load checks ------------------------------------------------------------

namespace {

enum class ParentNeed : std::uint8_t { Optional, Required, Forbidden };
struct ParentRule {
  ParentNeed need;
  std::int32_t parent_type;  // the location_type the parent must have
};
// Indexed by location_type: stop or platform, station, entrance or exit,
// generic node, boarding area.
constexpr std::array<ParentRule, 5> kParentRules = {{{ParentNeed::Optional, 1},
                                                     {ParentNeed::Forbidden, 1},
                                                     {ParentNeed::Required, 1},
                                                     {ParentNeed::Required, 1},
                                                     {ParentNeed::Required, 0}}};

void check_parent_stations(ValidationState& s) {
  for (const auto& record : s.stop_records) {
    const ValidatedStop& stop = record.second;
    // As unsigned, negative types become large (-1 is 4294967295), so the one comparison below
    // turns away both ends and guards the table index.
    const auto type = static_cast<std::uint32_t>(stop.location_type);
    if (type >= kParentRules.size()) continue;  // judged by the stops reader
    const ParentRule rule = kParentRules[type];
    auto note = [&](GtfsErrorKind kind) {
      push_gtfs_error(s.errors, "stops", finding_line(stop.line), kind, "parent_station");
    };
    if (!stop.parent_station) {
      if (rule.need == ParentNeed::Required) note(GtfsErrorKind::EmptyField);
      continue;
    }
    // No early exit here: a station with a parent is also checked for an unknown or wrongly typed
    // one, and can get two findings.
    if (rule.need == ParentNeed::Forbidden) note(GtfsErrorKind::ForbiddenField);
    auto parent = s.stop_records.find(*stop.parent_station);
    if (parent == s.stop_records.end())
      note(GtfsErrorKind::ReferentialIntegrity);
    else if (parent->second.location_type != rule.parent_type)
      note(GtfsErrorKind::Range);
  }
}

// Coordinates reach the grid as stored, NaN included, so the verdict on a stop without a location
// is left to populated().
void check_stop_locations(ValidationState& s) {
  const PopulationGrid& grid = population_grid();
  for (const auto& [stop_id, stop] : s.stop_records)
    if (!grid.populated(stop.stop_lat, stop.stop_lon))
      push_gtfs_error(s.errors, "stops", finding_line(stop.line), GtfsErrorKind::SuspectStopLocation,
                      "stop_id", stop_id);
}

void check_flex_trips(ValidationState& s) {
  constexpr std::int32_t kNoLine = -1;
  // The absent entry sorts first; it stands for the rows without trip_id, keeps line -1 and takes
  // the without_trip list.
  for (const auto& trip : s.flex_trips) {
    std::int32_t line = kNoLine;
    std::span<const StopTimeEntry> times = s.trip_stop_times.without_trip;
    if (trip) {
      auto it = s.trips.find(*trip);
      if (it != s.trips.end()) line = finding_line(it->second.line);
      times = s.trip_stop_times.of(*trip);
    }
    push_gtfs_error(s.errors, "trips", line, GtfsErrorKind::UnsupportedFlex, "trip_id");
    // Covers the trip's whole list, not just its Flex rows: three stop times, one lacking a
    // stop_id, give two findings here.
    for (const StopTimeEntry& e : times)
      if (e.stop != kNoStop)
        push_gtfs_error(s.errors, "stop_times", finding_line(e.line), GtfsErrorKind::UnsupportedFlex,
                        "stop_id");
  }
}

}  // namespace

void check_gtfs_feed(ValidationState& s) {
  // Tests for service entries, not dates, so a service without a single date still counts.
  if (s.service_dates.empty())
    push_gtfs_error(s.errors, "calendar", 0, GtfsErrorKind::General, "service_id");
  check_parent_stations(s);
  check_stop_locations(s);
  check_flex_trips(s);
}

}  // namespace velkora
