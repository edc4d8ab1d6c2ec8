/*
 * Turns restriction relations of the map data into records of directed street edges, where edges
 * 2k and 2k + 1 are the two directions of pair k. Resolving reads the layer on several workers and
 * appends the results on one thread, so the lists come out the same for any number of workers. The
 * index step then derives the start list, the start flags and the list of named pairs from those
 * records. When a pair is split later, the records and all three derived structures are adjusted
 * in place. The calls therefore go in that order: resolve, index, then one follow call per split,
 * made once the tail pair exists.
 */
#include "street/restrictions.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <numeric>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "osm/block.hpp"
#include "base/text.hpp"
#include "parallel/workers.hpp"
#include "street/builder.hpp"

namespace velkora {

namespace {

constexpr uint32_t kNoVertex = UINT32_MAX;

// The flag decides, not the sign of the way id: connectors carry negative ids, but real ways of
// some files do too.
bool is_connector(const StreetLayer& l, uint32_t e) noexcept {
  return (l.edge_flags[e] & edge_flags::kConnector) != 0;
}

// A way's node ids sorted, to count how often a node occurs in it.
struct WayNodes {
  const OsmWay* way = nullptr;
  std::vector<int64_t> sorted;
  // A closed way counts its first node twice: with refs 7, 8, 9, 7 the count of 7 is 2. The route
  // search relies on this to see that such a junction is ambiguous.
  size_t count(int64_t id) const {
    auto [a, b] = std::equal_range(sorted.begin(), sorted.end(), id);
    return static_cast<size_t>(b - a);
  }
};

WayNodes way_nodes(const OsmWay* w) {
  WayNodes n{w, w->refs};
  std::sort(n.sorted.begin(), n.sorted.end());
  return n;
}

// While routes are being built there are as many junctions as vias. The finished route has one
// junction more, so via i is travelled from junctions[i] to junctions[i + 1].
struct Chain {
  std::vector<int64_t> junctions;  // node ids, in travel order
  std::vector<uint32_t> vias;      // indexes into the via list, in travel order
};

class Resolver {
 public:
  Resolver(StreetLayer& layer, const RestrictionSource& src) : l_(layer), src_(src) {}

  // Relations are resolved on the workers (resolving reads the layer and
  // the source only) and stored on this thread in ascending id.
  void run(unsigned n_threads) {
    std::vector<size_t> order(src_.relations.size());
    std::iota(order.begin(), order.end(), size_t{0});
    // The sort is stable so that relations sharing an id keep their order in the source.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
      return src_.relations[a].id < src_.relations[b].id;
    });
    // This must come before resolving: walk_via takes its step limit from these counts, and with a
    // count of 0 it would refuse every via way longer than one edge.
    count_via_pairs(n_threads);
    // Per relation its record and the "no" records it stands for, on the
    // workers; then appended in relation order.
    std::vector<std::optional<TurnRestriction>> resolved(order.size());
    std::vector<std::vector<TurnRestriction>> implied(order.size());
    constexpr size_t kBlock = 32, kPerWorker = 128;
    // Each call writes only slot i of the two result vectors and reads the rest, so the workers
    // need no lock.
    for_each_index(chunk_worker_count(n_threads, order.size(), kPerWorker), order.size(), [&](size_t, size_t i) {
      resolved[i] = resolve(src_.relations[order[i]]);
      if (resolved[i]) implied[i] = no_records(*resolved[i]);
    }, kBlock);
    size_t records = 0, implied_records = 0;
    for (size_t i = 0; i < resolved.size(); ++i) {
      records += resolved[i].has_value();
      implied_records += implied[i].size();
    }
    l_.turn_restrictions.reserve(l_.turn_restrictions.size() + records);
    l_.no_turn_restrictions.reserve(l_.no_turn_restrictions.size() + implied_records);
    for (size_t i = 0; i < resolved.size(); ++i) {
      if (!resolved[i]) continue;
      // A "no" record ends up in both lists, since it stands for itself. An "only" record goes
      // into turn_restrictions and just its expansion, which may be empty, into
      // no_turn_restrictions.
      for (TurnRestriction& no : implied[i]) l_.no_turn_restrictions.push_back(std::move(no));
      l_.turn_restrictions.push_back(std::move(*resolved[i]));
    }
  }

