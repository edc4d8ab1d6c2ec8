// An independent model of the one-origin street search for the tests: a
// Dijkstra search (Boost.Graph) on a graph built here from the street layer
// alone, with edge times, seeds and destination times worked out from the
// edge lengths, flags, car speeds, slope factors and the linkages as the
// routing rules state them (nothing is taken from the router or the search).
//
// Edge times: walking and cycling take ceil(metres / speed in m/s) with the
// slope adjustment (the time times the edge's factor, halves rounded up,
// added, and a result below 2 made 1); a bicycle walks the edges it may not
// ride at its stress limit but may walk; cars take ceil(metres / (cm/s of
// the edge / 100)). Seeds: the whole metres to the pair's ends divided by
// the speed and truncated, plus the off-street millimetres divided by the
// walking mm/s.
//
// A graph node is a label. For cars it is a directed edge (the time at the
// edge's head), so that a step pays the edge's seconds plus the turn cost
// from the arrival bearing of the incoming edge to the start bearing of the
// outgoing one. For walking and cycling it is a vertex together with whether
// it was entered by a connector (link) edge, so that no path takes two
// connector edges in a row. Every step costs at least one second, labels
// exist below the time limit or as the seeds, and a vertex's time is the
// smallest of its labels. Turn restrictions are not modelled: compare it
// with searches whose router has `restrictions` false, or on layers where no
// restriction can apply.
//
// The graph is built once per layer and mode; each origin only replaces the
// two arcs of its seeds.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "street/layer.hpp"
#include "street/link.hpp"
#include "street/mode.hpp"

namespace velkora::testing {

inline constexpr int64_t kOracleUnreached = std::numeric_limits<int64_t>::max();

// What a street request routes with: the mode, the speeds in km/h and the
// bicycle's stress limit.
struct OracleRequest {
  StreetMode mode = StreetMode::Walk;
  double walk_kmh = 3.6;
  double bike_kmh = 12.0;
  uint32_t max_lts = 2;
};

class SearchOracle {
 public:
  SearchOracle(const StreetLayer& layer, const OracleRequest& request);
  ~SearchOracle();
  SearchOracle(const SearchOracle&) = delete;
  SearchOracle& operator=(const SearchOracle&) = delete;

  // Per vertex the earliest time of a search from `origin` up to `limit`
  // seconds; kOracleUnreached where no label exists.
  std::vector<int64_t> vertex_times(const Linkage& origin, int32_t limit);

  // The seconds from `origin` to the point linked as `destination`, after
  // vertex_times(origin, ...): along the pair when both lie on one pair,
  // else through the nearer reached end of the destination's pair; nothing
  // when neither end was reached or the destination's edge has no speed.
  std::optional<int64_t> time_to(const Linkage& origin, const Linkage& destination) const;

  // The traversal seconds of directed edge e; -1 when the mode may not use it.
  int32_t edge_seconds(uint32_t e) const;

  // Arcs of the graph (seed arcs excluded).
  size_t arc_count() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The search's vertex_times with 2147483647 read as kOracleUnreached.
std::vector<int64_t> as_oracle_times(const std::vector<int32_t>& vertex_times);

}  // namespace velkora::testing
