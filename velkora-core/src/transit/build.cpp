/*
 * Adds one GTFS feed to a transit layer that may already hold others. Stops and services are
 * numbered first and the feed's rows are indexed by id; then each trip is checked, timed and put
 * into the pattern of trips that share its route, stops and boarding codes. A pattern, with its
 * route and shape, is created when the first trip needs it. A trip that fails an expected check is
 * counted by reason and left out, while an error ends the build. Sorting comes last, once every
 * pattern has all its trips.
 */
#include "transit/build.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "base/saturating.hpp"
#include "transit/interpolate.hpp"

namespace velkora {

FeedError transit_build_error(std::string_view message) {
  std::string text(message);
  text += kTransitBuildEnding;
  return FeedError::transit_build(std::move(text));
}

ShapeIdx add_shape(TransitLayer& layer, const std::map<int32_t, std::pair<double, double>>& points) {
  // The index is read before the shape is appended, so it names the new shape. The map's order
  // puts the points in ascending sequence, whatever order they were read in.
  const ShapeIdx index = layer.shapes.next_index();
  auto& shape = layer.shapes.emplace_back();
  shape.reserve(points.size());
  for (const auto& [seq, point] : points) shape.push_back(point);
  return index;
}

namespace {

constexpr int64_t kTwoTo31 = int64_t{1} << 31;

std::optional<std::string> optional_text(std::string_view s) {
  if (s.empty()) return std::nullopt;
  return std::string(s);
}

std::string quoted_id(std::string_view id) { return "'" + std::string(id) + "'"; }

// Indexes 0 .. n-1 sorted stably by `key(i)` (byte order), keeping of each
// run of equal keys the last index.
template <class Key>
std::vector<uint32_t> last_of_each_key(size_t n, Key key) {
  std::vector<uint32_t> order(n);
  std::iota(order.begin(), order.end(), 0u);
  // Stability keeps rows with equal keys in file order, which makes the last of a run the last row
  // of the file. Ids b, a, b sort to rows 1, 0, 2, and rows 1 and 2 are kept.
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return key(a) < key(b); });
  std::vector<uint32_t> kept;
  kept.reserve(n);
  for (size_t i = 0; i < order.size(); ++i)
    if (i + 1 == order.size() || key(order[i]) != key(order[i + 1])) kept.push_back(order[i]);
  return kept;
}

// The trip's route_id, stops and the type codes as read: trips share a
// pattern exactly when all four are equal.
struct PatternKey {
  // Only a view, so the text behind it must outlive every key stored in the pattern map.
  std::string_view route_id;
  std::vector<uint32_t> stops;
  std::vector<int32_t> pickup_types;
  std::vector<int32_t> drop_off_types;
  bool operator==(const PatternKey&) const = default;
};

// Mixing depends on order, so the same stops in reverse normally hash differently. List lengths
// are not mixed in; the equality test settles any collision.
struct PatternKeyHash {
  size_t operator()(const PatternKey& k) const noexcept {
    uint64_t h = std::hash<std::string_view>{}(k.route_id);
    auto mix = [&h](uint64_t v) { h = (h ^ v) * 0x100000001b3ULL + (h >> 29); };
    for (uint32_t s : k.stops) mix(s);
    for (int32_t t : k.pickup_types) mix(static_cast<uint32_t>(t));
    for (int32_t t : k.drop_off_types) mix(static_cast<uint32_t>(t) + 0x9e3779b9u);
    return static_cast<size_t>(h);
  }
};

// Lists of row indexes per key slot, in the order they were added: offsets
// plus values.
struct Buckets {
  std::vector<uint32_t> first;  // size slots + 1
  std::vector<uint32_t> rows;
  std::span<const uint32_t> of(uint32_t slot) const {
    return {rows.data() + first[slot], rows.data() + first[slot + 1]};
  }
};