 private:
  StreetLayer& l_;
  const RestrictionSource& src_;
  std::unordered_map<int64_t, uint32_t> via_pairs_;  // pairs per via way id

  std::optional<uint32_t> vertex_of_node(int64_t id) const {
    const NodePosition p = node_position(src_.node_ids, id);
    if (!p.found || p.index >= src_.node_to_vertex.size()) return std::nullopt;
    const uint32_t v = src_.node_to_vertex[p.index];
    if (v == kNoVertex || v >= l_.vertex_count()) return std::nullopt;
    return v;
  }

  // The way of an id: the last of the ways with that id.
  const OsmWay* way(int64_t id) const {
    // Needs the ways in ascending id. With ids 3, 5, 5, 8 a search for 5 stops at the 8, and the
    // element before it is the second 5.
    auto it = std::upper_bound(src_.ways.begin(), src_.ways.end(), id,
                               [](int64_t x, const OsmWay& w) { return x < w.id; });
    return it == src_.ways.begin() || (it - 1)->id != id ? nullptr : &*(it - 1);
  }

  // The number of pairs of each via way (a walk along it never takes more),
  // counted in blocks of pairs on the workers. A way's pairs mostly follow
  // each other, so a block counts runs of one way id; a run's id is looked
  // up only when it passes a bit filter of the via ids.
  void count_via_pairs(unsigned n_threads) {
    // Every key is inserted here, before the workers start. They only look keys up and add to the
    // values, so the map is never restructured under them.
    for (const OsmRelation& r : src_.relations)
      for (const RelationMember& m : r.members)
        if (m.role == "via" && m.type == RelationMember::Way) via_pairs_[m.id] = 0;
    if (via_pairs_.empty()) return;
    constexpr unsigned kFilterBits = 16;
    // The top 16 bits of the product pick one of 65,536 filter bits. A clear bit proves that an id
    // is no via way; a set bit may be a collision, so slot_of still asks the map.
    auto filter_bit = [](int64_t id) { return static_cast<uint64_t>(id) * 0x9E3779B97F4A7C15ull >> (64 - kFilterBits); };
    std::vector<uint64_t> filter((size_t{1} << kFilterBits) / 64, 0);
    for (const auto& [id, n] : via_pairs_) filter[filter_bit(id) / 64] |= uint64_t{1} << (filter_bit(id) % 64);
    auto slot_of = [&](int64_t id) -> uint32_t* {
      const uint64_t bit = filter_bit(id);
      if (!(filter[bit / 64] >> (bit % 64) & 1)) return nullptr;
      auto it = via_pairs_.find(id);
      return it == via_pairs_.end() ? nullptr : &it->second;
    };
    constexpr size_t kBlock = 8192;
    const size_t P = l_.pair_count();
    for_each_index(chunk_worker_count(n_threads, P, kBuildItemsPerWorker), (P + kBlock - 1) / kBlock, [&](size_t, size_t b) {
      const size_t k0 = b * kBlock, k1 = std::min(P, k0 + kBlock);
      // The number of blocks is rounded up from P, so each block holds at least one pair and this
      // read is in range, even in a short last block.
      int64_t id = l_.osm_id[k0];
      uint32_t* slot = slot_of(id);
      uint32_t run = 0;
      for (size_t k = k0; k < k1; ++k) {
        if (l_.osm_id[k] != id) {
          // The add is atomic because a way's pairs can lie in several blocks: pairs 8190 to 8193
          // give 2 from the first block and 2 from the second. Relaxed order is enough, as the
          // sums are read only after the loop has ended.
          if (slot) std::atomic_ref<uint32_t>(*slot).fetch_add(run, std::memory_order_relaxed);
          id = l_.osm_id[k];
          slot = slot_of(id);
          run = 0;
        }
        ++run;
      }
      if (slot) std::atomic_ref<uint32_t>(*slot).fetch_add(run, std::memory_order_relaxed);
    });
  }
  uint32_t pairs_of_via(int64_t id) const {
    auto it = via_pairs_.find(id);
    return it == via_pairs_.end() ? 0 : it->second;
  }

