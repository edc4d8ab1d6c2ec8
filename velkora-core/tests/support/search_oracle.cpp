/*
 * Turns a street layer into a weighted Boost graph and reads travel times off its shortest paths.
 * The constructor works out the seconds of the directed edges first, then adds the arcs, leaving
 * one extra node at the end as the source. vertex_times swaps that node's arcs for the origin's
 * two seeds, runs Dijkstra and reduces node distances to vertex times. It also stores the result,
 * which time_to reads, so time_to belongs after vertex_times for the same origin.
 */
#include "search_oracle.hpp"

#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/dijkstra_shortest_paths.hpp>

#include <algorithm>
#include <cmath>

namespace velkora::testing {

namespace {

using Graph = boost::adjacency_list<boost::vecS, boost::vecS, boost::directedS, boost::no_property,
                                    boost::property<boost::edge_weight_t, int64_t>>;

// The flag bits of a directed edge, as the layer stores them.
constexpr uint32_t kWalkBit = 0x1, kBikeBit = 0x2, kCarBit = 0x4, kLinkBit = 0x2000;
constexpr uint32_t kLts2Bit = 0x100, kLts3Bit = 0x200, kLts4Bit = 0x400;

// A float to signed 32 bits by truncation: NaN 0, saturating at the limits.
int32_t truncated(double v) {
  if (std::isnan(v)) return 0;
  // The limits are tested first because casting an out-of-range double to an integer is undefined.
  if (v >= 2147483648.0) return 2147483647;
  if (v <= -2147483648.0) return -2147483647 - 1;
  return static_cast<int32_t>(v);
}
// A positive length at speed 0 divides to infinity and becomes 2147483647, while 0 / 0 is NaN and
// becomes 0.
int32_t ceil_seconds(double v) { return std::isnan(v) ? 0 : truncated(std::ceil(v)); }

// Pair k owns the directed edges 2k (from to to) and 2k + 1 (the reverse), so an odd id swaps the
// ends.
uint32_t pair_from(const StreetLayer& l, uint32_t e) { return (e & 1) ? l.to_vertex[e / 2] : l.from_vertex[e / 2]; }
uint32_t pair_head(const StreetLayer& l, uint32_t e) { return (e & 1) ? l.from_vertex[e / 2] : l.to_vertex[e / 2]; }

// Bearings in whole degrees, from the layer's bytes.
int32_t degrees(uint8_t b) { return static_cast<int8_t>(b) * 180 / 128; }
// The reverse edge starts where the forward one ends and points the other way; adding 128 is half
// a turn of the byte. A bearing_out of 64 (90 degrees) becomes 192, read as -90.
int32_t start_degrees(const StreetLayer& l, uint32_t e) {
  return degrees((e & 1) ? static_cast<uint8_t>(l.bearing_out[e / 2] + 128) : l.bearing_in[e / 2]);
}
int32_t end_degrees(const StreetLayer& l, uint32_t e) {
  return degrees((e & 1) ? static_cast<uint8_t>(l.bearing_in[e / 2] + 128) : l.bearing_out[e / 2]);
}

// The difference is brought into 0 to 359 before it is classed. Heading 0 and leaving at 90, a
// right turn, gives 270 and costs 10 s; leaving at -90 gives 90 and costs 30 s; turning back gives
// 180 and costs 90 s.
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
  OracleRequest req;
  bool car;
  float walk_mps, bike_mps;
  int32_t walk_mms, mode_mms;
  std::vector<int32_t> secs;
  std::vector<std::vector<uint32_t>> out;  // outgoing directed edges per vertex
  // Nodes that stand for labels. The graph has one more, and its index is this number.
  size_t nodes;
  Graph g;
  std::vector<int64_t> dist;
  std::vector<int64_t> times;  // of the latest vertex_times call