// `slot_of_row(i)` gives the slot of row i or nullopt; rows keep their order.
template <class SlotOf>
Buckets bucket_rows(size_t slots, size_t n_rows, SlotOf slot_of_row) {
  Buckets b;
  // The largest value marks a row that belongs to no slot, and the second pass skips it.
  std::vector<uint32_t> slot(n_rows, std::numeric_limits<uint32_t>::max());
  b.first.assign(slots + 1, 0);
  for (size_t i = 0; i < n_rows; ++i)
    if (auto s = slot_of_row(i)) {
      slot[i] = *s;
      // Counts go one place to the right so that the running sum turns them into start offsets.
      // For rows in slots 1, 0, 1 the counts 0, 1, 2 become offsets 0, 1, 3, and the row list
      // becomes 1, 0, 2.
      ++b.first[*s + 1];
    }
  for (size_t s = 0; s < slots; ++s) b.first[s + 1] += b.first[s];
  b.rows.resize(b.first[slots]);
  // The write positions are a copy, because `first` must keep the starts that `of` reads.
  std::vector<uint32_t> fill(b.first.begin(), b.first.end() - 1);
  for (size_t i = 0; i < n_rows; ++i)
    if (slot[i] != std::numeric_limits<uint32_t>::max()) b.rows[fill[slot[i]]++] = static_cast<uint32_t>(i);
  return b;
}

// Serves for one run over one feed. Its maps hold views and pointers into the feed, which must
// stay alive and unchanged throughout. Nothing is rolled back on an error: what was already added
// stays in the layer.
class FeedBuilder {
 public:
  FeedBuilder(TransitLayer& layer, const GtfsFeed& feed, std::string_view name)
      : t_(layer), f_(feed), name_(name) {}

  Result<LeftOutCounts, FeedError> run() {
    // Taken before anything is added, so that sort_trips touches this feed's patterns and not
    // those of earlier feeds.
    first_pattern_ = t_.patterns.size();
    add_stops();
    add_services();
    index_routes_and_agencies();
    index_trips();
    // Slots follow the byte order of trip_id, so patterns are numbered in that order whatever the
    // order of the rows in the file.
    for (uint32_t slot = 0; slot < trip_rows_.size(); ++slot) VK_CHECK(add_trip(slot));
    VK_CHECK(sort_trips());
    return counts_;
  }

 private:
  // ---- stops, services, routes, agencies ---------------------------------

  void add_stops() {
    const auto& stops = f_.stops;
    const auto kept =
        last_of_each_key(stops.size(), [&](uint32_t i) -> std::string_view { return stops[i].stop_id; });
    stop_index_.reserve(kept.size());
    for (uint32_t row : kept) {
      const GtfsStop& s = stops[row];
      // The index is the stop's place in the whole layer, so it must be read before the push. The
      // map is keyed by the bare stop_id, while the layer stores it with the feed name and a colon
      // in front, which keeps equal ids of differently named feeds apart.
      stop_index_.emplace(s.stop_id, static_cast<uint32_t>(t_.stop_ids.size()));
      std::string id;
      id.reserve(name_.size() + 1 + s.stop_id.size());
      id.append(name_).append(":").append(s.stop_id);
      t_.stop_ids.push_back(std::move(id));
      t_.stop_lat.push_back(s.stop_lat);
      t_.stop_lon.push_back(s.stop_lon);
      t_.stop_vertex.push_back(-1);
      t_.stop_names.push_back(optional_text(s.stop_name));
    }
  }

  void add_services() {
    // The ordered map gives services their indexes in byte order of service_id.
    std::map<std::string_view, Service> by_id;
    for (const GtfsCalendar& c : f_.calendars) {
      Service& s = by_id[c.service_id];
      // The first calendar row of a service wins, unlike stops, routes and trips, where the last
      // one does.
      if (s.has_calendar) continue;
      s.has_calendar = true;
      s.start_date = c.start_date;
      s.end_date = c.end_date;
      s.weekdays = {c.monday, c.tuesday, c.wednesday, c.thursday, c.friday, c.saturday, c.sunday};
    }
    for (const GtfsCalendarDate& d : f_.calendar_dates) {
      // This creates the service when it has no calendar row, and does so even if the date is
      // missing. For a repeated date the first exception stands; type 1 is stored as true and
      // every other type as false.
      Service& s = by_id[d.service_id];
      if (d.date) s.exceptions.try_emplace(*d.date, d.exception_type == 1);
    }
    for (auto& [id, service] : by_id) {
      service_index_.emplace(id, static_cast<uint32_t>(t_.services.size()));
      t_.service_ids.emplace_back(id);
      t_.services.push_back(std::move(service));
    }
  }

