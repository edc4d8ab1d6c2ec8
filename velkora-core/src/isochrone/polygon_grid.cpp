/*
 * Inserts, erases and relinks the nodes of a hash table held in index vectors, with one list
 * running through the live nodes. An insertion first grows the buckets if needed, then takes a
 * node number, computes its bucket under the new count and links it in. Growth rebuilds the bucket
 * cells with one of two relinking routines, chosen by the flag set when the grid was made. Each
 * non-empty bucket's cell must name the node before its run, so whatever changes the node in front
 * of a run must also correct that run's cell.
 */
#include "isochrone/polygon_grid.hpp"

#include <algorithm>
#include <stdexcept>

#include "base/saturating.hpp"

namespace velkora {

namespace {

// The `next_node` of a node, or `first` for the list head.
uint32_t& next_of(PolygonGrid& g, uint32_t n) {
  // The result refers into `g`, so the list head and a node's link can be changed by the same
  // code. Adding to `nodes` may invalidate it.
  return n == kBeforeFirstNode ? g.first : g.nodes[n].next_node;
}

size_t bucket_of(const PolygonGrid& g, uint64_t hash) {
  return static_cast<size_t>(hash % g.bucket_count);
}

// Puts node n, whose bucket is set, at the front of its bucket's run.
void link_node(PolygonGrid& g, uint32_t n) {
  GridNode& node = g.nodes[n];
  const size_t b = node.bucket;
  const uint32_t cell = g.buckets[b];
  if (cell == kNoGridNode) {
    node.next_node = g.first;
    g.first = n;
    g.buckets[b] = kBeforeFirstNode;
    // The run that used to start the list now has n before it. With A (bucket 3) alone in the
    // list, adding n (bucket 5) gives n, A: cell 5 names the head and cell 3 names n.
    if (node.next_node != kNoGridNode) g.buckets[g.nodes[node.next_node].bucket] = n;
  } else {
    // `before` is the link that leads into the run. Its target must be copied to n before it is
    // overwritten, or n would point at itself.
    uint32_t& before = next_of(g, cell);
    node.next_node = before;
    before = n;
  }
}

// libstdc++'s rebuild: the nodes, in list order, each go to the front of
// its bucket's run, an emptied bucket's run to the front of the list.
void relink_libstdcxx(PolygonGrid& g, size_t count) {
  g.buckets.assign(count, kNoGridNode);
  g.bucket_count = count;
  uint32_t p = g.first;
  g.first = kNoGridNode;
  size_t front_bucket = 0;
  while (p != kNoGridNode) {
    GridNode& node = g.nodes[p];
    // Saved first, because the node's link is overwritten below and the walk follows the old
    // order.
    const uint32_t after = node.next_node;
    const size_t b = bucket_of(g, node.hash);
    node.bucket = static_cast<uint32_t>(b);
    const uint32_t cell = g.buckets[b];
    if (cell == kNoGridNode) {
      node.next_node = g.first;
      g.first = p;
      g.buckets[b] = kBeforeFirstNode;
      // `front_bucket` is the bucket whose run starts the new list. Once p stands before that run,
      // its cell must name p; for the first node the list was empty and there is no cell to
      // correct.
      if (node.next_node != kNoGridNode) g.buckets[front_bucket] = p;
      front_bucket = b;
    } else {
      uint32_t& before = next_of(g, cell);
      node.next_node = before;
      before = p;
    }
    p = after;
  }
}

// libc++'s rebuild: the list keeps its order but for nodes whose bucket
// already has a run elsewhere, which move to the front of that run.
void relink_libcxx(PolygonGrid& g, size_t count) {
  g.buckets.assign(count, kNoGridNode);
  g.bucket_count = count;
  if (g.first == kNoGridNode) return;
  // All buckets are set before any node moves, since the loop below compares them under the new
  // count.
  for (uint32_t p = g.first; p != kNoGridNode; p = g.nodes[p].next_node)
    g.nodes[p].bucket = static_cast<uint32_t>(bucket_of(g, g.nodes[p].hash));
  // `pp` is the last node already in its final run and `ph` its bucket; nodes after it are still
  // to be placed.
  uint32_t pp = g.first;
  size_t ph = g.nodes[pp].bucket;
  g.buckets[ph] = kBeforeFirstNode;
  for (uint32_t cp = g.nodes[pp].next_node; cp != kNoGridNode; cp = g.nodes[pp].next_node) {
    const size_t c = g.nodes[cp].bucket;
    if (c == ph) {
      pp = cp;
    } else if (g.buckets[c] == kNoGridNode) {
      g.buckets[c] = pp;
      pp = cp;
      ph = c;
    } else {
      // The node's bucket has a run further forward, so it is cut out behind pp and put before
      // that run; pp stays and the loop goes on with the next node. With buckets 1, 0, 1 for nodes
      // A, B, C, the list A, B, C becomes C, A, B.
      g.nodes[pp].next_node = g.nodes[cp].next_node;
      uint32_t& before = next_of(g, g.buckets[c]);
      g.nodes[cp].next_node = before;
      before = cp;
    }
  }
}

void grow_libstdcxx(PolygonGrid& g) {
  // `len + 1` counts the key about to be added. The first key raises m to 11, so n = max(12, 2)
  // and the count becomes 13; the 14th key gives n = max(15, 26) and the count 29.
  if (g.len + 1 <= g.next_resize) return;
  size_t m = g.len + 1;
  if (g.next_resize == 0 && m < 11) m = 11;
  if (m < g.bucket_count) {
    g.next_resize = g.bucket_count;
    return;
  }
  const size_t n = std::max(m + 1, 2 * g.bucket_count);
  const auto it = std::lower_bound(LIBSTDCXX_BUCKET_COUNTS.begin(), LIBSTDCXX_BUCKET_COUNTS.end(), n);
  if (it == LIBSTDCXX_BUCKET_COUNTS.end())
    throw std::logic_error("isoband: no more keys than Isobander::new checks for");
  g.next_resize = *it;
  relink_libstdcxx(g, *it);
}

bool is_power_of_two(size_t n) { return n != 0 && (n & (n - 1)) == 0; }

size_t next_prime(size_t n) {
  for (;; ++n) {
    if (n < 2) continue;
    bool prime = true;
    // Written as a division so that d * d cannot overflow.
    for (size_t d = 2; d <= n / d; ++d)
      if (n % d == 0) {
        prime = false;
        break;
      }
    if (prime) return n;
  }
}

void grow_libcxx(PolygonGrid& g) {
  const float wanted = static_cast<float>(g.len + 1);
  if (wanted <= static_cast<float>(g.bucket_count)) return;
  const size_t e = (g.bucket_count < 3 || !is_power_of_two(g.bucket_count)) ? 1 : 0;
  // Adding keys one at a time gives the counts 2, 5, 11, 23: from 2 buckets the third key asks for
  // 2 * 2 + 1 = 5, which is already prime.
  size_t n = std::max(2 * g.bucket_count + e, static_cast<size_t>(saturating_u64(wanted)));
  if (n == 1)
    n = 2;
  else if (!is_power_of_two(n))
    n = next_prime(n);
  if (n <= g.bucket_count) return;
  relink_libcxx(g, n);
}

}  // namespace

PolygonGrid new_polygon_grid(bool libstdcxx_order) {
  PolygonGrid g;
  g.libstdcxx_order = libstdcxx_order;
  if (libstdcxx_order) {
    g.buckets.assign(1, kNoGridNode);
    g.bucket_count = 1;
  }
  return g;
}

uint32_t insert_grid_point(PolygonGrid& g, GridPoint key, const PointLinks& links) {
  // Growth must come before the new node's bucket is computed: it changes the count and, under the
  // libc++ policy, raises it from 0, which the modulo could not take.
  if (g.libstdcxx_order)
    grow_libstdcxx(g);
  else
    grow_libcxx(g);
  uint32_t n;
  if (!g.free_nodes.empty()) {
    n = g.free_nodes.back();
    g.free_nodes.pop_back();
  } else {
    n = static_cast<uint32_t>(g.nodes.size());
    g.nodes.emplace_back();
  }
  // Taken only after emplace_back, which can move the nodes. A reused node still holds its old
  // contents, so all of its fields are set again.
  GridNode& node = g.nodes[n];
  node.hash = grid_point_hash(key);
  node.key = key;
  node.next_node = kNoGridNode;
  node.links = links;
  node.bucket = static_cast<uint32_t>(bucket_of(g, node.hash));
  link_node(g, n);
  ++g.len;
  return n;
}

void erase_grid_node(PolygonGrid& g, uint32_t n) {
  const size_t b = g.nodes[n].bucket;
  // Walks from the node before the run to the node before n. There is no test for the end of the
  // list, so n must be linked in.
  uint32_t pn = g.buckets[b];
  while (next_of(g, pn) != n) pn = next_of(g, pn);
  const uint32_t after = g.nodes[n].next_node;
  const bool after_elsewhere = after == kNoGridNode || g.nodes[after].bucket != b;
  // If neither neighbour is in bucket b, n was its whole run and the bucket becomes empty.
  if ((pn == kBeforeFirstNode || g.nodes[pn].bucket != b) && after_elsewhere) g.buckets[b] = kNoGridNode;
  // n was the last of its run, so the next run's cell named n and must now name the node before
  // it, or the list head.
  if (after != kNoGridNode && after_elsewhere) g.buckets[g.nodes[after].bucket] = pn;
  next_of(g, pn) = after;
  g.nodes[n].next_node = kNoGridNode;
  // The node keeps its place in `nodes`, so the other nodes' numbers stay valid; the next
  // insertion takes this number.
  g.free_nodes.push_back(n);
  --g.len;
}

void erase_grid_point(PolygonGrid& g, GridPoint key) {
  const uint32_t n = find_grid_point(g, key);
  if (n != kNoGridNode) erase_grid_node(g, n);
}

void clear_polygon_grid(PolygonGrid& g) {
  // Erasing the last entry has already emptied the cells and the list, so nothing is left to
  // reset; the free nodes stay for reuse.
  if (g.len == 0) return;
  g.nodes.clear();
  g.free_nodes.clear();
  g.first = kNoGridNode;
  std::fill(g.buckets.begin(), g.buckets.end(), kNoGridNode);
  g.len = 0;
}

std::vector<GridPoint> grid_keys(const PolygonGrid& g) {
  std::vector<GridPoint> keys;
  keys.reserve(g.len);
  for (uint32_t p = g.first; p != kNoGridNode; p = g.nodes[p].next_node) keys.push_back(g.nodes[p].key);
  return keys;
}

}  // namespace velkora
