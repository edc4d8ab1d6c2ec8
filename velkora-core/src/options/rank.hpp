// The last stage of a pair's trip options: the groups of its option map
// ranked, cut to max_options, each with its itinerary when asked for, as
// TripOption records (one per option, at its best departure, with every
// departure minute at which the search found it).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/core_error.hpp"
#include "base/result.hpp"
#include "itinerary/records.hpp"
#include "options/context.hpp"
#include "options/record.hpp"
#include "street/link.hpp"
#include "street/routing/p2p.hpp"

namespace velkora {

struct TripOption {
  std::optional<double> fare;  // money units; absent without a fare structure
  std::optional<Itinerary> itinerary;
  std::vector<int32_t> departures;               // s after midnight, ascending
  std::vector<int32_t> departure_total_seconds;  // s, same order
  std::vector<double> departure_total_times;     // minutes with one decimal
  std::string description;
  uint64_t pair = 0;          // from 0
  double total_time = 0;      // minutes with one decimal
  double walk_time = 0;       // minutes with one decimal
  int32_t option = 0;         // rank in the pair, from 1
  int32_t total_seconds = 0;
  int32_t transfers = 0;
  int32_t walk_seconds = 0;
  int32_t departure_time = 0;  // s after midnight
  int32_t arrival_time = 0;    // departure_time + total_seconds

  friend bool operator==(const TripOption&, const TripOption&) = default;
};

// What the ranking needs of a pair besides its map: the direct trip, the
// access and egress searches (absent without transit modes), the
// destination's link and point, the worker's scratch list.
struct RankInputs {
  const std::optional<ItineraryPlan>* direct = nullptr;
  const P2pSearch* access = nullptr;
  const P2pSearch* egress = nullptr;
  const std::optional<Linkage>* destination = nullptr;
  double dest_lat = 0;
  double dest_lon = 0;
  std::vector<uint32_t>* scratch = nullptr;
};

// The groups ranked by best total time, fare, transfers, walk, best
// departure and description bytes (stable: ties keep key order), the first
// max_options of them (0 keeps all), each turned into a TripOption. An error
// of the itinerary builder ends the pair with its text.
Result<std::vector<TripOption>, CoreError> rank_options(OptionMap map, const TripOptionsContext& context,
                                                        uint64_t pair, const RankInputs& inputs);

}  // namespace velkora