  // No match and several matches are treated alike: either way the caller drops the relation.
  std::optional<uint32_t> one_edge(std::span<const uint32_t> edges, int64_t way_id) const {
    const WayEdgeMatch m = find_restriction_way(l_, edges, way_id);
    if (m.kind != WayEdgeMatch::One) return std::nullopt;
    return m.edge;
  }

  std::optional<TurnRestriction> resolve(const OsmRelation& rel) const;
  std::optional<TurnRestriction> resolve_via_ways(const OsmRelation& rel, int64_t from, int64_t to,
                                                  const std::vector<int64_t>& via_ids) const;
  bool walk_via(uint32_t last_edge, uint32_t start_vertex, int64_t via_id, std::vector<uint32_t>& out) const;
  std::vector<TurnRestriction> no_records(const TurnRestriction& r) const;
};

// A relation is resolved completely or not at all; every nullopt drops it without a trace in the
// layer.
std::optional<TurnRestriction> Resolver::resolve(const OsmRelation& rel) const {
  TurnRestriction r;
  r.osm_relation_id = rel.id;
  const auto kind = tag_value(rel.tags, "restriction");
  if (!kind) return std::nullopt;
  if (kind->starts_with("only_"))
    r.is_only = true;
  else if (!kind->starts_with("no_"))
    return std::nullopt;

  std::optional<int64_t> from, to;
  std::vector<const RelationMember*> vias;
  for (const RelationMember& m : rel.members) {
    // Applies to members of every role, so one absent node or way drops the whole relation even
    // when it is not from, via or to. Both id lists must be sorted for the binary search.
    if (m.type == RelationMember::Node && !std::binary_search(src_.member_node_ids.begin(), src_.member_node_ids.end(), m.id))
      return std::nullopt;
    if (m.type == RelationMember::Way && !std::binary_search(src_.member_way_ids.begin(), src_.member_way_ids.end(), m.id))
      return std::nullopt;
    if (m.role == "via") {
      vias.push_back(&m);
    } else if (m.role == "from" || m.role == "to") {
      std::optional<int64_t>& slot = m.role == "from" ? from : to;
      // A second from or to member drops the relation, as does one that is not a way.
      if (slot || m.type != RelationMember::Way) return std::nullopt;
      slot = m.id;
    }
  }
  if (!from || !to || vias.empty()) return std::nullopt;
  for (const RelationMember* v : vias)
    if (v->type == RelationMember::Relation) return std::nullopt;

  if (vias.size() == 1 && vias[0]->type == RelationMember::Node) {
    const auto v = vertex_of_node(vias[0]->id);
    if (!v) return std::nullopt;
    // The from edge must arrive at the via vertex and the to edge must leave it. A from way that
    // runs on through the vertex has two edges arriving there, which is ambiguous and drops the
    // relation.
    const auto f = one_edge(in_edges(l_, *v), *from);
    const auto t = one_edge(out_edges(l_, *v), *to);
    if (!f || !t) return std::nullopt;
    r.from_edge = *f;
    r.to_edge = *t;
    return r;
  }
  std::vector<int64_t> via_ids;
  for (const RelationMember* v : vias) {
    if (v->type != RelationMember::Way) return std::nullopt;  // several nodes, or nodes and ways
    via_ids.push_back(v->id);
  }
  auto resolved = resolve_via_ways(rel, *from, *to, via_ids);
  if (!resolved) return std::nullopt;
  // The route search does not look at the kind of restriction, so it is carried over here.
  resolved->is_only = r.is_only;
  return resolved;
}

