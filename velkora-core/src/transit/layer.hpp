// The public-transport half of a network: stops, services and trip patterns
// of every GTFS feed, in index spaces shared by all searches, with the
// bookkeeping the network build keeps per feed. Always present in a Network;
// without feeds every list is empty.
#pragma once

#include <array>
#include <optional>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace velkora {

// One service: an optional calendar (start and end date written yyyymmdd,
// weekday flags Monday first) and the exception dates.
struct Service {
  int32_t start_date = 0;
  std::array<bool, 7> weekdays{};
  int32_t end_date = 0;
  bool has_calendar = false;
  std::unordered_map<int32_t, bool> exceptions;  // date -> runs that day
};

struct FrequencyEntry {
  int32_t start_time = 0;  // seconds after midnight
  int32_t end_time = 0;
  int32_t headway_secs = 0;
  bool exact_times = false;
};

struct Trip {
  std::string trip_id;
  std::vector<int32_t> arrivals;    // one per stop position, seconds
  std::vector<int32_t> departures;
  std::vector<FrequencyEntry> frequencies;  // empty for a scheduled trip
  uint32_t service = 0;
};

// Trips that serve the same stops in the same order on one route.
struct Pattern {
  std::string route_id;
  std::vector<uint32_t> stops;  // stop indexes in travel order
  std::vector<bool> pickup_allowed;
  std::vector<bool> drop_off_allowed;
  std::vector<Trip> trips;
  std::vector<uint32_t> services;  // ascending, no repeats
  int32_t route_type = 0;
  bool has_frequency_trips = false;
  bool has_scheduled_trips = false;
};

// Number of kinds of trips that a feed's build can leave out, in this order:
// without stop times, stop not found, route not found, service not found,
// untimed end, times out of order, no frequency entry.
inline constexpr size_t kLeftOutKinds = 7;
using LeftOutCounts = std::array<uint64_t, kLeftOutKinds>;

// What the build keeps about each feed that went into the layer.
struct FeedRecord {
  std::string path;                                // the feed file's path (any bytes)
  std::vector<std::string> tables_in_subdirectory; // tables found only in a subfolder of the zip
  LeftOutCounts counts{};                          // trips left out, by kind
  bool agency_absent = false;                      // the archive has no agency.txt
};

struct TransitLayer {
  std::vector<std::string> feeds;     // feed names, in build order
  std::vector<std::string> stop_ids;  // "{feed}:{stop_id}"; its length is the stop count
  std::vector<double> stop_lat;       // degrees; NaN when the feed gave none
  std::vector<double> stop_lon;
  std::vector<int32_t> stop_vertex;   // street vertex of each stop, -1 when not linked
  std::vector<Service> services;
  std::vector<Pattern> patterns;
  std::vector<std::vector<uint32_t>> patterns_of_stop;  // ascending, no repeats
  std::vector<FeedRecord> feed_records;                 // one per feed, in build order
  LeftOutCounts left_out_totals{};                      // summed over the feeds
  bool has_frequencies = false;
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

}  // namespace velkora
