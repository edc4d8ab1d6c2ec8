// The public-transport half of a network: stops, services, routes, shapes and
// trip patterns of every GTFS feed, in index spaces shared by all searches,
// with the bookkeeping the network build keeps per feed. A Network holds one
// exactly when at least one feed was built into it.
//
// Index spaces are global over the feeds: every stop, service, pattern, route
// and shape index counts from 0 in the order of addition, and each feed takes
// one contiguous range of each, after the feeds added before it. Within a
// feed, stops stand in byte order of their stop_id and services in byte order
// of service_id; patterns in the order the trip loop made them; routes and
// shapes in the order a new pattern first used them. Texts of route_id,
// service_id and trip_id are unique only within their feed; stop ids carry
// the feed's name in front and are unique over the layer.
#pragma once

#include <array>
#include <optional>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/ids.hpp"

namespace velkora {

// One service: an optional calendar (start and end date written yyyymmdd,
// weekday flags Monday first) and the exception dates. The calendar dates are
// kept as the feed wrote them, never checked as dates (0 when the field was
// empty, -2147483648 when it is not an integer); a service that only
// calendar_dates.txt names has no calendar.
struct Service {
  int32_t start_date = 0;
  std::array<bool, 7> weekdays{};
  int32_t end_date = 0;
  bool has_calendar = false;
  std::unordered_map<int32_t, bool> exceptions;  // date -> runs that day
};

// One row of frequencies.txt as a trip keeps it. A trip's entries stand in
// ascending start_time, no two sharing one, except that at most one entry has
// the unreadable start time -2147483648: it stands after the others, or
// before them when every readable start time of the trip is negative.
struct FrequencyEntry {
  int32_t start_time = 0;    // seconds after midnight; -2147483648 when unreadable
  int32_t end_time = 0;      // never below start_time
  int32_t headway_secs = 0;  // as read: 0 when empty, -2147483648 when unreadable
  bool exact_times = false;
};

struct Trip {
  std::string trip_id;  // the feed's trip_id, no feed name in front
  // One per stop position, seconds after midnight of the service day; for a
  // trip with frequency entries, seconds after its own first arrival (so its
  // first arrival is 0). Each arrival is at least the departure before it and
  // each departure at least its arrival.
  std::vector<int32_t> arrivals;
  std::vector<int32_t> departures;
  std::vector<FrequencyEntry> frequencies;  // empty for a scheduled trip
  uint32_t service = 0;                     // service index
};

// Trips that share a route_id, the same stops in the same order and the same
// pickup and drop-off type codes. The trips stand in ascending first
// departure, equal ones in byte order of trip_id; their first departures lie
// less than 2^31 s apart. A pattern may have no trips (they were left out
// after it was made); both flags are then false and `services` is empty.
struct Pattern {
  std::string route_id;
  std::vector<uint32_t> stops;  // stop indexes in travel order (a stop may repeat)
  std::vector<bool> pickup_allowed;    // false exactly where pickup_type is 1
  std::vector<bool> drop_off_allowed;  // false exactly where drop_off_type is 1
  std::vector<Trip> trips;
  std::vector<uint32_t> services;  // service indexes of its trips, ascending, no repeats
  int32_t route_type = 0;          // its route's route_type
  bool has_frequency_trips = false;
  bool has_scheduled_trips = false;
};

// A route that a pattern uses, with its agency. The agency id is "NONE" when
// the feed's only agency has an empty agency_id.
struct Route {
  std::string route_id;  // the feed's route_id, no feed name in front
  std::optional<std::string> agency_id;
  std::optional<std::string> agency_name;       // absent when empty or no agency was found
  std::optional<std::string> route_short_name;  // absent when empty
  std::optional<std::string> route_long_name;   // absent when empty
  int32_t route_type = 0;  // as read: 0 when empty, -2147483648 when unreadable
};

// Where a stop lies on its pattern's shape: on the segment from point
// `segment` to point `segment` + 1, `fraction` of the way along (0 to 1; NaN
// when both points and the stop carry one shape distance).
struct ShapePosition {
  uint32_t segment = 0;
  float fraction = 0;
};

// A shape point: longitude, then latitude, WGS 84 degrees.
using ShapePoint = std::pair<double, double>;

// Number of kinds of trips that a feed's build can leave out, in this order:
// without stop times, stop not found, route not found, service not found,
// untimed end, times out of order, no frequency entry.
inline constexpr size_t kLeftOutKinds = 7;
using LeftOutCounts = std::array<uint64_t, kLeftOutKinds>;
// Positions in LeftOutCounts.
enum LeftOutKind : size_t {
  kWithoutStopTimes = 0,
  kStopNotFound = 1,
  kRouteNotFound = 2,
  kServiceNotFound = 3,
  kUntimedEnd = 4,
  kTimesOutOfOrder = 5,
  kNoFrequencyEntry = 6,
};

// What the build keeps about each feed that went into the layer.
struct FeedRecord {
  std::string path;                                // the feed file's path (any bytes)
  std::vector<std::string> tables_in_subdirectory; // tables found only in a subfolder of the zip
  LeftOutCounts counts{};                          // trips left out, by kind
  bool agency_absent = false;                      // the archive has no agency.txt
};

struct TransitLayer {
  std::vector<std::string> feeds;              // feed names, in build order
  IdxVec<StopIdx, std::string> stop_ids;       // stop -> "{feed}:{stop_id}"; its length is the stop count
  IdxVec<StopIdx, double> stop_lat;            // stop -> degrees; NaN when the feed gave none
  IdxVec<StopIdx, double> stop_lon;
  IdxVec<StopIdx, int32_t> stop_vertex;        // stop -> street vertex, -1 when not linked
  IdxVec<ServiceIdx, Service> services;
  IdxVec<PatternIdx, Pattern> patterns;
  IdxVec<StopIdx, std::vector<uint32_t>> patterns_of_stop;  // stop -> patterns, ascending, no repeats
  std::vector<FeedRecord> feed_records;                      // one per feed, in build order
  IdxVec<StopIdx, std::optional<std::string>> stop_names;    // stop -> stop_name, absent when empty
  IdxVec<ServiceIdx, std::string> service_ids;               // service -> the feed's service_id
  IdxVec<RouteIdx, Route> routes;
  IdxVec<PatternIdx, RouteIdx> pattern_route;                // pattern -> its route
  IdxVec<PatternIdx, std::optional<ShapeIdx>> pattern_shape; // pattern -> its shape, if any
  // pattern -> where each of its stops lies on its shape; absent when the
  // feed's shape distances do not give the positions.
  IdxVec<PatternIdx, std::optional<std::vector<ShapePosition>>> pattern_shape_positions;
  IdxVec<ShapeIdx, std::vector<ShapePoint>> shapes;  // shape -> points by shape_pt_sequence, at least two
  LeftOutCounts left_out_totals{};                   // summed over the feeds
  bool has_frequencies = false;  // some pattern has a trip with frequency entries
  bool has_schedules = false;    // some pattern has a trip without them
};

// The walking transfers between the stops of a network with feeds.
struct WalkTransfers {
  // Per stop: every street vertex its walk search reached with the walking
  // distance in mm, ascending by vertex; absent for a stop not linked.
  std::vector<std::optional<std::vector<std::pair<uint32_t, int32_t>>>> stop_walk_tables;
  // Per stop: (target stop, distance in mm).
  std::vector<std::vector<std::pair<uint32_t, int32_t>>> transfers;
};

// Per stop, the patterns that stop there, each once, ascending.
void fill_patterns_of_stop(TransitLayer& layer);

// Checks the invariants that tie the layer together: lengths of the per-stop,
// per-service and per-pattern columns, references in range, each feed's
// contiguous ranges (stops by their feed's name, which `feeds` must hold)
// and orders, stop ids unique, patterns and routes and shapes within one
// feed, pattern and trip lengths, times in order, trips sorted by first
// departure, frequency entries in order, the flags and services of patterns,
// and routes matching their patterns. `patterns_of_stop` is checked when it
// has been filled. Gives the first broken one as a text, or nothing. For
// tests and debug builds.
std::optional<std::string> check_layer_invariants(const TransitLayer& layer);

}  // namespace velkora
