/*
 * Turns a router into a comparable profile, measures a street layer, and keeps the layer's
 * hierarchies and recorded demand. The profile is the lookup key of both lists in the cache slot:
 * a request takes a hierarchy by profile, or else reads the demand and then either adds to it or
 * inserts a new hierarchy, which erases it. List order carries the recency that eviction relies
 * on, so taking and recording reorder the lists. The cache operations lock the slot's mutex
 * separately, so another thread may change the lists between a lookup and the insert that follows.
 */
#include "street/ch/hierarchy.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <mutex>

#include "numerics/number_text.hpp"

namespace velkora {

namespace {

// The cache inside the slot, made on first use. The caller holds the mutex.
HierarchyCache& locked_cache(const CacheSlot& slot) { return slot.state_as<HierarchyCache>(); }

// Comparing bit patterns keeps 0.0 and -0.0 apart and lets a NaN match an identical NaN, so a
// stored profile still matches its own key. Float == would do neither.
bool same_bits(float a, float b) noexcept {
  return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b);
}


}  // namespace

bool operator==(const StreetProfile& a, const StreetProfile& b) noexcept {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case StreetProfile::Kind::Car: return true;
    case StreetProfile::Kind::Walk: return same_bits(a.walk_mps, b.walk_mps);
    case StreetProfile::Kind::Bicycle:
      return same_bits(a.walk_mps, b.walk_mps) && same_bits(a.bike_mps, b.bike_mps) &&
             a.max_lts == b.max_lts;
  }
  return false;
}

StreetProfile street_profile(const StreetRouter& router, uint32_t max_lts) noexcept {
  StreetProfile p;
  switch (router.mode) {
    case StreetMode::Car: p.kind = StreetProfile::Kind::Car; break;
    case StreetMode::Walk:
      p.kind = StreetProfile::Kind::Walk;
      p.walk_mps = router.speeds.walk_mps;
      break;
    case StreetMode::Bicycle:
      p.kind = StreetProfile::Kind::Bicycle;
      p.walk_mps = router.speeds.walk_mps;
      p.bike_mps = router.speeds.bike_mps;
      p.max_lts = static_cast<int32_t>(max_lts);
      break;
  }
  return p;
}

std::string fmt_street_profile(const StreetProfile& p) {
  switch (p.kind) {
    case StreetProfile::Kind::Car: return "car";
    case StreetProfile::Kind::Walk: return "walk " + plain_float_text(p.walk_mps) + " m/s";
    case StreetProfile::Kind::Bicycle:
      return "bicycle " + plain_float_text(p.bike_mps) + " m/s, walk " + plain_float_text(p.walk_mps) +
             " m/s, max_lts " + std::to_string(p.max_lts);
  }
  return "";
}

LayerEdgeStats layer_edge_stats(const StreetLayer& layer) {
  LayerEdgeStats s;
  // The maximum starts at 0, so negative entries cannot win and a layer without edges reports 0.
  // An entry of 2000 gives 20.0 m/s. Connector edges count here, unlike in the box below.
  for (int16_t c : layer.car_speed_cms) s.max_car_speed_mps = std::max(s.max_car_speed_mps, c / 100.0);
  bool any = false;
  int32_t min_lat = 0, max_lat = 0, min_lon = 0, max_lon = 0;
  const size_t P = layer.pair_count();
  for (size_t k = 0; k < P; ++k) {
    // The flags of edge 2k decide for the whole pair k. Skipping connectors keeps vertices reached
    // only by links from stretching the box.
    if (layer.edge_flags[2 * k] & edge_flags::kConnector) continue;
    for (uint32_t v : {layer.from_vertex[k], layer.to_vertex[k]}) {
      const int32_t lat = layer.vertex_lat[v], lon = layer.vertex_lon[v];
      if (!any) {
        min_lat = max_lat = lat;
        min_lon = max_lon = lon;
        any = true;
      } else {
        min_lat = std::min(min_lat, lat);
        max_lat = std::max(max_lat, lat);
        min_lon = std::min(min_lon, lon);
        max_lon = std::max(max_lon, lon);
      }
    }
  }
  // With no pair left the area stays 0, which reach_fraction turns into a full reach.
  if (any) {
    // 0.0111195 m per 1e-7 degree; the longitude side shrinks with the cosine
    // of the mean latitude.
    const double phi = (static_cast<double>(min_lat) + max_lat) * 5e-8 * 0.017453292519943295;
    // The differences are taken in double because a longitude span can reach 3.6e9 units, more
    // than int32_t holds. The factor 5e-8 above is half of 1e-7, so it turns the sum of two
    // latitudes into their mean in degrees.
    s.area_m2 = std::cos(phi) * ((static_cast<double>(max_lon) - min_lon) * 0.0111195) *
                ((static_cast<double>(max_lat) - min_lat) * 0.0111195);
  }
  return s;
}