  Impl(const StreetLayer& layer, const OracleRequest& r)
      : l(layer), req(r), car(r.mode == StreetMode::Car), nodes(car ? layer.edge_count() : 2 * layer.vertex_count()),
        g(nodes + 1) {
    // Computed in double and then narrowed to float: 3.6 km/h gives 1 m/s, and 1000 mm/s below.
    walk_mps = static_cast<float>(r.walk_kmh * 5 / 18);
    bike_mps = static_cast<float>(r.bike_kmh * 5 / 18);
    walk_mms = truncated(walk_mps * 1000.0f);
    mode_mms = truncated((r.mode == StreetMode::Bicycle ? bike_mps : walk_mps) * 1000.0f);
    const uint32_t E = static_cast<uint32_t>(l.edge_count());
    secs.resize(E);
    out.resize(l.vertex_count());
    // Both tables must be complete before arcs are added, as an arc may lead to an edge with a
    // higher id.
    for (uint32_t e = 0; e < E; ++e) {
      secs[e] = seconds_of(e);
      out[pair_from(l, e)].push_back(e);
    }
    if (car) {
      for (uint32_t e = 0; e < E; ++e)
        for (uint32_t x : out[pair_head(l, e)]) {
          // An edge closed to the mode gets no incoming arc, so it can hold a label only as a
          // seed.
          if (secs[x] < 0 || (is_link(e) && is_link(x))) continue;
          int64_t w = secs[x] + turn_seconds(end_degrees(l, e), start_degrees(l, x));
          boost::add_edge(e, x, std::max<int64_t>(w, 1), g);
        }
    } else {
      // Vertex v is node 2v when entered by a street edge and 2v + 1 when entered by a link. A
      // link from vertex 5 to 7 therefore gives the arc 10 to 15, and none from 11.
      for (uint32_t v = 0; v < l.vertex_count(); ++v)
        for (int by_link = 0; by_link < 2; ++by_link)
          for (uint32_t x : out[v]) {
            if (secs[x] < 0 || (by_link && is_link(x))) continue;
            boost::add_edge(2 * v + by_link, node_of_edge(x), std::max<int64_t>(secs[x], 1), g);
          }
    }
    dist.resize(nodes + 1);
  }

  bool is_link(uint32_t e) const { return (l.edge_flags[e] & kLinkBit) != 0; }
  size_t node_of_edge(uint32_t e) const { return car ? e : 2 * pair_head(l, e) + (is_link(e) ? 1 : 0); }
  // The car speed of a directed edge in m/s, as a float.
  float car_mps(uint32_t e) const { return static_cast<float>(l.car_speed_cms[e] / 100.0); }

  // Walking or cycling seconds with the slope adjustment of the edge.
  int32_t sloped(uint32_t e, float ms) const {
    int32_t t = ceil_seconds((l.length_mm[e / 2] / 1000.0) / static_cast<double>(ms));
    if (!l.slope_factors.empty()) {
      // With t = 10 and a factor of 0.25 the product is 2.5, which rounds up to 3, so the edge
      // takes 13 s. A NaN product leaves t as it was.
      const float v = static_cast<float>(t) * l.slope_factors[e];
      if (!std::isnan(v)) {
        const float f = std::floor(v);
        const float adjusted = v - f < 0.5f ? f : f + 1.0f;
        t += truncated(adjusted);
        if (t < 2) t = 1;
      }
    }
    return t;
  }

  int32_t seconds_of(uint32_t e) const {
    const uint32_t f = l.edge_flags[e];
    int32_t t = -1;
    switch (req.mode) {
      case StreetMode::Walk:
        if (f & kWalkBit) t = sloped(e, walk_mps);
        break;
      case StreetMode::Car:
        if (f & kCarBit) t = ceil_seconds((l.length_mm[e / 2] / 1000.0) / static_cast<double>(car_mps(e)));
        break;
      case StreetMode::Bicycle: {
        bool allowed = (f & kBikeBit) != 0;
        // The tests add up: at limit 2 edges with the kLts3Bit or kLts4Bit flag are refused for
        // riding, while kLts2Bit alone is still ridden.
        if (req.max_lts <= 3 && (f & kLts4Bit)) allowed = false;
        if (req.max_lts <= 2 && (f & kLts3Bit)) allowed = false;
        if (req.max_lts <= 1 && (f & kLts2Bit)) allowed = false;
        if (allowed)
          t = sloped(e, bike_mps);
        else if (f & kWalkBit)
          t = sloped(e, walk_mps);
        break;
      }
    }
    return t < 0 ? -1 : t;
  }