  void index_routes_and_agencies() {
    for (const GtfsRoute& r : f_.routes) route_rows_.insert_or_assign(r.route_id, &r);
    for (const GtfsAgency& a : f_.agencies) {
      // An agency without an id is filed under "NONE", and a route that falls back to it as the
      // only agency gets that text as its agency_id.
      std::string_view key = a.agency_id.empty() ? std::string_view("NONE") : std::string_view(a.agency_id);
      agencies_.insert_or_assign(key, &a.agency_name);
    }
  }

  // The trips in byte order of trip_id (the last row of a repeated id), and
  // their stop_times and frequencies rows by trip.
  void index_trips() {
    const auto& trips = f_.trips;
    trip_rows_ =
        last_of_each_key(trips.size(), [&](uint32_t i) -> std::string_view { return trips[i].trip_id; });
    std::unordered_map<std::string_view, uint32_t> slot_of;
    slot_of.reserve(trip_rows_.size());
    for (uint32_t s = 0; s < trip_rows_.size(); ++s) slot_of.emplace(trips[trip_rows_[s]].trip_id, s);
    auto slot = [&](std::string_view trip_id) -> std::optional<uint32_t> {
      auto it = slot_of.find(trip_id);
      if (it == slot_of.end()) return std::nullopt;
      return it->second;
    };
    // Rows that name an unknown trip get no slot and drop out here without being counted.
    stop_times_ = bucket_rows(trip_rows_.size(), f_.stop_times.size(),
                              [&](size_t i) { return slot(f_.stop_times[i].trip_id); });
    frequencies_ = bucket_rows(trip_rows_.size(), f_.frequencies.size(),
                               [&](size_t i) { return slot(f_.frequencies[i].trip_id); });
  }

  // ---- routes and shapes of new patterns ----------------------------------

  Result<RouteIdx, FeedError> resolve_route(std::string_view route_id) {
    if (auto it = route_index_.find(route_id); it != route_index_.end()) return it->second;
    // `at` relies on add_trip having found the route_id in route_rows_ before it asks for a
    // pattern.
    const GtfsRoute& row = *route_rows_.at(route_id);
    Route route;
    route.route_id = row.route_id;
    auto named = row.agency_id.empty() ? agencies_.end() : agencies_.find(row.agency_id);
    if (named != agencies_.end()) {
      route.agency_id = std::string(named->first);
      route.agency_name = optional_text(*named->second);
    } else if (agencies_.size() == 1) {
      route.agency_id = std::string(agencies_.begin()->first);
      route.agency_name = optional_text(*agencies_.begin()->second);
    } else if (agencies_.size() >= 2) {
      return err(transit_build_error("route " + quoted_id(route_id) + " names none of the " +
                                     std::to_string(agencies_.size()) + " agencies of the feed"));
    }
    route.route_short_name = optional_text(row.route_short_name);
    route.route_long_name = optional_text(row.route_long_name);
    route.route_type = row.route_type;
    const RouteIdx index = t_.routes.next_index();
    t_.routes.push_back(std::move(route));
    route_index_.emplace(route_id, index);
    return index;
  }

  // A shape of the feed as the new patterns use it: its index in the layer
  // (none when shapes.txt has no points for it) and its distances by
  // shape_pt_sequence, kept only when every point has one.
  struct ShapeUse {
    std::optional<ShapeIdx> index;
    std::optional<std::vector<double>> distances;
  };

