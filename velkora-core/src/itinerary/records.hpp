// Itineraries as the builders plan them (seconds, cents, raw geometry) and as
// every consumer reads them (minutes with one decimal, currency units, clock
// text, geometry without consecutive repeats), and the one step between the
// two, assemble_segments. The itinerary and trip-option files and the R
// result columns read the assembled records only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/ids.hpp"
#include "geometry/jts.hpp"

namespace velkora {

// ---- as planned ------------------------------------------------------------

struct LegPlan {
  std::string mode;   // "WALK", "BICYCLE" or "CAR", or the transit mode of a ride
  std::string route;  // route id of a ride; empty for a street leg
  std::vector<Point> points;           // (longitude, latitude) degrees, in travel order
  std::vector<int64_t> osm_id_list;    // OSM way ids; empty when not asked for, and for rides
  std::vector<EdgeIdx> edge_id_list;   // directed street edges; likewise
  std::string board_stop_id;           // GTFS stop id where a ride boards; empty if none
  std::string alight_stop_id;          // ... and where it alights
  int32_t duration = 0;  // s moving
  int32_t wait = 0;      // s waiting before the leg
  int32_t distance = 0;  // m
};

struct ItineraryPlan {
  std::vector<LegPlan> legs;  // in travel order
  // Meaningful only with cumulative fares.
  int32_t total_fare_cents = 0;
  // Per leg, the fare paid up to and including it; absent when no fare is
  // computed.
  std::optional<std::vector<int32_t>> cumulative_fares_cents;
  // Ordering keys of the builders (street-only first, then leg_count, then
  // travel_time); assembly never reorders. leg_count is the ride and transfer
  // legs of a transit plan, 1 for a direct street trip.
  uint64_t leg_count = 0;
  int32_t departure = 0;    // s after midnight
  int32_t travel_time = 0;  // s, as the search found it
  int32_t duration = 0;     // s, as reported
  bool street_only = false;
};

// ---- as reported -----------------------------------------------------------

struct Segment {
  std::optional<double> cumulative_fare;  // currency units; present exactly with plan fares
  std::string mode;
  std::string route;
  std::vector<Point> geometry;  // the leg's points without consecutive repeats
  std::vector<int64_t> osm_id_list;
  std::vector<EdgeIdx> edge_id_list;
  std::string board_stop_id;
  std::string alight_stop_id;
  double segment_duration = 0;  // minutes, one decimal
  double wait = 0;              // minutes, one decimal
  int32_t duration_seconds = 0;
  int32_t wait_seconds = 0;
  int32_t distance = 0;  // m

  // Every field equal; doubles compare numerically, so a NaN makes a segment
  // unequal even to itself.
  friend bool operator==(const Segment&, const Segment&) = default;
};

struct Itinerary {
  std::optional<double> total_fare;  // currency units; present exactly with plan fares
  std::string departure_time;        // clock text of `departure`
  std::vector<Segment> segments;     // one per leg
  double total_duration = 0;         // minutes, one decimal
  uint32_t option = 0;               // 1-based position among the assembled plans
  int32_t departure = 0;             // s after midnight
  int32_t duration = 0;              // s
  int32_t total_distance = 0;        // m, the segments' sum (wrapping)

  // As for Segment: the replays of a pair compare their results this way.
  friend bool operator==(const Itinerary&, const Itinerary&) = default;
};

// ---- assembly ----------------------------------------------------------------

// Minutes with one decimal: floor(s / 60 x 10 + 0.5), taken as a 64-bit
// integer (NaN gives 0, saturating), then / 10, all in double precision:
// 90 s give 1.5, 100 s 1.7, 29 s 0.5, 2 s 0.0, 3599 s 60.0.
double minutes_one_decimal(double seconds) noexcept;

// One itinerary per plan, in the same order, option i + 1 for plan i. Texts
// and id lists move from the plans; only the geometry is rebuilt. A plan
// whose cumulative fares are fewer than its legs is an internal fault. Keeps
// no state: workers call it concurrently.
std::vector<Itinerary> assemble_segments(std::vector<ItineraryPlan> plans);

}  // namespace velkora
