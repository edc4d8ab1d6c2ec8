// Multi-criteria itineraries: the public-transport itineraries of one pair
// found by the multi-criteria search (raptor/mcraptor.hpp), one per distinct
// sequence of routes, and the step that turns one transit path into an
// ItineraryPlan with its access, ride, transfer and egress legs.
//
// A pair runs on one worker: the access search from the origin and the
// backward egress search from the destination (in that order, both handed
// the pair's via-way recorder), the search over the sampled departures, and
// the merge of the paths of every departure into a table keyed by the
// path's description (its route ids joined by "|", or the street mode of
// the direct trip), where each description keeps its fastest path. The
// table iterates as java.util.HashMap would and the departures and egress
// stops as Trove's TIntHashSet would, so the order of the itineraries is
// that of the reference planner.
//
// The multi-criteria pattern tables belong to the request's transit context
// and are built once, by the first pair that needs them; everything else of
// the context is only read.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/core_error.hpp"
#include "base/result.hpp"
#include "fares/calculator.hpp"
#include "itinerary/records.hpp"
#include "itinerary/transit.hpp"
#include "itinerary/via.hpp"
#include "raptor/mcraptor.hpp"
#include "street/link.hpp"
#include "street/routing/p2p.hpp"

namespace velkora {

// One step of a transit path between two stops: a walking transfer or a ride.
struct PathLeg {
  enum class Kind : uint8_t { Transfer = 0, Ride = 1 };
  Kind kind = Kind::Transfer;
  // Transfer.
  uint32_t from_stop = 0;
  uint32_t to_stop = 0;
  int32_t walk_time = 0;  // s
  // Ride.
  int32_t in_vehicle_time = 0;  // s, arrival at the alighting stop minus boarding
  int32_t wait = 0;             // s, boarding minus the arrival at the boarding stop
  // Both: the path's fare in whole cents after this step (0 without fares).
  int32_t fare = 0;
  // Ride.
  uint64_t pattern = 0;
  uint64_t board_pos = 0;  // positions in the pattern's stop list
  uint64_t alight_pos = 0;

  static PathLeg transfer(uint32_t from, uint32_t to, int32_t walk_time, int32_t fare) noexcept {
    PathLeg l;
    l.kind = Kind::Transfer;
    l.from_stop = from;
    l.to_stop = to;
    l.walk_time = walk_time;
    l.fare = fare;
    return l;
  }
  static PathLeg ride(int32_t in_vehicle_time, int32_t wait, int32_t fare, uint64_t pattern,
                      uint64_t board_pos, uint64_t alight_pos) noexcept {
    PathLeg l;
    l.kind = Kind::Ride;
    l.in_vehicle_time = in_vehicle_time;
    l.wait = wait;
    l.fare = fare;
    l.pattern = pattern;
    l.board_pos = board_pos;
    l.alight_pos = alight_pos;
    return l;
  }
  friend bool operator==(const PathLeg&, const PathLeg&) = default;
};

// A path of one pair before geometry: the transit legs in travel order, or,
// for the direct street trip, no legs and the trip's plan.
struct PathCandidate {
  std::vector<PathLeg> legs;
  std::optional<ItineraryPlan> direct;
  int32_t departure = 0;  // s after midnight, leaving the origin
  int32_t duration = 0;   // s to the destination
  int32_t fare = 0;       // whole cents; 0 for the direct trip and without fares
};

// An access (forward) or egress (backward) street search of a pair in
// `mode` at the request's speeds: stops reported through the context's
// vertex_stops from 0 s on foot and from 300 s by bicycle or car, limited to
// the mode's time limit x 60 s. Not yet seeded.
P2pSearch stop_search(const ItineraryTransitContext& ctx, StreetMode mode, bool backward);

// A pair's access or egress search after its run, with the point's
// standard linking (300 m, else 1,600 m) for the search's mode; `ran` when
// the search was seeded and run.
struct PairStopSearch {
  P2pSearch search;
  Linkage linkage;
  bool ran = false;
};

// The access search from the origin in the request's mode, started from the
// origin's linkage when it links; bracketed by the recorder.
PairStopSearch access_stop_search(const ItineraryTransitContext& ctx, double lat, double lon,
                                  std::vector<uint32_t>& scratch, ViaWayRecorder& recorder);

// The backward egress search towards the destination in the request's
// egress mode, from both directions of the destination's linked edge (the
// distance along the edge from each end, with the off-street distance);
// bracketed by the recorder. Its `note` holds the refusal of a car search
// through a restriction with two or more via ways.
PairStopSearch egress_stop_search(const ItineraryTransitContext& ctx, double lat, double lon,
                                  std::vector<uint32_t>& scratch, ViaWayRecorder& recorder);

// The mode text of a ride by its pattern's GTFS route_type (the transit mode
// names and "AIR"), or "unsupported GTFS route_type {type}".
Result<std::string, std::string> ride_mode_text(int32_t route_type);

// The plan of one transit path: per leg in order, a transfer walk (straight
// line, then the walked street path; itinerary/transit) or a ride (its mode,
// route id, the shape cut between its stops, their stop ids with
// osm_link_ids); the access leg from `access` at the first stop's vertex in
// front, and, with a destination link, the egress leg from `egress` at the
// last stop's vertex to the destination at the end. With fares the
// cumulative fares are 0 for the access leg, each leg's fare, and the last
// fare for the egress leg. Nothing when the egress leg's path cannot be
// built; an error for an unsupported route_type or a shape that cannot be
// cut ("not supported: " and the reason).
Result<std::optional<ItineraryPlan>, std::string> build_mc_itinerary(
    const ItineraryTransitContext& ctx, PathCandidate candidate, const P2pSearch& access,
    const P2pSearch& egress, const std::optional<Linkage>& destination, double dest_lat,
    double dest_lon, bool with_fares, std::vector<uint32_t>& scratch);

// The fares of a request with a fare structure: the context's calculator
// and its max_fare in whole cents.
struct McFareTables {
  const FareCalculator* calculator = nullptr;
  int32_t max_fare_cents = 0;
};

// The description of a path and the path, as one departure found it.
using DescribedPath = std::pair<PathCandidate, std::string>;

// The paths of departure `departure` ending in the destination labels
// `labels` (records of `state`), in that order: each walked back to its
// access label, its legs in travel order, its description the non-empty
// route ids of its rides joined by "|". Appends to `out`.
void collect_departure_paths(const McRaptorState& state, const TransitLayer& transit,
                             int32_t departure, std::span<const int32_t> labels,
                             std::vector<DescribedPath>& out);

// The router settings of a pair (see mc_itineraries).
McRaptorParams mc_itinerary_params(const ItineraryRequest& request, double from_lat, double from_lon,
                                   const std::optional<McFareTables>& fares);

// The itineraries of one pair by the multi-criteria search, ordered: the
// direct trip (copied) and every transit path, one per description, each
// the fastest merged for it; those within max_trip_duration (and, with
// fares, the fare limit) kept; direct trip first, then by leg count, then
// by duration; with shortest_path only the first of the least duration.
// Errors end the pair: the candidate table's bucket overflow, the egress
// search's refusal, the sampler's and the search's errors, those of
// build_mc_itinerary; Cancelled when the cancel flag is raised at a
// departure or after the last one.
Result<std::vector<ItineraryPlan>, CoreError> mc_itineraries(
    const ItineraryTransitContext& ctx, double from_lat, double from_lon, double to_lat,
    double to_lon, const std::optional<ItineraryPlan>& direct,
    const std::optional<McFareTables>& fares, std::vector<uint32_t>& scratch,
    ViaWayRecorder& recorder);

}  // namespace velkora