  // Each shape is added to the layer once, however many patterns use it. The returned pointer
  // stays valid as more shapes are cached, because an unordered_map does not move its elements
  // when it grows.
  Result<const ShapeUse*, FeedError> resolve_shape(std::string_view shape_id, std::string_view trip_id) {
    static const ShapeUse kNone;
    if (shape_id.empty()) return &kNone;
    if (auto it = shape_cache_.find(shape_id); it != shape_cache_.end()) return &it->second;
    ShapeUse use;
    const std::string id(shape_id);
    auto points = f_.shape_points.find(id);
    if (points != f_.shape_points.end()) {
      if (points->second.size() == 1)
        return err(transit_build_error("shape " + quoted_id(shape_id) + " of trip " + quoted_id(trip_id) +
                                       " has a single point"));
      if (points->second.size() >= 2) {
        use.index = add_shape(t_, points->second);
        if (auto d = f_.shape_distances.find(id); d != f_.shape_distances.end()) {
          std::vector<double> values;
          values.reserve(d->second.size());
          for (const auto& [seq, v] : d->second) values.push_back(v);
          // One missing distance, read as NaN, discards the whole list, and stops are then placed
          // by coordinates.
          if (std::none_of(values.begin(), values.end(), [](double v) { return std::isnan(v); }))
            use.distances = std::move(values);
        }
      }
    }
    return &shape_cache_.emplace(shape_id, std::move(use)).first->second;
  }

  // Where the stops of a new pattern's first trip lie on the pattern's shape,
  // from the shape distances of shapes.txt and stop_times.txt; none when any
  // of them is missing, and then the shape must be drawable from coordinates.
  Result<std::optional<std::vector<ShapePosition>>, FeedError> place_stops_on_shape(
      const GtfsTrip& trip, std::span<const uint32_t> rows, const ShapeUse& shape) {
    using Positions = std::optional<std::vector<ShapePosition>>;
    if (!shape.index) return Positions();
    bool use = shape.distances.has_value();
    // A single stop time without a distance rules out this method for the whole pattern.
    for (uint32_t r : rows) use = use && !std::isnan(f_.stop_times[r].shape_dist_traveled);
    if (use) {
      const std::vector<double>& d = *shape.distances;
      const size_t n = d.size();
      std::vector<ShapePosition> positions;
      positions.reserve(rows.size());
      for (uint32_t r : rows) {
        const double s = f_.stop_times[r].shape_dist_traveled;
        // The walk ends at the first segment whose end reaches s, or at the last segment. With
        // distances 0, 100, 300, a stop at 150 gets j = 1 and fraction 50 / 200 = 0.25. A stop at
        // 400 gives 1.5, which is cut to 1 and placed on the final point.
        size_t j = 0;
        while (j + 2 < n && !(s <= d[j + 1])) ++j;
        double fraction = (s - d[j]) / (d[j + 1] - d[j]);
        if (fraction < 0) fraction = 0;
        if (fraction > 1) fraction = 1;
        // The end of a segment is written as the start of the next point, so a stop exactly on a
        // shape point has one form: 100 in the distances above gives point 1, fraction 0.
        if (fraction == 1) {
          positions.push_back(ShapePosition{static_cast<uint32_t>(j + 1), 0.0f});
        } else {
          positions.push_back(ShapePosition{static_cast<uint32_t>(j), static_cast<float>(fraction)});
        }
      }
      return Positions(std::move(positions));
    }
    const auto& points = t_.shapes[*shape.index];
    bool drawable = !std::isnan(points[0].second);
    // Coordinates are missing when they are NaN. Drawing needs the second coordinate of the first
    // point, at least one segment with both ends complete, and full coordinates for every stop.
    bool some_segment = false;
    for (size_t i = 0; i + 1 < points.size() && !some_segment; ++i)
      some_segment = !std::isnan(points[i].first) && !std::isnan(points[i].second) &&
                     !std::isnan(points[i + 1].first) && !std::isnan(points[i + 1].second);
    drawable = drawable && some_segment;
    for (uint32_t s : key_.stops)
      drawable = drawable && !std::isnan(t_.stop_lat[s]) && !std::isnan(t_.stop_lon[s]);
    if (!drawable)
      return err(transit_build_error("trip " + quoted_id(trip.trip_id) +
                                     " has a stop or a shape without coordinates"));
    return Positions();
  }

  // ---- the trip loop --------------------------------------------------------

