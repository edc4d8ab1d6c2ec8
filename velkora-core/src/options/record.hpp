// The option map of one pair: every journey a departure yields is recorded
// under a key of its route (the ride signature) and its fare, transfers and
// walk, so that the same journey found at several departure minutes becomes
// one option. Each group keeps its departures, its totals, its best journey
// (the first recorded with the least total time) and its description, such
// as "WALK > BUS 42 > WALK".
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "fares/rules.hpp"
#include "options/context.hpp"
#include "options/request.hpp"
#include "transit/layer.hpp"

namespace velkora {

// One leg of a transit journey: a ride or a walking transfer, seven signed
// 32-bit fields of which the first is the kind.
struct OptionLeg {
  static constexpr int32_t kRide = 0;
  static constexpr int32_t kTransfer = 1;

  int32_t kind = kRide;
  // A ride: pattern, board_position, alight_position, board_time (s),
  // arrival_time (s), wait (s, board_time minus the arrival at the boarding
  // stop). A transfer: from_stop, to_stop, duration (s), then unused.
  std::array<int32_t, 6> fields{};

  static OptionLeg ride(int32_t pattern, int32_t board_position, int32_t alight_position, int32_t board_time,
                        int32_t arrival_time, int32_t wait) noexcept {
    return {kRide, {pattern, board_position, alight_position, board_time, arrival_time, wait}};
  }
  static OptionLeg transfer(int32_t from_stop, int32_t to_stop, int32_t duration) noexcept {
    return {kTransfer, {from_stop, to_stop, duration, 0, 0, 0}};
  }
  bool is_ride() const noexcept { return kind == kRide; }
  int32_t pattern() const noexcept { return fields[0]; }
  int32_t board_position() const noexcept { return fields[1]; }
  int32_t alight_position() const noexcept { return fields[2]; }
  int32_t board_time() const noexcept { return fields[3]; }
  int32_t arrival_time() const noexcept { return fields[4]; }
  int32_t wait() const noexcept { return fields[5]; }
  int32_t from_stop() const noexcept { return fields[0]; }
  int32_t to_stop() const noexcept { return fields[1]; }
  int32_t duration() const noexcept { return fields[2]; }

  friend bool operator==(const OptionLeg&, const OptionLeg&) = default;
};

// The path of a transit journey, legs in travel order.
struct OptionPath {
  std::vector<OptionLeg> legs;
  uint32_t access_stop = 0;
  int32_t access_time = 0;  // s from the departure to the arrival at the access stop
  uint32_t egress_stop = 0;
  int32_t egress_time = 0;  // s
  friend bool operator==(const OptionPath&, const OptionPath&) = default;
};

// A journey's figures at one departure.
struct OptionSummary {
  int32_t total_time = 0;  // s
  int32_t fare = -1;       // cents; -1 without a fare structure
  int32_t transfers = 0;
  int32_t walk = 0;        // s
  int32_t departure_time = 0;  // s after midnight
};

// The key of the option map: the ride signature (element by element, a
// prefix first), the fare (signed), transfers (unsigned), walk (signed).
struct OptionKey {
  std::vector<uint32_t> signature;
  int32_t fare = -1;
  uint32_t transfers = 0;
  int32_t walk = 0;

  friend bool operator==(const OptionKey&, const OptionKey&) = default;
  friend bool operator<(const OptionKey& a, const OptionKey& b) noexcept {
    if (a.signature != b.signature) return a.signature < b.signature;
    if (a.fare != b.fare) return a.fare < b.fare;
    if (a.transfers != b.transfers) return a.transfers < b.transfers;
    return a.walk < b.walk;
  }
};

// Total time, fare, transfers and walk of a group's best journey.
struct OptionBest {
  int32_t total_time = 0;
  int32_t fare = -1;
  int32_t transfers = 0;
  int32_t walk = 0;
};

struct OptionGroup {
  std::vector<int32_t> departures;   // s after midnight, in recording order
  std::vector<int32_t> total_times;  // s, same order
  std::string description;
  std::optional<OptionPath> best_path;  // absent for the direct trip
  OptionBest best;
  int32_t best_departure = 0;
};

using OptionMap = std::map<OptionKey, OptionGroup>;

// (pattern, board_time) of the ride legs in travel order.
std::vector<FareRide> option_fare_rides(std::span<const OptionLeg> legs);

// [1, access mode, egress mode], then per ride its pattern's route index and
// the stops at its board and alight positions. (A direct trip's signature,
// [0, access mode], is made by the search.)
std::vector<uint32_t> ride_signature(const TransitLayer& transit, const TripOptionsRequest& request,
                                     std::span<const OptionLeg> legs);

// The name of a ride's mode by its pattern's GTFS route type: the transit
// mode's name, "AIR" for air services and for types without a mode.
std::string_view option_mode_name(int32_t route_type) noexcept;

// The description of a journey: the access mode's name for the direct trip
// (no path); else the access mode, "{mode} {label}" per ride (the route's
// short name, or its route_id when that is absent or empty) and the egress
// mode, joined with " > ".
std::string option_description(const TransitLayer* transit, const TripOptionsRequest& request,
                               const OptionPath* path);

// Records one journey of departure `departure`: appended to the group of its
// key (becoming its best when strictly faster), or a new group with its
// description. Departures are recorded in ascending order.
void record_option(OptionMap& map, const TripOptionsContext& context, const OptionSummary& summary,
                   int32_t departure, std::optional<OptionPath> path, std::vector<uint32_t> signature);

}  // namespace velkora