uint64_t hierarchy_bytes(const ContractionHierarchy& h) noexcept {
  const ContractedGraph& g = h.graph;
  return 4 * static_cast<uint64_t>(g.rank.size() + h.node_map.size() + g.up_offsets.size() +
                                   g.down_offsets.size()) +
         8 * static_cast<uint64_t>(g.up_arcs.size() + g.down_arcs.size());
}

std::shared_ptr<const ContractionHierarchy> take_cached_hierarchy(const StreetLayer& layer,
                                                                  const StreetProfile& profile) {
  std::lock_guard<std::mutex> lock(layer.ch_cache.mutex());
  auto& list = locked_cache(layer.ch_cache).hierarchies;
  auto it = std::find_if(list.begin(), list.end(), [&](const auto& h) { return h->profile == profile; });
  if (it == list.end()) return nullptr;
  // Moves the hit to the front and shifts those ahead of it back by one, in their old order: {a,
  // b, c, d} with a hit on c becomes {c, a, b, d}.
  std::rotate(list.begin(), it, it + 1);
  // The copied pointer keeps the hierarchy alive for the caller even if a later insert evicts it.
  return list.front();
}

double recorded_demand(const StreetLayer& layer, const StreetProfile& profile) {
  // Reading leaves the list order alone; only record_demand refreshes an entry's place.
  std::lock_guard<std::mutex> lock(layer.ch_cache.mutex());
  for (const DemandEntry& d : locked_cache(layer.ch_cache).demand)
    if (d.profile == profile) return d.demand;
  return 0.0;
}

void record_demand(const StreetLayer& layer, const StreetProfile& profile, double amount) {
  std::lock_guard<std::mutex> lock(layer.ch_cache.mutex());
  auto& list = locked_cache(layer.ch_cache).demand;
  double current = 0.0;
  auto it = std::find_if(list.begin(), list.end(), [&](const DemandEntry& d) { return d.profile == profile; });
  if (it != list.end()) {
    current = it->demand;
    // Removing the old entry before inserting the new sum keeps one entry per profile.
    list.erase(it);
  }
  list.insert(list.begin(), DemandEntry{profile, current + amount});
  // At most one entry is over the limit. The one cut off was updated longest ago, and its profile
  // starts again from 0.
  if (list.size() > kMaxDemandEntries) list.resize(kMaxDemandEntries);
}

void insert_hierarchy(const StreetLayer& layer, std::shared_ptr<const ContractionHierarchy> h) {
  // Dropped hierarchies are released after the lock: the last holder frees
  // a large structure, which need not happen under the mutex.
  std::vector<std::shared_ptr<const ContractionHierarchy>> dropped;
  {
    std::lock_guard<std::mutex> lock(layer.ch_cache.mutex());
    HierarchyCache& c = locked_cache(layer.ch_cache);
    // Copied before h is moved into kept, because h is null from then on.
    const StreetProfile profile = h->profile;
    std::erase_if(c.demand, [&](const DemandEntry& d) { return d.profile == profile; });
    std::vector<std::shared_ptr<const ContractionHierarchy>> kept;
    kept.reserve(c.hierarchies.size() + 1);
    kept.push_back(std::move(h));
    // The new hierarchy takes one of the limited places itself unless it is a car's. With three
    // walking ones cached, a fourth starts the count at 1, two old ones stay and the last is
    // dropped.
    size_t vertex_based = kept.front()->profile.kind == StreetProfile::Kind::Car ? 0 : 1;
    for (auto& old : c.hierarchies) {
      // Tested first so that a replaced hierarchy neither uses up a place nor, for a car, survives
      // beside its successor.
      if (old->profile == profile) {
        dropped.push_back(std::move(old));
      } else if (old->profile.kind == StreetProfile::Kind::Car) {
        kept.push_back(std::move(old));
      } else if (vertex_based < kMaxVertexHierarchies) {
        ++vertex_based;
        kept.push_back(std::move(old));
      } else {
        dropped.push_back(std::move(old));
      }
    }
    // Until this assignment the cached list holds moved-from pointers, which the lock hides from
    // other threads.
    c.hierarchies = std::move(kept);
  }
}

HierarchyCache hierarchy_cache_snapshot(const StreetLayer& layer) {
  std::lock_guard<std::mutex> lock(layer.ch_cache.mutex());
  return locked_cache(layer.ch_cache);
}

std::string fmt_ch_cache(const StreetLayer& layer) {
  std::lock_guard<std::mutex> lock(layer.ch_cache.mutex());
  std::string s = "[";
  bool first = true;
  for (const auto& h : locked_cache(layer.ch_cache).hierarchies) {
    if (!first) s += ", ";
    first = false;
    s += fmt_street_profile(h->profile) + ": " + std::to_string(h->node_count) + " nodes, " +
         std::to_string(h->input_arcs) + " arcs, " + std::to_string(h->graph.shortcuts) +
         " shortcuts, " + std::to_string(h->graph.rounds) + " rounds, " +
         std::to_string(hierarchy_bytes(*h)) + " bytes";
  }
  return s + "]";
}

}  // namespace velkora