std::optional<TurnRestriction> Resolver::resolve_via_ways(const OsmRelation& rel, int64_t from_id,
                                                          int64_t to_id, const std::vector<int64_t>& via_ids) const {
  const OsmWay* F = way(from_id);
  const OsmWay* T = way(to_id);
  if (!F || !T) return std::nullopt;
  std::vector<WayNodes> vias;
  for (int64_t id : via_ids) {
    const OsmWay* w = way(id);
    if (!w) return std::nullopt;
    vias.push_back(way_nodes(w));
  }
  const size_t m = vias.size();

  // Routes through the vias, junction by junction.
  std::vector<Chain> chains, next;
  // Chains are started per occurrence, not per distinct node. From way 1, 2 with via 2, 3 and to
  // way 3, 4 gives one chain and the junctions 2, 3. A via 2, 3, 2 would start two chains, both
  // reaching 3, and the relation would be dropped as ambiguous.
  for (int64_t x : F->refs)
    for (uint32_t j = 0; j < m; ++j)
      for (size_t c = vias[j].count(x); c > 0; --c) {
        if (chains.size() >= kMaxRestrictionChains) return std::nullopt;
        chains.push_back({{x}, {j}});
      }
  // Each step adds one unused via to every chain, so the members may be listed in any order and
  // each survivor has used them all.
  for (size_t step = 1; step < m; ++step) {
    next.clear();
    for (const Chain& ch : chains) {
      const OsmWay* last = vias[ch.vias.back()].way;
      for (int64_t x : last->refs)
        for (uint32_t j = 0; j < m; ++j) {
          // Compared by way id, not by list position: a via way listed twice can never be used
          // twice, so no chain reaches full length and the relation is dropped.
          const bool used = std::any_of(ch.vias.begin(), ch.vias.end(),
                                        [&](uint32_t u) { return via_ids[u] == via_ids[j]; });
          if (used) continue;
          for (size_t c = vias[j].count(x); c > 0; --c) {
            if (next.size() >= kMaxRestrictionChains) return std::nullopt;
            Chain e = ch;
            e.junctions.push_back(x);
            e.vias.push_back(j);
            next.push_back(std::move(e));
          }
        }
    }
    chains.swap(next);
  }
  const WayNodes to_nodes = way_nodes(T);
  std::optional<Chain> route;
  for (const Chain& ch : chains)
    for (int64_t x : vias[ch.vias.back()].way->refs)
      for (size_t c = to_nodes.count(x); c > 0; --c) {
        if (route) return std::nullopt;  // the route through the vias must be unique
        route = ch;
        route->junctions.push_back(x);
      }
  if (!route) return std::nullopt;

  TurnRestriction r;
  r.osm_relation_id = rel.id;
  const auto v0 = vertex_of_node(route->junctions[0]);
  const auto vm = vertex_of_node(route->junctions[m]);
  if (!v0 || !vm) return std::nullopt;
  const auto f = one_edge(in_edges(l_, *v0), F->id);
  const auto t = one_edge(out_edges(l_, *vm), T->id);
  if (!f || !t) return std::nullopt;
  r.from_edge = *f;
  r.to_edge = *t;
  // Each via way gives the edges from its first junction to its second, in
  // travel order: found backwards from the one arriving at the second.
  std::vector<std::vector<uint32_t>> per_via(m);
  for (size_t i = m; i >= 1; --i) {
    const int64_t via_id = via_ids[route->vias[i - 1]];
    const auto vi = vertex_of_node(route->junctions[i]);
    const auto start = vertex_of_node(route->junctions[i - 1]);
    if (!vi || !start) return std::nullopt;
    // A via way that runs on past this junction has two edges arriving here, and the relation is
    // dropped.
    const auto e = one_edge(in_edges(l_, *vi), via_id);
    if (!e || !walk_via(*e, *start, via_id, per_via[i - 1])) return std::nullopt;
  }
  for (const auto& edges : per_via) r.via_edges.insert(r.via_edges.end(), edges.begin(), edges.end());
  return r;
}

// From `last_edge` (arriving at a junction) backwards along the via way's
// edges until one leaves `start_vertex`; `out` gets them in travel order.
// The way must continue unambiguously at every vertex in between.
bool Resolver::walk_via(uint32_t last_edge, uint32_t start_vertex, int64_t via_id, std::vector<uint32_t>& out) const {
  out.assign(1, last_edge);
  // A path that uses no pair twice has at most this many edges. The limit ends a walk that circles
  // without meeting the start vertex: with 3 pairs, a fourth edge is refused.
  const uint32_t limit = pairs_of_via(via_id);
  uint32_t cur = last_edge;
  while (edge_tail(l_, cur) != start_vertex) {
    if (out.size() >= limit) return false;
    std::optional<uint32_t> prev;
    for (uint32_t q : in_edges(l_, edge_tail(l_, cur))) {
      // The reverse of the current edge also arrives at its tail. Without skipping it, the walk
      // could turn back, or every inner vertex would look ambiguous.
      if (q == (cur ^ 1u) || is_connector(l_, q) || l_.osm_id[q / 2] != via_id) continue;
      if (prev) return false;
      prev = q;
    }
    if (!prev) return false;
    out.push_back(*prev);
    cur = *prev;
  }
  std::reverse(out.begin(), out.end());
  return true;
}