  // The seed of the directed edge `e` of the origin's pair: the whole metres
  // to its head at the edge's speed, truncated, plus the off-street part.
  int64_t seed_time(const Linkage& o, uint32_t e) const {
    const float ms = car ? car_mps(e) : req.mode == StreetMode::Bicycle ? bike_mps : walk_mps;
    // The reverse edge heads for the from vertex, so it covers the distance back to that end.
    const int32_t mm = (e & 1) ? o.along_from_mm : o.along_to_mm;
    // Integer division drops the part metre. At 1 m/s, 12900 mm along the edge and 2500 mm off the
    // street give 12 + 2 = 14 s.
    const float metres = static_cast<float>(mm / 1000);
    return static_cast<int64_t>(truncated(metres / ms)) + o.off_street_mm / walk_mms;
  }
};

SearchOracle::SearchOracle(const StreetLayer& layer, const OracleRequest& request)
    : impl_(std::make_unique<Impl>(layer, request)) {}
SearchOracle::~SearchOracle() = default;

// The source has no arcs before the first vertex_times call and two after it, so the result stays
// the same.
size_t SearchOracle::arc_count() const { return boost::num_edges(impl_->g) - boost::out_degree(impl_->nodes, impl_->g); }

int32_t SearchOracle::edge_seconds(uint32_t e) const { return impl_->secs.at(e); }

std::vector<int64_t> SearchOracle::vertex_times(const Linkage& origin, int32_t limit) {
  Impl& m = *impl_;
  const StreetLayer& l = m.l;
  // The origin may name either direction of its pair; both are seeded.
  const uint32_t fwd = origin.edge & ~1u, bwd = fwd | 1u;
  const std::pair<uint32_t, int64_t> seeds[] = {{bwd, m.seed_time(origin, bwd)}, {fwd, m.seed_time(origin, fwd)}};
  // Without this, the seeds of earlier origins would still start paths.
  boost::clear_out_edges(m.nodes, m.g);
  for (const auto& [e, t] : seeds) boost::add_edge(m.nodes, m.node_of_edge(e), t, m.g);
  std::fill(m.dist.begin(), m.dist.end(), kOracleUnreached);
  boost::dijkstra_shortest_paths(m.g, m.nodes, boost::distance_map(m.dist.data()));
  std::vector<int64_t> out(l.vertex_count(), kOracleUnreached);
  auto lower = [&](uint32_t v, int64_t t) { out[v] = std::min(out[v], t); };
  // Seeds count even at or beyond the limit, whereas other labels must lie below it.
  for (const auto& [e, t] : seeds) lower(pair_head(l, e), t);
  // Filtering after a full search loses nothing: arcs between labels cost at least 1 s, so a label
  // below the limit has only earlier ones before it. The source node lies outside the loop.
  for (size_t n = 0; n < m.nodes; ++n)
    if (m.dist[n] < limit) lower(m.car ? pair_head(l, static_cast<uint32_t>(n)) : static_cast<uint32_t>(n / 2), m.dist[n]);
  m.times = out;
  return out;
}

std::optional<int64_t> SearchOracle::time_to(const Linkage& o, const Linkage& d) const {
  const Impl& m = *impl_;
  const uint32_t fwd = d.edge & ~1u;
  const int32_t v = m.car ? truncated(m.car_mps(fwd) * 1000.0f) : m.mode_mms;
  if (v <= 0) return std::nullopt;
  const int64_t d_off = d.off_street_mm / m.walk_mms;
  // Positions on one pair are compared directly, without the stored times: 5000 and 12000 mm at
  // 1000 mm/s are 7 s apart.
  if ((o.edge & ~1u) == fwd)
    return o.off_street_mm / m.walk_mms + d_off + std::abs(static_cast<int64_t>(o.along_from_mm) - d.along_from_mm) / v;
  std::optional<int64_t> best;
  const int64_t t_from = m.times.at(m.l.from_vertex[fwd / 2]), t_to = m.times.at(m.l.to_vertex[fwd / 2]);
  // The test also keeps the sum from overflowing, as the unreached mark is the largest int64_t.
  if (t_from != kOracleUnreached) best = t_from + d_off + d.along_from_mm / v;
  if (t_to != kOracleUnreached) {
    const int64_t t = t_to + d_off + d.along_to_mm / v;
    if (!best || t < *best) best = t;
  }
  return best;
}

std::vector<int64_t> as_oracle_times(const std::vector<int32_t>& t) {
  std::vector<int64_t> out(t.size());
  for (size_t i = 0; i < t.size(); ++i) out[i] = t[i] == 2147483647 ? kOracleUnreached : t[i];
  return out;
}

}  // namespace velkora::testing
