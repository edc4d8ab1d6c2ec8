// The transit side of itineraries and trip options: the context a request
// prepares once and shares read-only with its workers, and the pieces that
// turn routing results into legs (a stop's access time, where a ride boards
// and alights in its pattern, transfer walks between stops, the egress walk
// to the destination) together with the reason text with which a pair goes
// from the fastest-trip router to the multi-criteria router.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/ids.hpp"
#include "base/result.hpp"
#include "fares/calculator.hpp"
#include "geometry/jts.hpp"
#include "itinerary/records.hpp"
#include "itinerary/request.hpp"
#include "raptor/mc_pattern_table.hpp"
#include "raptor/range_raptor.hpp"
#include "raptor/timetable.hpp"
#include "street/layer.hpp"
#include "street/link.hpp"
#include "street/routing/p2p.hpp"
#include "transit/layer.hpp"
#include "transit/mode.hpp"
#include "transit/services.hpp"

namespace velkora {

// The first sentence of the refusal of detailed itineraries on a network
// whose feeds ran trips by frequency.
inline constexpr std::string_view kFrequenciesRefusal =
    "None of the GTFS feeds used to create the transit network can contain a 'frequencies' table.";

// Prepared once per request on the driver's thread; the workers only read
// it (but for the multi-criteria pattern tables, built once on first use).
// The layers, the walking transfers and the request belong to the
// caller and must outlive it.
struct ItineraryTransitContext {
  DayTimetable timetable;              // of the request's date and transit modes
  std::vector<int32_t> vertex_stops;   // street vertex -> its stop (the highest index), -1
  PatternFlags pattern_modes;          // pattern -> 1 when it may be ridden on the date
  ServiceFlags active_services;        // service -> 1 when it runs on the date
  const StreetLayer* street = nullptr;  // the layer in use (a scenario's copy or the network's)
  const TransitLayer* transit = nullptr;
  const WalkTransfers* walk_transfers = nullptr;
  const ItineraryRequest* request = nullptr;
  // The multi-criteria search's pattern tables: empty at creation, built
  // once by the first pair that needs them (init_mc_pattern_table, whose
  // once-guard makes the others wait) and then shared. The one part of the
  // context that changes after preparation.
  std::unique_ptr<McPatternTableOnce> mc_pattern_table = std::make_unique<McPatternTableOnce>();
  std::optional<FareCalculator> fares;
  // With fares only: the request's max_fare in whole cents,
  // floor(double(float(max_fare) x 100f) + 0.5) saturated, and 2147483647
  // for an infinite or NaN max_fare.
  std::optional<int32_t> max_fare_cents;
};

// The context of a request, or the first failure as its text: with
// `allow_frequencies` false (detailed itineraries) a layer with frequency
// trips is refused with kFrequenciesRefusal and advice; then the date check;
// the timetable's and the pattern modes' errors.
Result<ItineraryTransitContext, std::string> prepare_itinerary_transit(
    const StreetLayer& street, const TransitLayer& transit, const WalkTransfers& walk_transfers,
    const ItineraryRequest& request, std::optional<FareCalculator> fares, bool allow_frequencies);

// max_fare in the whole cents of the context (see max_fare_cents): as the
// transit matrices convert it (max_fare_in_cents), but NaN, like an
// infinite max_fare, gives 2147483647.
int32_t itinerary_max_fare_cents(double max_fare) noexcept;

// The access time of `stop` among an origin's access stops (AccessStops,
// ascending by stop), found by bisection, or none.
std::optional<int32_t> access_time_of_stop(std::span<const std::pair<StopIdx, int32_t>> access_stops,
                                           StopIdx stop);

// The positions (i, j), i < j, of a ride's board and alight stops in its
// pattern: the first pair for which a trip departs at i at the board time
// and arrives at j at board time + ride time; without such a trip the pair
// of the smallest span (the earlier of equal spans). None when the alight
// stop never follows the board stop.
std::optional<std::pair<size_t, size_t>> ride_stop_positions(const TransitLayer& transit, PatternIdx p,
                                                             uint32_t board_stop, uint32_t alight_stop,
                                                             int32_t board_time, int32_t ride_time);

// A WALK leg of `seconds` from stop `from` to stop `to`: the straight line
// between their street vertices with its polyline length, or no points and
// 0 m for the same stop or a stop without vertex; no ids, no wait.
LegPlan straight_transfer_leg(const ItineraryTransitContext& ctx, uint32_t from, uint32_t to, int32_t seconds);

// Replaces the line of a straight transfer leg by the walked street path
// from the vertex of `from` to the vertex of `to` (linked for WALK by the
// standard linking with the worker's scratch list), searched within 1,000 m
// at the request's speeds, with its length and, with osm_link_ids, its ids.
// The leg stays as it is when a stop has no vertex, the target does not link
// or no path is found; its duration and wait never change.
void walk_transfer_path(const ItineraryTransitContext& ctx, LegPlan& leg, uint32_t from, uint32_t to,
                        std::vector<uint32_t>& scratch);

struct EgressPath {
  std::vector<Point> points;
  std::vector<EdgeIdx> edge_ids;
};

// The egress leg's line and directed edges from the label at the egress
// stop's vertex of a finished backward search, seeded on both directions of
// the destination's linked edge: the edges of the chain (a point equal to
// the one before it left out), the linked edge's points up to the snapped
// point, the destination point; the seed's edge joins the ids when the walk
// covers some of it. None when the chain does not end on the linked edge.
std::optional<EgressPath> egress_path_to_destination(const P2pSearch& search, uint32_t label,
                                                     const Linkage& destination, double dest_lat,
                                                     double dest_lon);

// "not supported: this trip is routed with the multi-criteria router because
// the fastest-trip router's path fails (" + why + ")".
std::string fallback_reason_text(std::string_view why);

}  // namespace velkora