// The "no" records that stand for `r`: itself when it is one; for an "only"
// record, every other cycling or driving continuation at each junction of
// its path.
std::vector<TurnRestriction> Resolver::no_records(const TurnRestriction& r) const {
  if (!r.is_only) return {r};
  std::vector<TurnRestriction> out;
  const size_t n = r.via_edges.size();
  // For from edge F, one via edge V and to edge T: d = 0 forbids F to everything but V at the head
  // of F, and d = 1 forbids F, V to everything but T at the head of V.
  for (size_t d = 0; d <= n; ++d) {
    const uint32_t c = d == 0 ? r.from_edge : r.via_edges[d - 1];
    const uint32_t x = d < n ? r.via_edges[d] : r.to_edge;
    for (uint32_t q : out_edges(l_, edge_head(l_, c))) {
      // The reverse of c is not skipped, so turning back is forbidden too when that edge carries
      // one of these flags.
      if (q == x || !(l_.edge_flags[q] & (edge_flags::kBicycle | edge_flags::kCar))) continue;
      TurnRestriction no;
      no.via_edges.assign(r.via_edges.begin(), r.via_edges.begin() + static_cast<std::ptrdiff_t>(d));
      no.osm_relation_id = r.osm_relation_id;
      no.from_edge = r.from_edge;
      no.to_edge = q;
      no.is_only = false;
      out.push_back(std::move(no));
    }
  }
  return out;
}

template <class F>
void for_each_record_edge(const TurnRestriction& r, F&& f) {
  f(r.from_edge);
  for (uint32_t e : r.via_edges) f(e);
  f(r.to_edge);
}

}  // namespace

WayEdgeMatch find_restriction_way(const StreetLayer& l, std::span<const uint32_t> edges, int64_t way) {
  WayEdgeMatch m;
  for (uint32_t e : edges) {
    if (is_connector(l, e) || l.osm_id[e / 2] != way) continue;
    // The second match settles it, so a result of One means exactly one edge in the whole span.
    if (m.kind == WayEdgeMatch::One) return {WayEdgeMatch::Ambiguous, 0};
    m = {WayEdgeMatch::One, e};
  }
  return m;
}

// Only appends records; the start flags and the two index lists stay as they were until
// index_turn_restrictions runs.
void resolve_turn_restrictions(StreetLayer& layer, const RestrictionSource& source, unsigned n_threads) {
  Resolver(layer, source).run(n_threads);
}

// Rebuilds everything from the records, so it may be repeated after they change. Stale start flags
// are cleared on the workers first, then set again on this thread.
void index_turn_restrictions(StreetLayer& l, unsigned n_threads) {
  const size_t E = l.edge_count();
  constexpr size_t kBlock = 1 << 16;
  for_each_index(
      chunk_worker_count(n_threads, E, 4 * kBuildItemsPerWorker), E,
      [&](size_t, size_t e) { l.edge_flags[e] &= ~edge_flags::kRestrictionStart; }, kBlock);
  l.restriction_starts.clear();
  l.restricted_pairs.clear();
  for (size_t i = 0; i < l.turn_restrictions.size(); ++i) {
    const TurnRestriction& r = l.turn_restrictions[i];
    if (r.from_edge >= E) internal_error("turn restriction with an edge outside the street layer");
    // The second value is a position in turn_restrictions, so reordering that list makes the index
    // wrong. Records of no_turn_restrictions get no entry.
    l.restriction_starts.emplace_back(r.from_edge, static_cast<uint32_t>(i));
    l.edge_flags[r.from_edge] |= edge_flags::kRestrictionStart;
  }
  std::sort(l.restriction_starts.begin(), l.restriction_starts.end());
  // The named pairs marked one bit each, then read off in ascending order.
  std::vector<uint64_t> named((E / 2 + 63) / 64, 0);
  for (const auto* list : {&l.turn_restrictions, &l.no_turn_restrictions})
    for (const TurnRestriction& r : *list)
      for_each_record_edge(r, [&](uint32_t e) {
        if (e >= E) internal_error("turn restriction with an edge outside the street layer");
        // Edge 261 belongs to pair 130: word 261 / 128 = 2, bit 130 % 64 = 2, read back as 2 * 64
        // + 2 = 130. A pair named repeatedly sets the same bit, so the list is free of duplicates
        // and sorted, as the binary search in follow_pair_split needs.
        named[e / 128] |= uint64_t{1} << (e / 2 % 64);
      });
  for (size_t w = 0; w < named.size(); ++w)
    for (uint64_t bits = named[w]; bits != 0; bits &= bits - 1)
      l.restricted_pairs.push_back(static_cast<uint32_t>(w * 64 + std::countr_zero(bits)));
}

