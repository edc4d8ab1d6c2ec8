#include "search_oracle.hpp"

#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/dijkstra_shortest_paths.hpp>

#include <algorithm>

#include "street/routing/search.hpp"

namespace velkora::testing {

namespace {

using Graph = boost::adjacency_list<boost::vecS, boost::vecS, boost::directedS, boost::no_property,
                                    boost::property<boost::edge_weight_t, int64_t>>;

// Bearings in whole degrees, from the layer's bytes (not from the router).
int32_t degrees(uint8_t b) { return static_cast<int8_t>(b) * 180 / 128; }
int32_t start_degrees(const StreetLayer& l, uint32_t e) {
  return degrees((e & 1) ? static_cast<uint8_t>(l.bearing_out[e / 2] + 128) : l.bearing_in[e / 2]);
}
int32_t end_degrees(const StreetLayer& l, uint32_t e) {
  return degrees((e & 1) ? static_cast<uint8_t>(l.bearing_in[e / 2] + 128) : l.bearing_out[e / 2]);
}
bool is_link(const StreetLayer& l, uint32_t e) { return (l.edge_flags[e] & edge_flags::kConnector) != 0; }

// The turn cost classes, written apart from the search's.
int64_t turn_seconds(int32_t in, int32_t out) {
  int32_t a = ((in - out) % 360 + 360) % 360;
  if (a < 27 || a >= 333) return 0;
  if (a < 153) return 30;
  if (a < 207) return 90;
  return 10;
}

}  // namespace

struct SearchOracle::Impl {
  const StreetLayer& l;
  const StreetRouter& r;
  bool car;
  size_t nodes;
  Graph g;
  std::vector<int64_t> dist;
  Impl(const StreetLayer& layer, const StreetRouter& router)
      : l(layer), r(router), car(r.mode == StreetMode::Car), nodes(car ? layer.edge_count() : 2 * layer.vertex_count()),
        g(nodes + 1) {
    std::vector<int32_t> secs(l.edge_count(), -1);
    for (const RouterEdge& x : router.edges) secs[x.edge] = x.seconds;
    const size_t V = l.vertex_count(), E = l.edge_count();
    if (car) {
      for (uint32_t e = 0; e < E; ++e)
        for (uint32_t x : out_edges(l, edge_head(l, e))) {
          if (secs[x] < 0 || (is_link(l, e) && is_link(l, x))) continue;
          int64_t w = secs[x] + turn_seconds(end_degrees(l, e), start_degrees(l, x));
          boost::add_edge(e, x, std::max<int64_t>(w, 1), g);
        }
    } else {
      for (uint32_t v = 0; v < V; ++v)
        for (int by_link = 0; by_link < 2; ++by_link)
          for (uint32_t x : out_edges(l, v)) {
            if (secs[x] < 0 || (by_link && is_link(l, x))) continue;
            boost::add_edge(2 * v + by_link, node_of_edge(x), std::max<int64_t>(secs[x], 1), g);
          }
    }
    dist.resize(nodes + 1);
  }
  size_t node_of_edge(uint32_t e) const { return car ? e : 2 * edge_head(l, e) + (is_link(l, e) ? 1 : 0); }
};

SearchOracle::SearchOracle(const StreetLayer& layer, const StreetRouter& router)
    : impl_(std::make_unique<Impl>(layer, router)) {}
SearchOracle::~SearchOracle() = default;

size_t SearchOracle::arc_count() const { return boost::num_edges(impl_->g) - boost::out_degree(impl_->nodes, impl_->g); }

std::vector<int64_t> SearchOracle::vertex_times(const Linkage& origin, int32_t limit) {
  Impl& m = *impl_;
  const StreetLayer& l = m.l;
  // The seeds come from the search's own seeding: the oracle checks the search.
  const auto seeds = seed_origin_edge(l, m.r, origin);
  boost::clear_out_edges(m.nodes, m.g);
  for (const Seed& s : seeds) boost::add_edge(m.nodes, m.node_of_edge(s.edge), s.time, m.g);
  std::fill(m.dist.begin(), m.dist.end(), kOracleUnreached);
  boost::dijkstra_shortest_paths(m.g, m.nodes, boost::distance_map(m.dist.data()));
  std::vector<int64_t> out(l.vertex_count(), kOracleUnreached);
  auto lower = [&](uint32_t v, int64_t t) { out[v] = std::min(out[v], t); };
  for (const Seed& s : seeds) lower(edge_head(l, s.edge), s.time);
  for (size_t n = 0; n < m.nodes; ++n)
    if (m.dist[n] < limit) lower(m.car ? edge_head(l, static_cast<uint32_t>(n)) : static_cast<uint32_t>(n / 2), m.dist[n]);
  return out;
}

std::vector<int64_t> as_oracle_times(const std::vector<int32_t>& t) {
  std::vector<int64_t> out(t.size());
  for (size_t i = 0; i < t.size(); ++i) out[i] = t[i] == 2147483647 ? kOracleUnreached : t[i];
  return out;
}

}  // namespace velkora::testing
