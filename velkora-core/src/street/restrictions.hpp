// Turn restrictions: OpenStreetMap relations with type = "restriction"
// resolved to directed edges of the street layer.
//
// Two lists come out: `turn_restrictions`, one record per accepted relation
// in the kind it states ("only" or "no"), which the street router follows
// through `restriction_starts`; and `no_turn_restrictions`, where each
// "only" record is replaced by the "no" records it implies (every other
// cycling or driving continuation at each junction of its path), which the
// point-to-point search reads.
//
// Via edges list every directed edge along the restricted path between the
// from edge and the to edge, in travel order: a via way cut into several
// pairs (at a crossing footway, say) contributes all of them, because the
// searches step through the list edge by edge. A relation that cannot be
// resolved without doubt is dropped silently.
#pragma once

#include <cstdint>
#include <span>

#include "osm/pbf.hpp"
#include "street/layer.hpp"

namespace velkora {

// Chain searches through via ways give up beyond this many partial routes.
inline constexpr size_t kMaxRestrictionChains = 1000;

// What the resolution reads of the reader's data and the builder's tables.
struct RestrictionSource {
  std::span<const OsmWay> ways;            // ascending id (stable: the last of an id counts)
  std::span<const OsmRelation> relations;  // handled in ascending id (stable)
  std::span<const int64_t> node_ids;       // ascending
  std::span<const uint32_t> node_to_vertex;  // parallel to node_ids; UINT32_MAX: no vertex
  std::span<const int64_t> member_node_ids;  // ascending
  std::span<const int64_t> member_way_ids;   // ascending
};

// Appends the accepted relations to both lists of `layer`, whose vertex-edge
// lists must be current. Edges of connector pairs are never taken for a
// member way (connector way ids can coincide with the negative ids of
// editor-made files). Does not index the lists: see index_turn_restrictions.
// Resolves on up to `n_threads` workers; the lists are the same for any count.
void resolve_turn_restrictions(StreetLayer& layer, const RestrictionSource& source, unsigned n_threads = 1);

// Derives from the two lists: `restriction_starts` (from edge, index into
// turn_restrictions) sorted by edge then index, EdgeFlags bit 0x1000 on
// exactly the from edges of turn_restrictions, and `restricted_pairs`. The
// edges' bits are cleared on up to `n_threads` workers.
void index_turn_restrictions(StreetLayer& layer, unsigned n_threads = 1);

// After `pair` was split into itself (from vertex -> new vertex) and `tail`
// (new vertex -> former to vertex): records that named the pair name the
// halves instead. A from edge 2k that arrived at the former to vertex becomes
// 2t, a to edge 2k + 1 that left it becomes 2t + 1, and a via edge becomes
// both halves in travel order (2k then 2t; 2t + 1 then 2k + 1). The tail
// never keeps a copied 0x1000 bit; starts, bits and restricted_pairs follow.
// Costs a lookup unless a record names the pair.
void follow_pair_split(StreetLayer& layer, uint32_t pair, uint32_t tail);

// The one edge of `edges` whose pair has way id `way` (connector edges
// skipped), for the resolution and its tests.
struct WayEdgeMatch {
  enum Kind : uint8_t { None, One, Ambiguous } kind = None;
  uint32_t edge = 0;
};
WayEdgeMatch find_restriction_way(const StreetLayer& layer, std::span<const uint32_t> edges, int64_t way);

}  // namespace velkora