  // The trip's stop_times rows by stop_sequence, the last of a repeated one.
  void order_stop_times(uint32_t slot) {
    // The rows are copied because they are sorted and thinned in place, while the buckets stay as
    // they were filled.
    rows_.assign(stop_times_.of(slot).begin(), stop_times_.of(slot).end());
    const auto& st = f_.stop_times;
    auto by_sequence = [&](uint32_t a, uint32_t b) { return st[a].stop_sequence < st[b].stop_sequence; };
    // Feeds mostly list a trip's stop times in order already.
    if (!std::is_sorted(rows_.begin(), rows_.end(), by_sequence))
      std::stable_sort(rows_.begin(), rows_.end(), by_sequence);
    // Keeps the last row of each run by overwriting from the front. `out` never passes i, so no
    // row is lost before it is read. Sequences 1, 2, 2, 3 keep rows 0, 2 and 3 of the sorted list.
    size_t out = 0;
    for (size_t i = 0; i < rows_.size(); ++i)
      if (i + 1 == rows_.size() || st[rows_[i]].stop_sequence != st[rows_[i + 1]].stop_sequence)
        rows_[out++] = rows_[i];
    rows_.resize(out);
  }

  // The order of the checks decides the outcome: a trip with several defects is counted under the
  // first one met, or ends the build if that one is an error. The pattern is made before the
  // service is looked up, so a trip left out for its service can leave behind a pattern without
  // trips.
  Status<FeedError> add_trip(uint32_t slot) {
    const GtfsTrip& trip = f_.trips[trip_rows_[slot]];
    // These trips are passed over without being counted as left out.
    if (f_.flex_trip_ids.count(trip.trip_id)) return Unit{};
    if (!trip.route_id)
      return err(transit_build_error("trip " + quoted_id(trip.trip_id) + " has no route_id"));
    order_stop_times(slot);
    if (rows_.empty()) return count(kWithoutStopTimes);

    const auto& st = f_.stop_times;
    key_.route_id = *trip.route_id;
    key_.stops.clear();
    for (uint32_t r : rows_) {
      auto it = stop_index_.find(st[r].stop_id);
      // One unknown stop leaves out the whole trip, not just that stop time.
      if (it == stop_index_.end()) return count(kStopNotFound);
      key_.stops.push_back(it->second);
    }
    if (!route_rows_.count(*trip.route_id)) return count(kRouteNotFound);
    key_.pickup_types.clear();
    key_.drop_off_types.clear();
    inputs_.clear();
    for (size_t i = 0; i < rows_.size(); ++i) {
      const GtfsStopTime& s = st[rows_[i]];
      key_.pickup_types.push_back(s.pickup_type);
      key_.drop_off_types.push_back(s.drop_off_type);
      inputs_.push_back(StopTimeInput{s.arrival_time, s.departure_time, s.stop_id, t_.stop_lat[key_.stops[i]],
                                      t_.stop_lon[key_.stops[i]]});
    }
    // There are three outcomes: an error text ends the build, a false value leaves the trip out,
    // and otherwise arrivals_ and departures_ hold a time for every row.
    auto timed = timed_stop_times(inputs_, trip.trip_id, arrivals_, departures_);
    if (!timed.ok()) return err(transit_build_error(timed.error()));
    if (!*timed) return count(kUntimedEnd);
    // Starting from the lowest value lets a negative first arrival pass. Equal times are accepted,
    // both within a stop and between stops.
    int32_t previous = std::numeric_limits<int32_t>::min();
    for (size_t i = 0; i < rows_.size(); ++i) {
      if (arrivals_[i] < previous || departures_[i] < arrivals_[i]) return count(kTimesOutOfOrder);
      previous = departures_[i];
    }

    uint32_t pattern;
    if (auto it = pattern_index_.find(key_); it != pattern_index_.end()) {
      pattern = it->second;
    } else {
      VK_TRY(pattern, make_pattern(trip));
    }

    if (!trip.service_id)
      return err(transit_build_error("trip " + quoted_id(trip.trip_id) + " has no service_id"));
    auto service = service_index_.find(*trip.service_id);
    if (service == service_index_.end()) return count(kServiceNotFound);

    std::vector<FrequencyEntry> entries;
    if (!frequencies_.of(slot).empty()) {
      VK_TRY(entries, frequency_entries(trip, frequencies_.of(slot)));
      if (entries.empty()) return count(kNoFrequencyEntry);
      // Frequency trips store times relative to their first arrival: 28800 and 29100 become 0 and
      // 300. The value is copied first, since the loop overwrites arrivals_[0].
      const int64_t first = arrivals_[0];
      // Later times are never earlier than the first arrival, so only the
      // upper end can be passed (a trip spanning more than 2^31 s).
      auto relative = [first](int32_t v) { return saturating_narrow_i32(int64_t{v} - first); };
      for (auto& v : arrivals_) v = relative(v);
      for (auto& v : departures_) v = relative(v);
    }

    // The reference is taken only now, because make_pattern may have grown the list of patterns.
    Pattern& p = t_.patterns[pattern];
    if (entries.empty()) {
      p.has_scheduled_trips = true;
      t_.has_schedules = true;
    } else {
      p.has_frequency_trips = true;
      t_.has_frequencies = true;
    }
    // The list stays sorted and free of duplicates: adding 3 to 1, 4 gives 1, 3, 4, and adding 4
    // again changes nothing.
    auto at = std::lower_bound(p.services.begin(), p.services.end(), service->second);
    if (at == p.services.end() || *at != service->second) p.services.insert(at, service->second);
    p.trips.push_back(Trip{trip.trip_id, arrivals_, departures_, std::move(entries), service->second});
    return Unit{};
  }

