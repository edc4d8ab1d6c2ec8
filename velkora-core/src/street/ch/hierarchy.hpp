// Contraction hierarchies of a street layer and the cache that keeps them.
//
// A hierarchy is built for one StreetProfile (the mode and the speeds of a
// request's router; everything else that shapes the times belongs to the
// layer, whose cache is emptied whenever its edges change) and shared
// read-only, by reference counting, between the layer's cache and every
// request that uses it.
//
// The cache lives in the layer's `ch_cache` slot behind the slot's mutex.
// It holds the hierarchies, most recently used first (at most one car
// hierarchy and three walking or cycling ones), and the demand recorded for
// profiles whose requests were answered without one (at most eight, most
// recently updated first). The mutex is held only for the short list
// operations below, never while a hierarchy is built or queried.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "street/ch/contract/contract.hpp"
#include "street/layer.hpp"
#include "street/routing/router.hpp"

namespace velkora {

// Cache limits.
inline constexpr size_t kMaxVertexHierarchies = 3;  // walking and cycling together
inline constexpr size_t kMaxDemandEntries = 8;

// The key of a hierarchy: what makes two requests' street graphs equal.
struct StreetProfile {
  enum class Kind : uint8_t { Car, Walk, Bicycle };
  Kind kind = Kind::Car;
  float walk_mps = 0;     // Walk and Bicycle: the router's walking speed, m/s
  float bike_mps = 0;     // Bicycle: the router's cycling speed, m/s
  int32_t max_lts = 0;   // Bicycle: the highest level of traffic stress
};
// Equal kinds, and for Walk the walking speeds, for Bicycle both speeds and
// max_lts; speeds compared bit for bit.
bool operator==(const StreetProfile& a, const StreetProfile& b) noexcept;

// The profile of a request's router: Walk with its walking speed, Bicycle
// with both speeds and `max_lts`, Car.
StreetProfile street_profile(const StreetRouter& router, uint32_t max_lts) noexcept;

// "car", "walk {} m/s", "bicycle {} m/s, walk {} m/s, max_lts {}"; speeds as
// the shortest text that reads back as the same float.
std::string fmt_street_profile(const StreetProfile& p);

// The layer's area and fastest car speed, which the decision to build a
// hierarchy uses.
struct LayerEdgeStats {
  double area_m2 = 0;          // of the bounding box of the non-link pairs' vertices
  double max_car_speed_mps = 0; // largest car speed of any directed edge, at least 0
};
LayerEdgeStats layer_edge_stats(const StreetLayer& layer);

struct ContractionHierarchy {
  std::vector<uint32_t> node_map;  // vertex-based: per vertex its link copy or kNoNode; car: empty
  uint64_t node_count = 0;
  bool edge_based = false;         // car: nodes are directed edges
  ContractedGraph graph;
  StreetProfile profile;
  uint64_t input_arcs = 0;         // arcs of the graph that was contracted
  double area_m2 = 0;              // the layer's statistics, kept for later requests
  double max_car_speed = 0;        // m/s
};

// 4 x (ranks + node map + both offset lists) + 8 x (upward + downward arcs).
uint64_t hierarchy_bytes(const ContractionHierarchy& h) noexcept;

struct DemandEntry {
  StreetProfile profile;
  // Sum of origins x reach fraction over the profile's requests that neither
  // used nor built a hierarchy.
  double demand = 0;
};

struct HierarchyCache {
  std::vector<std::shared_ptr<const ContractionHierarchy>> hierarchies;  // most recently used first
  std::vector<DemandEntry> demand;                                       // most recently updated first
};

// ---- cache operations; each takes the cache's mutex for its own duration ----

// The hierarchy of `profile`, moved to the front of the list, or null.
std::shared_ptr<const ContractionHierarchy> take_cached_hierarchy(const StreetLayer& layer,
                                                                  const StreetProfile& profile);
// The recorded demand of `profile`, 0 when there is none.
double recorded_demand(const StreetLayer& layer, const StreetProfile& profile);
// Adds `amount` to the profile's demand and moves its entry to the front;
// only the first kMaxDemandEntries entries are kept.
void record_demand(const StreetLayer& layer, const StreetProfile& profile, double amount);
// Drops the profile's demand entry and any older hierarchy of the profile,
// puts `h` first and keeps every car hierarchy and the first
// kMaxVertexHierarchies others.
void insert_hierarchy(const StreetLayer& layer, std::shared_ptr<const ContractionHierarchy> h);
// A copy of both lists (the hierarchies shared), for diagnostics and tests.
HierarchyCache hierarchy_cache_snapshot(const StreetLayer& layer);

// "[" + entries joined by ", " + "]", each entry "{profile}: {} nodes, {} arcs,
// {} shortcuts, {} rounds, {} bytes" (node count, input arcs, shortcuts,
// rounds, hierarchy_bytes), in list order.
std::string fmt_ch_cache(const StreetLayer& layer);

}  // namespace velkora