// Pair k now ends at the new vertex and t runs from there to the old to vertex. Forward travel is
// f then tf, backward travel tb then b.
void follow_pair_split(StreetLayer& l, uint32_t k, uint32_t t) {
  const uint32_t f = 2 * k, b = 2 * k + 1, tf = 2 * t, tb = 2 * t + 1;
  if (tb >= l.edge_count()) internal_error("split of pair " + std::to_string(k) + " into a missing tail");
  // The tail's flags are copied from the pair, start flag included, so it is cleared before the
  // early return and set again below only if a record starts there.
  l.edge_flags[tf] &= ~edge_flags::kRestrictionStart;
  l.edge_flags[tb] &= ~edge_flags::kRestrictionStart;
  if (!std::binary_search(l.restricted_pairs.begin(), l.restricted_pairs.end(), k)) return;

  bool k_named = false, t_named = false;
  std::vector<uint32_t> via;
  auto follow = [&](TurnRestriction& r) {
    // A from edge matters where it arrives and a to edge where it leaves. At the old to vertex
    // those are now tf and tb; at the from vertex b and f still serve. With k = 3 and t = 10, from
    // edge 6 becomes 20, to edge 7 becomes 21, via 6 becomes 6, 20 and via 7 becomes 21, 7.
    if (r.from_edge == f) r.from_edge = tf;
    if (r.to_edge == b) r.to_edge = tb;
    via.clear();
    for (uint32_t e : r.via_edges) {
      if (e == f) {
        via.push_back(f);
        via.push_back(tf);
      } else if (e == b) {
        via.push_back(tb);
        via.push_back(b);
      } else {
        via.push_back(e);
      }
    }
    r.via_edges.swap(via);
    for_each_record_edge(r, [&](uint32_t e) {
      // Checked after the rewrite, because a record that named k only as its from edge may now
      // name t alone.
      k_named |= e / 2 == k;
      t_named |= e / 2 == t;
    });
  };
  for (TurnRestriction& r : l.turn_restrictions) follow(r);
  for (TurnRestriction& r : l.no_turn_restrictions) follow(r);

  bool moved = false;
  // Entries follow their record from f to tf; the list is sorted again because the edge is its
  // leading key.
  for (auto& [edge, index] : l.restriction_starts)
    if (edge == f && l.turn_restrictions[index].from_edge == tf) {
      edge = tf;
      moved = true;
    }
  if (moved) std::sort(l.restriction_starts.begin(), l.restriction_starts.end());
  l.edge_flags[f] &= ~edge_flags::kRestrictionStart;
  l.edge_flags[b] &= ~edge_flags::kRestrictionStart;
  for (const auto& [edge, index] : l.restriction_starts)
    if (edge / 2 == k || edge / 2 == t) l.edge_flags[edge] |= edge_flags::kRestrictionStart;

  auto& rp = l.restricted_pairs;
  // The early return above guarantees that k is in the list, so the lower bound is k itself. The
  // position for t is searched after the erase, which would have shifted it.
  if (!k_named) rp.erase(std::lower_bound(rp.begin(), rp.end(), k));
  if (t_named) rp.insert(std::lower_bound(rp.begin(), rp.end(), t), t);
}

}  // namespace velkora