  // Uses key_ and rows_ as add_trip has just filled them. The shape is not part of the key, so
  // later trips of the pattern share the first trip's shape even if they name another.
  Result<uint32_t, FeedError> make_pattern(const GtfsTrip& trip) {
    // Negative codes are refused before the route, shape or pattern is added. Only a new pattern
    // needs this test, since a matching key has the same codes.
    for (const auto* types : {&key_.pickup_types, &key_.drop_off_types})
      for (int32_t v : *types)
        if (v < 0)
          return err(transit_build_error("trip " + quoted_id(trip.trip_id) +
                                         " has the pickup or drop-off type " + std::to_string(v) +
                                         ", which is not a GTFS code"));
    VK_TRY(const RouteIdx route, resolve_route(key_.route_id));
    VK_TRY(const ShapeUse* shape, resolve_shape(trip.shape_id, trip.trip_id));
    const auto index = static_cast<uint32_t>(t_.patterns.size());
    Pattern& p = t_.patterns.emplace_back();
    p.route_id = std::string(key_.route_id);
    p.stops = key_.stops;
    p.pickup_allowed.reserve(key_.stops.size());
    p.drop_off_allowed.reserve(key_.stops.size());
    // Code 1 alone forbids boarding, or alighting on the next line; every other code allows it.
    for (int32_t v : key_.pickup_types) p.pickup_allowed.push_back(v != 1);
    for (int32_t v : key_.drop_off_types) p.drop_off_allowed.push_back(v != 1);
    p.route_type = route_rows_.at(key_.route_id)->route_type;
    // The route, shape and position lists run parallel to the patterns, so each must gain exactly
    // one entry per pattern.
    t_.pattern_route.push_back(route);
    VK_TRY(auto positions, place_stops_on_shape(trip, rows_, *shape));
    t_.pattern_shape.push_back(shape->index);
    t_.pattern_shape_positions.push_back(std::move(positions));
    pattern_index_.emplace(key_, index);
    return index;
  }

