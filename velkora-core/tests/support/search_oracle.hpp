// An independent model of the one-origin street search for the tests: a
// Dijkstra search (Boost.Graph) on the graph that a StreetRouter describes.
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
// The graph is built once per layer and router; each origin only replaces
// the two arcs of its seeds.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "street/layer.hpp"
#include "street/link.hpp"
#include "street/routing/router.hpp"

namespace velkora::testing {

inline constexpr int64_t kOracleUnreached = std::numeric_limits<int64_t>::max();

class SearchOracle {
 public:
  SearchOracle(const StreetLayer& layer, const StreetRouter& router);
  ~SearchOracle();
  SearchOracle(const SearchOracle&) = delete;
  SearchOracle& operator=(const SearchOracle&) = delete;

  // Per vertex the earliest time of a search from `origin` up to `limit`
  // seconds; kOracleUnreached where no label exists.
  std::vector<int64_t> vertex_times(const Linkage& origin, int32_t limit);

  // Arcs of the graph (seed arcs excluded).
  size_t arc_count() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The search's vertex_times with 2147483647 read as kOracleUnreached.
std::vector<int64_t> as_oracle_times(const std::vector<int32_t>& vertex_times);

}  // namespace velkora::testing