  // The trip's frequency entries, ascending by start time, the first row of
  // each start time kept; empty when no row survives.
  Result<std::vector<FrequencyEntry>, FeedError> frequency_entries(const GtfsTrip& trip,
                                                                   std::span<const uint32_t> rows) {
    bool readable = false, unreadable = false;
    int64_t lo = 0, hi = 0;
    for (uint32_t r : rows) {
      const int64_t s = f_.frequencies[r].start_time;
      if (s == kUnreadableInt) {
        unreadable = true;
      } else if (!readable) {
        readable = true;
        lo = hi = s;
      } else {
        lo = std::min(lo, s);
        hi = std::max(hi, s);
      }
    }
    // Readable times must span less than 2^31 seconds. If an unreadable one is present they must
    // also be all positive or all negative: -5 and 10, or 0 alone, leave it no definite place.
    if (readable && (hi - lo >= kTwoTo31 || (unreadable && lo <= 0 && hi >= 0)))
      return err(FeedError::transit_build("the frequency entries of trip " + quoted_id(trip.trip_id) +
                                          " have start times that cannot be put in order (2^31 seconds or "
                                          "more apart, or unreadable ones mixed "
                                          "with others); correct their start_time in frequencies.txt"));
    // An unreadable start time sorts after the others, or before them when
    // they are all negative.
    const int64_t unreadable_key =
        readable && hi < 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    auto key = [&](uint32_t r) {
      const int32_t s = f_.frequencies[r].start_time;
      return s == kUnreadableInt ? unreadable_key : int64_t{s};
    };
    std::vector<uint32_t> order(rows.begin(), rows.end());
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return key(a) < key(b); });
    std::vector<FrequencyEntry> entries;
    for (size_t i = 0; i < order.size(); ++i) {
      // The comparison is with the previous sorted row, even if that row was itself dropped. If
      // the first row for start 100 ends at 50, a second one ending at 900 is skipped too.
      if (i > 0 && key(order[i]) == key(order[i - 1])) continue;
      const GtfsFrequency& f = f_.frequencies[order[i]];
      // An entry that ends at the moment it starts is kept.
      if (f.end_time < f.start_time) continue;
      entries.push_back(FrequencyEntry{f.start_time, f.end_time, f.headway_secs, f.exact_times});
    }
    return entries;
  }

  // The trips of each pattern of this feed by first departure, equal ones in
  // trip_id order (the order they were added in).
  Status<FeedError> sort_trips() {
    for (size_t p = first_pattern_; p < t_.patterns.size(); ++p) {
      auto& trips = t_.patterns[p].trips;
      if (trips.size() < 2) continue;
      // Every stored trip has at least one stop time, so departures[0] exists. For frequency trips
      // it is the offset from the first arrival, not a time of day.
      auto [lo, hi] = std::minmax_element(trips.begin(), trips.end(), [](const Trip& a, const Trip& b) {
        return a.departures[0] < b.departures[0];
      });
      // Widening to 64 bits comes before the subtraction, which could overflow 32 bits for times
      // far apart.
      if (int64_t{hi->departures[0]} - lo->departures[0] >= kTwoTo31)
        return err(
            FeedError::transit_build("the trips of route " + quoted_id(t_.patterns[p].route_id) +
                                     " leave at times so far apart (2^31 seconds or more) that they cannot "
                                     "be sorted; correct their stop times"));
      std::stable_sort(trips.begin(), trips.end(),
                       [](const Trip& a, const Trip& b) { return a.departures[0] < b.departures[0]; });
    }
    return Unit{};
  }

  // Reports success, so that `return count(...)` skips one trip and the loop in run goes on.
  Status<FeedError> count(LeftOutKind kind) {
    ++counts_[kind];
    return Unit{};
  }

  TransitLayer& t_;
  const GtfsFeed& f_;
  std::string_view name_;
  size_t first_pattern_ = 0;
  LeftOutCounts counts_{};

  // This map and service_index_ give places in the layer, not rows of the feed.
  std::unordered_map<std::string_view, uint32_t> stop_index_;
  std::unordered_map<std::string_view, uint32_t> service_index_;
  std::unordered_map<std::string_view, const GtfsRoute*> route_rows_;  // route_types too
  std::map<std::string_view, const std::string*> agencies_;            // key -> agency_name
  std::vector<uint32_t> trip_rows_;                                    // slot -> trips.txt row
  Buckets stop_times_;                                                 // slot -> stop_times rows
  Buckets frequencies_;                                                // slot -> frequencies rows
  std::unordered_map<std::string_view, RouteIdx> route_index_;
  std::unordered_map<std::string_view, ShapeUse> shape_cache_;
  std::unordered_map<PatternKey, uint32_t, PatternKeyHash> pattern_index_;

  // Per-trip scratch, reused from trip to trip.
  std::vector<uint32_t> rows_;  // the current trip's stop_times rows
  PatternKey key_;
  std::vector<StopTimeInput> inputs_;
  std::vector<int32_t> arrivals_, departures_;
};

}  // namespace

Result<LeftOutCounts, FeedError> build_transit_layer(TransitLayer& layer, const GtfsFeed& feed,
                                                     std::string_view feed_name) {
  // The builder and its indexes go away on return; the result holds only the counts of left-out
  // trips.
  return FeedBuilder(layer, feed, feed_name).run();
}

}  // namespace velkora
