#include "street/components.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <new>
#include <mutex>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/memory.hpp"
#include "base/text.hpp"
#include "parallel/workers.hpp"
#include "street/builder.hpp"

namespace velkora {

namespace {

// Resizes each vector to its new size (its new elements value-initialized,
// as resize() makes them), once the pages of the new elements are present:
// made so in pieces on the workers, then each vector resized by one worker.
// Work that needs none of the arrays, side(i) for i < side_tasks, shares the
// workers with the pages.
template <class Side>
void resize_on_workers(std::initializer_list<std::pair<std::vector<uint32_t>*, size_t>> arrays, size_t threads,
                       size_t side_tasks, Side&& side) {
  constexpr size_t kPiece = size_t{1} << 20;  // bytes
  struct Piece {
    uint32_t* at;
    size_t bytes;
  };
  std::vector<Piece> pieces;
  for (auto [v, n] : arrays) {
    if (n <= v->size()) continue;
    v->reserve(n);
    uint32_t* first = v->data() + v->size();
    const size_t bytes = (n - v->size()) * sizeof(uint32_t);
    for (size_t at = 0; at < bytes; at += kPiece)
      pieces.push_back({first + at / sizeof(uint32_t), std::min(kPiece, bytes - at)});
  }
  for_each_index(threads, pieces.size() + side_tasks, [&](size_t, size_t i) {
    if (i < pieces.size())
      populate_pages(pieces[i].at, pieces[i].bytes);
    else
      side(i - pieces.size());
  });
  std::vector<std::pair<std::vector<uint32_t>*, size_t>> list(arrays);
  for_each_index(threads, list.size(), [&](size_t, size_t i) { list[i].first->resize(list[i].second); });
}

}  // namespace

// The in-lists follow from the out-lists: edge e leaves v exactly when its
// reverse e ^ 1 reaches v, and flipping the last bit keeps ascending ids
// ascending except within a pair from v to itself (2k, 2k + 1 stay in
// order). So only the out-lists are counted and filled, and the in-lists
// are written from them. In-offset v + 1, which ends at out-offset v + 1,
// serves as v's cursor. The pages of the four arrays are made present on
// the workers first (on several threads, beside the first count).
//
// On one thread the out-lists are counted and filled in pair order, which
// leaves each slice ascending. On several, the vertices are taken in ranges
// and the pairs in blocks: per block, the ends at each range are counted;
// then each block puts the edges leaving each range at the place that the
// ranges before and the blocks before give, so that a range's edges come
// in ascending id (into the in-lists' array, which has a range's edges
// where that range's lists go); then each range counts and fills its own
// lists from its edges in that order (ascending again) and flips them into
// its in-lists. No atomics and no sorting, and the lists are the same.
void build_vertex_edge_index(StreetLayer& l, unsigned n_threads) {
  const size_t V = l.vertex_count();
  const size_t E = l.edge_count();
  const size_t P = l.pair_count();
  if (E != 2 * P) internal_error("directed edges are not two per pair");
  if (E > UINT32_MAX) internal_error("more directed edges than 32-bit ids");
  constexpr size_t kBlock = 8192;
  const size_t threads = chunk_worker_count(n_threads, E, kBuildItemsPerWorker);
  std::vector<uint32_t>& off = l.out_edge_offsets;
  std::vector<uint32_t>& cursor = l.in_edge_offsets;
  std::vector<uint32_t>& out = l.out_edge_ids;
  std::vector<uint32_t>& in = l.in_edge_ids;
  off.clear();  // the counts start at 0; every other slot is written below
  auto resize_all = [&](size_t side_tasks, auto&& side) {
    resize_on_workers({{&off, V + 1}, {&cursor, V + 1}, {&out, E}, {&in, E}}, threads, side_tasks, side);
    cursor[0] = 0;
  };
  // Edge 2k leaves from_vertex[k], edge 2k + 1 leaves to_vertex[k].
  const uint32_t* from = l.from_vertex.data();
  const uint32_t* to = l.to_vertex.data();
  auto out_of_range = [](size_t k) { internal_error("pair " + std::to_string(k) + " names a vertex out of range"); };
  // The in-lists of out-list slots [i0, i1), whose pairs from a vertex to
  // itself have their edge 2k at the slots `loops` (2k + 1 follows it).
  auto flip_into_in = [&](size_t i0, size_t i1, const std::vector<uint32_t>& loops) {
    for (size_t i = i0; i < i1; ++i) in[i] = out[i] ^ 1;
    for (uint32_t i : loops) {
      in[i] = out[i];
      in[i + 1] = out[i + 1];
    }
  };
  if (threads < 2) {
    resize_all(0, [](size_t) {});
    for (size_t k = 0; k < P; ++k) {
      const uint32_t f = from[k], t = to[k];
      if (f >= V || t >= V) out_of_range(k);
      ++off[f + 1];
      ++off[t + 1];
    }
    uint32_t at = 0;
    for (size_t v = 0; v < V; ++v) {
      cursor[v + 1] = at;
      off[v + 1] = at += off[v + 1];
    }
    uint32_t* slot = cursor.data() + 1;
    uint32_t* ids = out.data();
    std::vector<uint32_t> loops;  // where edge 2k of a pair from a vertex to itself went (2k + 1 follows it)
    for (size_t k = 0; k < P; ++k) {
      const uint32_t f = from[k], t = to[k], i = slot[f]++;
      ids[i] = static_cast<uint32_t>(2 * k);
      ids[slot[t]++] = static_cast<uint32_t>(2 * k + 1);
      if (f == t) loops.push_back(i);
    }
    flip_into_in(0, E, loops);
    return;
  }
  // Ranges of 2^shift vertices (at most about 256 of them), blocks of pairs
  // (at most about 256).
  unsigned shift = 10;
  while ((V >> shift) >= 256) ++shift;
  const size_t ranges = std::max<size_t>(1, (V + (size_t{1} << shift) - 1) >> shift);
  const size_t block = std::max(kBlock, (P + 255) / 256);
  const size_t blocks = (P + block - 1) / block;
  std::vector<uint32_t> place(blocks * ranges, 0);  // per block and range: count, then where its edges go
  std::vector<size_t> bad(blocks, SIZE_MAX);        // per block its first pair out of range
  resize_all(blocks, [&](size_t b) {  // the counts, beside the arrays' pages
    uint32_t* n = place.data() + b * ranges;
    for (size_t k = b * block, k1 = std::min(P, k + block); k < k1; ++k) {
      const uint32_t f = from[k], t = to[k];
      if (f >= V || t >= V) {
        bad[b] = k;
        return;
      }
      ++n[f >> shift];
      ++n[t >> shift];
    }
  });
  for (size_t k : bad)
    if (k != SIZE_MAX) out_of_range(k);
  std::vector<uint32_t> range_start(ranges + 1);
  uint32_t at = 0;
  for (size_t r = 0; r < ranges; ++r) {
    range_start[r] = at;
    for (size_t b = 0; b < blocks; ++b) at += std::exchange(place[b * ranges + r], at);
  }
  range_start[ranges] = at;
  // Range r's edges at [range_start[r], range_start[r + 1]) of the
  // in-lists' array, and beside each, at the same place of the out-lists'
  // array (where the range's lists go), its tail less the range's first
  // vertex, with kLoop on edge 2k of a pair from a vertex to itself: so
  // the ranges read no pair ends.
  constexpr uint32_t kLoop = uint32_t{1} << 31;
  const uint32_t mask = (uint32_t{1} << shift) - 1;
  uint32_t* edges = in.data();
  uint32_t* tails = out.data();
  for_each_index(threads, blocks, [&](size_t, size_t b) {
    uint32_t* next = place.data() + b * ranges;
    for (size_t k = b * block, k1 = std::min(P, k + block); k < k1; ++k) {
      const uint32_t f = from[k], t = to[k], i = next[f >> shift]++;
      edges[i] = static_cast<uint32_t>(2 * k);
      tails[i] = (f & mask) | (f == t ? kLoop : 0);
      const uint32_t j = next[t >> shift]++;
      edges[j] = static_cast<uint32_t>(2 * k + 1);
      tails[j] = t & mask;
    }
  });
  std::vector<std::vector<uint32_t>> local(threads);  // per worker, a range's tails
  for_each_index(threads, ranges, [&](size_t worker, size_t r) {
    const uint32_t e0 = range_start[r], e1 = range_start[r + 1];
    const size_t v0 = r << shift, v1 = std::min(V, (r + 1) << shift);
    std::vector<uint32_t>& tail = local[worker];
    tail.assign(tails + e0, tails + e1);  // the lists are written over them
    uint32_t* const first_off = off.data() + v0 + 1;
    for (uint32_t t : tail) ++first_off[t & mask];
    uint32_t end = e0;
    for (size_t v = v0; v < v1; ++v) {
      cursor[v + 1] = end;
      off[v + 1] = end += off[v + 1];
    }
    uint32_t* const first_cursor = cursor.data() + v0 + 1;
    std::vector<uint32_t> loops;
    for (uint32_t i = e0; i < e1; ++i) {
      const uint32_t t = tail[i - e0], j = first_cursor[t & mask]++;
      out[j] = edges[i];
      if (t & kLoop) loops.push_back(j);
    }
    flip_into_in(e0, e1, loops);  // the range's edges are all read
  });
}

namespace {

constexpr uint32_t kUnset = UINT32_MAX;

// Union-find over vertex ids in which every link points from the larger root
// to the smaller, so a root is the least vertex of its set and the sets do
// not depend on the order in which workers join them. Safe to call from
// several threads at once.
uint32_t find_root(std::vector<uint32_t>& parent, uint32_t x) noexcept {
  for (;;) {
    std::atomic_ref<uint32_t> px(parent[x]);
    uint32_t p = px.load(std::memory_order_acquire);
    if (p == x) return x;
    const uint32_t g = std::atomic_ref<uint32_t>(parent[p]).load(std::memory_order_acquire);
    if (g == p) return p;
    px.compare_exchange_weak(p, g, std::memory_order_acq_rel);  // halves the path; losing is harmless
    x = g;
  }
}

void join_sets(std::vector<uint32_t>& parent, uint32_t a, uint32_t b) noexcept {
  for (;;) {
    a = find_root(parent, a);
    b = find_root(parent, b);
    if (a == b) return;
    if (a < b) std::swap(a, b);
    uint32_t expected = a;
    if (std::atomic_ref<uint32_t>(parent[a]).compare_exchange_strong(expected, b, std::memory_order_acq_rel)) return;
  }
}

constexpr size_t kComponentBlock = 4096;

// Iterative Tarjan search over the usable edges (usable(e) true), marking in
// `small` the vertices of every strongly connected component of fewer than
// kMinComponentVertices vertices. The per-vertex arrays may be shared by
// searches on several threads as long as no two of them can reach the same
// vertex (searches of distinct weak components).
struct TarjanArrays {
  std::unique_ptr<uint32_t[]> visit, low;  // low is written when a vertex is visited
  std::unique_ptr<uint8_t[]> on_stack;
  // Set up in blocks on `threads` workers.
  TarjanArrays(size_t V, size_t threads)
      : visit(new uint32_t[V]), low(new uint32_t[V]), on_stack(new uint8_t[V]) {
    for_each_index(threads, (V + kComponentBlock - 1) / kComponentBlock, [&](size_t, size_t b) {
      const size_t v0 = b * kComponentBlock, n = std::min(V, v0 + kComponentBlock) - v0;
      std::fill_n(visit.get() + v0, n, kUnset);
      std::fill_n(on_stack.get() + v0, n, uint8_t{0});
    });
  }
};

template <class Usable>
class TarjanSearch {
 public:
  TarjanSearch(const StreetLayer& l, Usable usable, TarjanArrays& a, std::vector<uint8_t>& small)
      : l_(l), usable_(usable), a_(&a), small_(&small) {}

  // Every component reachable from `root` that no earlier search found.
  void from(uint32_t root) {
    TarjanArrays& a = *a_;
    if (a.visit[root] != kUnset) return;
    const auto& ids = l_.out_edge_ids;
    const auto& off = l_.out_edge_offsets;
    enter(root);
    while (!dfs_.empty()) {
      Frame& fr = dfs_.back();
      const uint32_t v = fr.vertex;
      bool descended = false;
      while (fr.next < off[v + 1]) {
        const uint32_t e = ids[fr.next++];
        if (!usable_(e)) continue;
        const uint32_t w = edge_head(l_, e);
        if (a.visit[w] == kUnset) {
          enter(w);  // invalidates fr
          descended = true;
          break;
        }
        if (a.on_stack[w] && a.visit[w] < a.low[v]) a.low[v] = a.visit[w];
      }
      if (descended) continue;
      dfs_.pop_back();
      if (!dfs_.empty()) {
        const uint32_t u = dfs_.back().vertex;
        if (a.low[v] < a.low[u]) a.low[u] = a.low[v];
      }
      if (a.low[v] != a.visit[v]) continue;
      // v roots a component: the stack from v up.
      size_t top = stack_.size();
      for (;;) {
        if (top == 0) internal_error("Tarjan stack underflow");
        const uint32_t x = stack_[--top];
        a.on_stack[x] = 0;
        if (x == v) break;
      }
      if (stack_.size() - top < kMinComponentVertices)
        for (size_t j = top; j < stack_.size(); ++j) (*small_)[stack_[j]] = 1;
      stack_.resize(top);
    }
  }

 private:
  struct Frame {
    uint32_t vertex;
    uint32_t next;  // position in the vertex's out-edge slice
  };
  void enter(uint32_t w) {
    TarjanArrays& a = *a_;
    a.visit[w] = a.low[w] = counter_++;
    stack_.push_back(w);
    a.on_stack[w] = 1;
    dfs_.push_back({w, l_.out_edge_offsets[w]});
  }
  const StreetLayer& l_;
  Usable usable_;
  TarjanArrays* a_;
  std::vector<uint8_t>* small_;
  std::vector<Frame> dfs_;
  std::vector<uint32_t> stack_;
  uint32_t counter_ = 0;
};

// Edges with any bit of a mask.
struct MaskUsable {
  const std::vector<uint32_t>* flags;
  uint32_t mask;
  bool operator()(uint32_t e) const noexcept { return ((*flags)[e] & mask) != 0; }
};

// Bicycle edges once the walk rule has run: a bicycle bit, or a walk bit
// that the walk rule keeps (neither end in a small walking component).
struct BicycleUsable {
  const StreetLayer* l;
  const std::vector<uint8_t>* walk_small;
  bool operator()(uint32_t e) const noexcept {
    const uint32_t f = l->edge_flags[e];
    if (f & edge_flags::kBicycle) return true;
    return (f & edge_flags::kWalk) && !(*walk_small)[edge_tail(*l, e)] && !(*walk_small)[edge_head(*l, e)];
  }
};

// The weak components of the whole graph (every pair, whatever its bits),
// by a union-find that the workers share: those of at least
// kMinComponentVertices vertices, each as its vertices in ascending id,
// largest first, and each such vertex's position among its component's
// vertices; every vertex of a smaller one is marked in `outside` (0xFF: small
// for every mode).
struct WeakComponents {
  std::vector<uint32_t> start{0};  // per component, where its vertices start in `members`
  std::vector<uint32_t> members;
  std::vector<uint32_t> local;  // per vertex of a large component, its position in it
  std::vector<uint8_t> outside;
  size_t count() const noexcept { return start.size() - 1; }
  std::span<const uint32_t> vertices(size_t c) const noexcept {
    return {members.data() + start[c], members.data() + start[c + 1]};
  }
};

WeakComponents weak_components(const StreetLayer& l, size_t threads) {
  const size_t V = l.vertex_count();
  const size_t P = l.pair_count();
  std::vector<uint32_t> parent(V);
  for_each_index(threads, V, [&](size_t, size_t v) { parent[v] = static_cast<uint32_t>(v); }, kComponentBlock);
  for_each_index(threads, P, [&](size_t, size_t k) { join_sets(parent, l.from_vertex[k], l.to_vertex[k]); },
                 kComponentBlock);
  for_each_index(threads, V, [&](size_t, size_t v) {
    const uint32_t r = find_root(parent, static_cast<uint32_t>(v));
    std::atomic_ref<uint32_t>(parent[v]).store(r, std::memory_order_relaxed);
  }, kComponentBlock);
  // Sizes by root, on the workers: a run of vertices with one root adds its
  // length at once.
  const size_t blocks = (V + kComponentBlock - 1) / kComponentBlock;
  auto block_range = [&](size_t b) { return std::pair{b * kComponentBlock, std::min(V, (b + 1) * kComponentBlock)}; };
  // Per root (only roots are read): its size, later its component.
  std::unique_ptr<uint32_t[]> at_root(new uint32_t[V]);
  for_each_index(threads, blocks, [&](size_t, size_t b) {
    const auto [v0, v1] = block_range(b);
    for (size_t v = v0; v < v1; ++v)
      if (parent[v] == v) at_root[v] = 0;
  });
  for_each_index(threads, blocks, [&](size_t, size_t b) {
    const auto [v0, v1] = block_range(b);
    for (size_t v = v0; v < v1;) {
      const uint32_t r = parent[v];
      size_t end = v + 1;
      while (end < v1 && parent[end] == r) ++end;
      std::atomic_ref<uint32_t>(at_root[r]).fetch_add(static_cast<uint32_t>(end - v), std::memory_order_relaxed);
      v = end;
    }
  });
  // Large components by size (descending), then root; then each root's
  // component (kUnset for a small one).
  std::vector<std::vector<uint32_t>> block_roots(blocks);
  for_each_index(threads, blocks, [&](size_t, size_t b) {
    const auto [v0, v1] = block_range(b);
    for (size_t v = v0; v < v1; ++v)
      if (parent[v] == v && at_root[v] >= kMinComponentVertices) block_roots[b].push_back(static_cast<uint32_t>(v));
  });
  std::vector<std::pair<uint32_t, uint32_t>> roots;  // size, root
  for (const auto& br : block_roots)
    for (uint32_t r : br) roots.push_back({at_root[r], r});
  std::stable_sort(roots.begin(), roots.end(), [](auto a, auto b) { return a.first > b.first; });
  for_each_index(threads, blocks, [&](size_t, size_t b) {
    const auto [v0, v1] = block_range(b);
    for (size_t v = v0; v < v1; ++v)
      if (parent[v] == v) at_root[v] = kUnset;
  });
  WeakComponents w;
  for (auto [s, r] : roots) {
    at_root[r] = static_cast<uint32_t>(w.count());
    w.start.push_back(w.start.back() + s);
  }
  // Members in ascending vertex order: each block's runs of one component
  // get their places from the runs of the blocks before, then fill them.
  struct Run {
    uint32_t component, count, at;
  };
  std::vector<std::vector<Run>> runs(blocks);
  w.outside.resize(V);
  for_each_index(threads, blocks, [&](size_t, size_t b) {
    const auto [v0, v1] = block_range(b);
    for (size_t v = v0; v < v1; ++v) {
      const uint32_t c = at_root[parent[v]];
      w.outside[v] = c == kUnset ? 0xFF : 0;
      if (c == kUnset) continue;
      if (!runs[b].empty() && runs[b].back().component == c)
        ++runs[b].back().count;
      else
        runs[b].push_back({c, 1, 0});
    }
  });
  std::vector<uint32_t> next(w.start.begin(), w.start.end() - 1);
  for (auto& block : runs)
    for (Run& r : block) {
      r.at = next[r.component];
      next[r.component] += r.count;
    }
  w.members.resize(w.start.back());
  for_each_index(threads, blocks, [&](size_t, size_t b) {
    const auto [v0, v1] = block_range(b);
    size_t i = 0;
    uint32_t left = 0, at = 0, first = 0;
    for (size_t v = v0; v < v1; ++v) {
      if (w.outside[v]) continue;
      if (left == 0) left = runs[b][i].count, at = runs[b][i].at, first = w.start[runs[b][i].component], ++i;
      w.members[at] = static_cast<uint32_t>(v);
      parent[v] = at - first;  // no longer read as a parent
      ++at;
      --left;
    }
  });
  w.local = std::move(parent);
  return w;
}

// ---- a weak component on one worker, in its own vertex ids -----------------

// The rule's searches of one weak component at a time, on a copy of its
// usable pairs in its own vertex ids (positions among its vertices): small
// enough to stay in the worker's caches, where the layer's arrays would be
// read edge by edge for every mode. A pair carries a byte of run bits for
// each direction (bit r: run r may use it). The state is reused from
// component to component; each worker's on cache lines of its own, since
// its vectors grow and shrink.
//
// A run's search: the ends of a pair that the run may use both ways lie in
// one strongly connected component, so those pairs join their ends into
// sets first (a union-find; most pairs of a street network are usable both
// ways, by walking nearly all). Each set is strongly connected, so the
// components are unions of sets: Tarjan's search runs on the graph of the
// sets and the pairs usable one way only, with each set weighing its
// vertices.
class alignas(64) ComponentSearch {
 public:
  // The vertices of what is searched: a range of ids, or a weak component's
  // list with each vertex's position in it.
  struct Vertices {
    uint32_t first = 0;                // of the range
    size_t count = 0;
    const uint32_t* list = nullptr;   // else the vertices, and per vertex id its position
    const uint32_t* position = nullptr;
    uint32_t at(size_t i) const noexcept { return list ? list[i] : static_cast<uint32_t>(first + i); }
    uint32_t local(uint32_t v) const noexcept { return list ? position[v] : v - first; }
  };

  // The pairs of `vertices`, each once (from the out-edge lists of its
  // lower end), with runs_of(edge flags) of its direction from there in the
  // low bits and of the other direction above (<< 4); pairs without bits,
  // and those from a vertex to itself (which join nothing), are left out.
  // No vertex is small yet. The flags and far ends of the edges a few
  // vertices ahead are fetched early: a vertex's edges lie anywhere among
  // its area's pairs, so their reads would otherwise wait on memory one by
  // one. The pairs are kept without a branch (whether one is kept follows
  // no pattern).
  template <class RunsOf>
  void load(const StreetLayer& l, const Vertices& vertices, RunsOf runs_of) {
    const size_t n = vertices.count;
    const uint32_t* off = l.out_edge_offsets.data();
    const uint32_t* ids = l.out_edge_ids.data();
    const uint32_t* flags = l.edge_flags.data();
    const uint32_t* const ends[2] = {l.to_vertex.data(), l.from_vertex.data()};  // e's head: ends[e & 1][e >> 1]
    size_t edges = 0;
    if (!vertices.list)
      edges = n == 0 ? 0 : off[vertices.first + n] - off[vertices.first];
    else
      for (size_t i = 0; i < n; ++i) edges += off[vertices.list[i] + 1] - off[vertices.list[i]];
    uint32_t* low = low_.at_least(edges);
    uint32_t* high = high_.at_least(edges);
    uint8_t* bits = bits_.at_least(edges);
    constexpr size_t kAhead = 8;  // vertices
    size_t kept = 0;
    bool outside = false;
    for (size_t i = 0; i < n; ++i) {
      if (i + kAhead < n) {
        const uint32_t u = vertices.at(i + kAhead);
        for (uint32_t j = off[u]; j < off[u + 1]; ++j) {
          const uint32_t e = ids[j];
          __builtin_prefetch(flags + e);
          __builtin_prefetch(ends[e & 1] + (e >> 1));
        }
      }
      const uint32_t v = vertices.at(i);
      for (uint32_t j = off[v]; j < off[v + 1]; ++j) {
        const uint32_t e = ids[j];
        const auto r = static_cast<uint8_t>(runs_of(flags[e]) | runs_of(flags[e ^ 1]) << 4);
        const uint32_t at = vertices.local(ends[e & 1][e >> 1]);
        outside |= (r != 0) & (at >= n);
        low[kept] = static_cast<uint32_t>(i);
        high[kept] = at;
        bits[kept] = r;
        kept += (r != 0) & (at > i);
      }
    }
    if (outside) internal_error("an edge leaves the vertices of a component search");
    pairs_ = kept;
    small_.assign(n, 0);
  }

  // Sets `bit` on the vertices of every strongly connected component of
  // fewer than kMinComponentVertices vertices of the edges with `bit`.
  void find_small(uint8_t bit) {
    const size_t n = small_.size();
    const uint8_t forward = bit, backward = static_cast<uint8_t>(bit << 4), both = forward | backward;
    // The pairs usable both ways, and the edges usable where the other way is not.
    Arc* const join = joins_.at_least(pairs_);
    Arc* const arc = arcs_.at_least(pairs_);
    size_t joins = 0, arcs = 0;
    for (size_t k = 0; k < pairs_; ++k) {
      const uint8_t b = bits_.data[k] & both;
      const uint32_t u = low_.data[k], w = high_.data[k];
      join[joins] = {u, w};
      joins += b == both;
      arc[arcs] = b == forward ? Arc{u, w} : Arc{w, u};
      arcs += (b == forward) | (b == backward);
    }
    // The sets, each named by its least vertex (every link points down, so
    // one pass upwards leaves each vertex naming its set), and their sizes.
    parent_.resize(n);
    for (size_t i = 0; i < n; ++i) parent_[i] = static_cast<uint32_t>(i);
    uint32_t* parent = parent_.data();
    auto find = [parent](uint32_t x) {
      while (parent[x] != x) x = parent[x] = parent[parent[x]];
      return x;
    };
    for (size_t k = 0; k < joins; ++k) {
      uint32_t a = find(join[k].from), b = find(join[k].to);
      if (a < b) std::swap(a, b);
      parent[a] = b;
    }
    weight_.assign(n, 0);
    for (size_t i = 0; i < n; ++i) ++weight_[parent[i] = parent[parent[i]]];
    if (arcs == 0) {  // each set is a component
      for (size_t i = 0; i < n; ++i) small_[i] |= weight_[parent[i]] < kMinComponentVertices ? bit : 0;
      return;
    }
    // The one-way edges between sets, by the set they leave.
    arc_offset_.assign(n + 1, 0);
    for (size_t k = 0; k < arcs; ++k) ++arc_offset_[parent[arc[k].from] + 1];
    for (size_t i = 0; i < n; ++i) arc_offset_[i + 1] += arc_offset_[i];
    uint32_t* const arc_head = arc_head_.at_least(arcs);
    cursor_.assign(arc_offset_.begin(), arc_offset_.end() - 1);
    for (size_t k = 0; k < arcs; ++k) arc_head[cursor_[parent[arc[k].from]]++] = parent[arc[k].to];
    search_sets(bit);
    for (size_t i = 0; i < n; ++i) small_[i] |= small_[parent[i]] & bit;
  }

  // The bicycle run's edges once the walk run has marked its small vertices
  // with `walk`: its own (with `bicycle`) and the walking edges the walk rule
  // keeps (neither end small), since a bicycle can be pushed along them.
  void add_kept_walk_edges(uint8_t walk, uint8_t bicycle) {
    for (size_t k = 0; k < pairs_; ++k) {
      const bool kept = !((small_[low_.data[k]] | small_[high_.data[k]]) & walk);
      const uint8_t b = bits_.data[k];
      const uint8_t add = ((b & walk) ? bicycle : 0) | ((b >> 4 & walk) ? bicycle << 4 : 0);
      bits_.data[k] = static_cast<uint8_t>(b | (kept ? add : 0));
    }
  }

  // Each vertex's small bits into small[its id in the layer].
  void store(const Vertices& vertices, uint8_t* small) const {
    for (size_t i = 0; i < vertices.count; ++i) small[vertices.at(i)] = small_[i];
  }

  // load, then the runs' searches (searches(*this)), then store.
  template <class RunsOf, class Searches>
  void search(const StreetLayer& l, const Vertices& vertices, RunsOf runs_of, Searches searches, uint8_t* small) {
    load(l, vertices, runs_of);
    searches(*this);
    store(vertices, small);
  }

 private:
  static constexpr uint32_t kDone = UINT32_MAX;
  struct Arc {
    uint32_t from, to;
  };
  struct Frame {
    uint32_t vertex;
    uint32_t next;      // position in the set's edges
    uint32_t stack_at;  // the stack's height at the visit
    uint32_t visit;     // the set's visit number
  };

  // Tarjan's search over the sets (the vertices that name themselves) and
  // the one-way edges between them, with one number per set: its visit
  // number, lowered to the least number it reaches while its component is
  // open, and kDone once the component is closed (so closed sets never
  // lower another's). A set whose number is still its visit number when it
  // is finished roots a component; the others wait on the stack, and those
  // stacked since a root's visit are its component. The sets of a component
  // of fewer than kMinComponentVertices vertices get `bit`.
  void search_sets(uint8_t bit) {
    const auto n = static_cast<uint32_t>(small_.size());
    rindex_.assign(n, 0);
    const uint32_t* off = arc_offset_.data();
    const uint32_t* head = arc_head_.data.get();
    const uint32_t* parent = parent_.data();
    const uint32_t* weight = weight_.data();
    uint32_t* num = rindex_.data();
    Frame* frames = frames_.at_least(n);
    uint32_t* stack = stack_.at_least(n);
    uint8_t* small = small_.data();
    uint32_t visits = 0, top = 0;
    for (uint32_t r = 0; r < n; ++r) {
      if (num[r] != 0 || parent[r] != r) continue;
      num[r] = ++visits;
      frames[0] = {r, off[r], top, visits};
      size_t depth = 1;
      while (depth != 0) {
        Frame& f = frames[depth - 1];
        const uint32_t v = f.vertex, end = off[v + 1];
        uint32_t p = f.next, low = num[v], next = kDone;
        while (p < end) {
          const uint32_t w = head[p++], nw = num[w];
          if (nw == 0) {
            next = w;
            break;
          }
          low = std::min(low, nw);
        }
        num[v] = low;
        if (next != kDone) {
          f.next = p;
          num[next] = ++visits;
          frames[depth++] = {next, off[next], top, visits};
          continue;
        }
        --depth;
        if (low == f.visit) {  // v and the sets stacked since its visit
          const uint32_t from = f.stack_at;
          uint64_t size = weight[v];
          for (uint32_t j = from; j < top; ++j) size += weight[stack[j]];
          const uint8_t mark = size < kMinComponentVertices ? bit : 0;
          for (uint32_t j = from; j < top; ++j) {
            num[stack[j]] = kDone;
            small[stack[j]] |= mark;
          }
          num[v] = kDone;
          small[v] |= mark;
          top = from;
          continue;
        }
        stack[top++] = v;
        uint32_t& up = num[frames[depth - 1].vertex];  // a set that roots nothing has a parent
        up = std::min(up, low);
      }
    }
  }

  // Room whose elements are all written before they are read: grown
  // without filling, so that pages are touched only as far as they are used.
  template <class T>
  struct Room {
    std::unique_ptr<T[]> data;
    size_t size = 0;
    T* at_least(size_t n) {
      if (n > size) {
        data.reset(new T[n]);
        size = n;
      }
      return data.get();
    }
  };
  size_t pairs_ = 0;
  Room<uint32_t> low_, high_;  // per pair its lower and higher end
  Room<uint8_t> bits_;
  Room<Arc> joins_, arcs_;
  Room<uint32_t> arc_head_, stack_;
  Room<Frame> frames_;
  std::vector<uint32_t> parent_, weight_, arc_offset_, cursor_, rindex_;
  std::vector<uint8_t> small_;
};

// ---- the giant strongly connected component of a weak component ----------

// A weak component of at least this many vertices, and at least the
// workers' share of all large components' vertices, has its giant strongly
// connected component found on all workers (below that, searches of whole
// components side by side keep the workers busy, and the threads would cost
// more than they save).
constexpr size_t kSplitVertices = size_t{1} << 16;

// One mode's reach inside one weak component, along the usable edges
// forwards and backwards, marking `mark`: byte v when v is reached
// the start, byte V + v when v reaches it (V vertices in the layer).
// Apart, since the two directions run on different workers at once: bytes
// of one cache line written by both would keep moving between cores.
template <class Usable>
struct ReachSpec {
  Usable usable;
  uint8_t* mark;
  size_t vertices;  // of the layer
};

// An item of the reach: vertex in the low 32 bits, 2 * spec + backward above.
using ReachItem = uint64_t;
inline ReachItem reach_item(size_t spec, bool backward, uint32_t v) noexcept {
  return ReachItem{2 * spec + backward} << 32 | v;
}

// Depth-first reachability of the specs from the items in `pool` (marked
// already), on `threads` workers. Each worker keeps its own stack; when others wait for work, it
// gives the older half of its stack to a shared pool; the step ends when
// every worker waits and the pool is empty. A vertex is marked when it is
// pushed, so it is scanned once per direction (more often only when
// workers mark it at the same moment). Which worker scans a vertex varies
// between runs; the marks do not (they are the reachable sets).
template <class Usable>
void reach_on_workers(const StreetLayer& l, std::span<const ReachSpec<Usable>> specs,
                      std::vector<std::vector<ReachItem>> pool, size_t threads) {
  using Item = ReachItem;
  std::mutex mu;  // guards pool, waiting, done
  std::condition_variable cv;
  size_t waiting = 0;
  bool done = false;
  // Waiting workers less the chunks in the pool, set under the lock and
  // taken one by one (without it) by the workers that give.
  std::atomic<size_t> wanted{0};
  auto take_want = [&] {
    size_t r = wanted.load(std::memory_order_relaxed);
    while (r != 0)
      if (wanted.compare_exchange_weak(r, r - 1, std::memory_order_relaxed)) return true;
    return false;
  };
  auto recount = [&] {  // under the lock
    wanted.store(waiting > pool.size() ? waiting - pool.size() : 0, std::memory_order_relaxed);
  };
  auto scan = [&](Item item, std::vector<Item>& stack) {
    const size_t code = item >> 32;
    const auto v = static_cast<uint32_t>(item);
    const ReachSpec<Usable>& sp = specs[code >> 1];
    const bool backward = code & 1;
    for (uint32_t e : backward ? in_edges(l, v) : out_edges(l, v)) {
      if (!sp.usable(e)) continue;
      const uint32_t w = backward ? edge_tail(l, e) : edge_head(l, e);
      // A plain store: two workers that mark the same vertex at once both
      // scan it, which changes nothing but the work.
      std::atomic_ref<uint8_t> m(sp.mark[backward ? sp.vertices + w : w]);
      if (m.load(std::memory_order_relaxed)) continue;
      m.store(1, std::memory_order_relaxed);
      stack.push_back(Item{code} << 32 | w);
    }
  };
  run_scoped_workers(threads, [&](size_t) {
    try {
      std::vector<Item> stack;
      for (;;) {
        while (!stack.empty()) {
          const Item item = stack.back();
          stack.pop_back();
          scan(item, stack);
          if (stack.size() >= 2 && take_want()) {
            const auto half = static_cast<ptrdiff_t>(stack.size() / 2);
            std::vector<Item> given(stack.begin(), stack.begin() + half);
            stack.erase(stack.begin(), stack.begin() + half);
            std::lock_guard lock(mu);
            pool.push_back(std::move(given));
            recount();
            cv.notify_one();
          }
        }
        std::unique_lock lock(mu);
        ++waiting;
        for (;;) {
          if (!pool.empty() || done) break;
          if (waiting == threads) {
            done = true;
            cv.notify_all();
            break;
          }
          recount();
          cv.wait(lock);
        }
        if (pool.empty()) return;  // done
        --waiting;
        stack = std::move(pool.back());
        pool.pop_back();
        recount();
      }
    } catch (...) {
      std::lock_guard lock(mu);  // no worker may wait for one that has left
      done = true;
      cv.notify_all();
      throw;
    }
  });
}

// The pivot of a mode in a weak component: among up to 4,096 of its
// vertices taken at even steps, the one with the most usable edges in its
// lesser direction (then the most in all, then the lowest position). Any
// vertex would give the same result; one with edges both ways is likely to
// lie in the giant component.
template <class Usable>
uint32_t pick_pivot(const StreetLayer& l, const Usable& usable, std::span<const uint32_t> vertices) {
  constexpr size_t kSamples = 4096;
  const size_t step = std::max<size_t>(1, vertices.size() / kSamples);
  uint32_t best = vertices[0];
  std::pair<size_t, size_t> best_key{0, 0};
  for (size_t i = 0; i < vertices.size(); i += step) {
    const uint32_t v = vertices[i];
    size_t out = 0, in = 0;
    for (uint32_t e : out_edges(l, v)) out += usable(e);
    for (uint32_t e : in_edges(l, v)) in += usable(e);
    const std::pair<size_t, size_t> key{std::min(out, in), out + in};
    if (key > best_key) best = v, best_key = key;
  }
  return best;
}

// After the reach: the vertices with both marks are one strongly connected
// component, G. Every other component lies outside it (a cycle through a
// vertex of G and one outside would put both in G), so the Tarjan search
// runs on the rest alone: G's vertices are entered as visited and off the
// stack, which makes the search ignore edges into them. A vertex outside G
// with no usable edge to or no usable edge from another vertex outside G is
// a component of its own; those are marked small and entered as visited
// here, on the workers, which leaves the search little to do. G is small
// itself when it has fewer than kMinComponentVertices vertices. Returns the
// size of G.
template <class Usable>
size_t settle_giant(const StreetLayer& l, const Usable& usable, std::span<const uint32_t> vertices,
                  const uint8_t* mark, TarjanArrays& a, std::vector<uint8_t>& small, size_t threads) {
  const size_t n = vertices.size();
  const size_t blocks = (n + kComponentBlock - 1) / kComponentBlock;
  std::vector<size_t> giant(blocks, 0);
  const size_t V = l.vertex_count();
  auto outside = [&](uint32_t w) { return !(mark[w] && mark[V + w]); };
  for_each_index(threads, blocks, [&](size_t, size_t b) {
    size_t count = 0;
    for (size_t i = b * kComponentBlock, i1 = std::min(n, i + kComponentBlock); i < i1; ++i) {
      const uint32_t v = vertices[i];
      if (!outside(v)) {
        a.visit[v] = 0;
        ++count;
        continue;
      }
      bool leaves = false, reached = false;
      for (uint32_t e : out_edges(l, v)) {
        const uint32_t w = edge_head(l, e);
        if (w != v && usable(e) && outside(w)) {
          leaves = true;
          break;
        }
      }
      if (leaves)
        for (uint32_t e : in_edges(l, v)) {
          const uint32_t w = edge_tail(l, e);
          if (w != v && usable(e) && outside(w)) {
            reached = true;
            break;
          }
        }
      if (!reached) {
        a.visit[v] = 0;
        small[v] = 1;
      }
    }
    giant[b] = count;
  });
  size_t total = 0;
  for (size_t c : giant) total += c;
  if (total < kMinComponentVertices)
    for (uint32_t v : vertices)
      if (!outside(v)) small[v] = 1;
  return total;
}

// Clears, on both edges of every pair, the mode bits of the runs for which
// an end is small: run r's bit in small[v] stands for mode_bits[r].
void clear_small(StreetLayer& l, const std::vector<uint8_t>& small, std::array<uint32_t, 3> mode_bits,
                 size_t n_threads) {
  const size_t P = l.pair_count();
  for_each_index(chunk_worker_count(n_threads, P, kBuildItemsPerWorker), P, [&](size_t, size_t k) {
    const uint8_t b = small[l.from_vertex[k]] | small[l.to_vertex[k]];
    const uint32_t clear = (b & 1 ? mode_bits[0] : 0) | (b & 2 ? mode_bits[1] : 0) | (b & 4 ? mode_bits[2] : 0);
    if (clear) {
      l.edge_flags[2 * k] &= ~clear;
      l.edge_flags[2 * k + 1] &= ~clear;
    }
  }, kComponentBlock);
}

void check_lists(const StreetLayer& l) {
  const size_t V = l.vertex_count();
  if (l.out_edge_offsets.size() != V + 1 || l.in_edge_offsets.size() != V + 1)
    internal_error("vertex-edge lists are not current");
}

size_t component_threads(const StreetLayer& l, unsigned n_threads) {
  const size_t items = std::max(l.vertex_count(), l.pair_count());
  return chunk_worker_count(n_threads, items, kBuildItemsPerWorker);
}

// One mode's searches on more than one thread: its Tarjan arrays, its small
// vertices (every vertex of a small weak component from the start) and,
// when giant components are found on the workers, its reach marks.
template <class Usable>
struct ModeRun {
  ModeRun(const StreetLayer& l, Usable u, const WeakComponents& weak, size_t threads)
      : usable(u), arrays(l.vertex_count(), threads), small(weak.outside) {}
  Usable usable;
  TarjanArrays arrays;
  std::vector<uint8_t> small;
  std::unique_ptr<uint8_t[]> mark;
  std::vector<size_t> giant;  // per split component, the size of its giant
  bool in_giant(uint32_t v, size_t V) const noexcept { return mark[v] && mark[V + v]; }
};

// How many of the weak components (the largest, which come first) have
// their giant component found on all workers (the weak components are
// taken on two threads or more: on one, the ranges always serve).
size_t components_to_split(const WeakComponents& w, size_t threads) {
  const size_t total = w.members.size();
  size_t n = 0;
  while (n < w.count()) {
    const size_t size = w.vertices(n).size();
    if (size < kSplitVertices || size * threads < total) break;
    ++n;
  }
  return n;
}

// Clears the marks of the first `split` weak components (whose vertices
// come first in `members`).
uint8_t* clear_marks(std::unique_ptr<uint8_t[]>& mark, const WeakComponents& w, size_t split, size_t V,
                     size_t threads) {
  mark.reset(new uint8_t[2 * V]);  // only the split components' vertices are read
  uint8_t* m = mark.get();
  const std::span<const uint32_t> members(w.members.data(), w.start[split]);
  for_each_index(threads, members.size(), [&](size_t, size_t i) { m[members[i]] = m[V + members[i]] = 0; },
                 kComponentBlock);
  return m;
}

template <class Usable>
void settle_giants(const StreetLayer& l, ModeRun<Usable>& run, const WeakComponents& w, size_t split,
                   size_t threads) {
  for (size_t c = 0; c < split; ++c)
    run.giant.push_back(settle_giant(l, run.usable, w.vertices(c), run.mark.get(), run.arrays, run.small, threads));
}

// Starts the reach of spec `spec` from a pivot of `vertices`, both ways.
template <class Usable>
void start_from_pivot(const StreetLayer& l, const Usable& usable, std::span<const uint32_t> vertices,
                      uint8_t* mark, size_t V, size_t spec, std::vector<std::vector<ReachItem>>& pool) {
  const uint32_t pivot = pick_pivot(l, usable, vertices);
  mark[pivot] = mark[V + pivot] = 1;
  pool.push_back({reach_item(spec, false, pivot), reach_item(spec, true, pivot)});
}

// The giant components of the first `split` weak components for each of
// `runs` (modes whose edges the search may read now), from a pivot each, all
// searches at once on the workers, then settled.
template <class Usable>
void find_giants(const StreetLayer& l, std::initializer_list<ModeRun<Usable>*> runs, const WeakComponents& w,
                 size_t split, size_t threads) {
  const size_t V = l.vertex_count();
  std::vector<ReachSpec<Usable>> specs;
  std::vector<std::vector<ReachItem>> pool;
  for (ModeRun<Usable>* run : runs) {
    uint8_t* mark = clear_marks(run->mark, w, split, V, threads);
    for (size_t c = 0; c < split; ++c) {
      start_from_pivot(l, run->usable, w.vertices(c), mark, V, specs.size(), pool);
      specs.push_back({run->usable, mark, V});
    }
  }
  reach_on_workers<Usable>(l, specs, std::move(pool), threads);
  for (ModeRun<Usable>* run : runs) settle_giants(l, *run, w, split, threads);
}

// The bicycle giants, once the walk searches have run. A walking giant of
// at least kMinComponentVertices vertices is not small, so its walking
// edges are bicycle edges and it lies inside one bicycle component: the
// reach starts from all of it at once, marked beforehand, and scans only
// what lies outside it (the vertices with a bicycle edge from it or into
// it start the search). Other components start from a pivot.
void find_bicycle_giants(const StreetLayer& l, ModeRun<BicycleUsable>& bicycle, const ModeRun<MaskUsable>& walk,
                         const WeakComponents& w, size_t split, size_t threads) {
  const size_t V = l.vertex_count();
  uint8_t* mark = clear_marks(bicycle.mark, w, split, V, threads);
  const BicycleUsable& usable = bicycle.usable;
  std::vector<ReachSpec<BicycleUsable>> specs;
  std::vector<std::vector<ReachItem>> pool;
  for (size_t c = 0; c < split; ++c) {
    const size_t spec = specs.size();
    specs.push_back({usable, mark, V});
    const auto vertices = w.vertices(c);
    if (walk.giant[c] < kMinComponentVertices) {
      start_from_pivot(l, usable, vertices, mark, V, spec, pool);
      continue;
    }
    const size_t blocks = (vertices.size() + kComponentBlock - 1) / kComponentBlock;
    std::vector<std::vector<ReachItem>> starts(blocks);
    for_each_index(threads, blocks, [&](size_t, size_t b) {
      for (size_t i = b * kComponentBlock, i1 = std::min(vertices.size(), i + kComponentBlock); i < i1; ++i)
        if (walk.in_giant(vertices[i], V)) mark[vertices[i]] = mark[V + vertices[i]] = 1;
    });
    for_each_index(threads, blocks, [&](size_t, size_t b) {
      for (size_t i = b * kComponentBlock, i1 = std::min(vertices.size(), i + kComponentBlock); i < i1; ++i) {
        const uint32_t v = vertices[i];
        if (walk.in_giant(v, V)) continue;
        for (uint32_t e : in_edges(l, v))
          if (usable(e) && walk.in_giant(edge_tail(l, e), V)) {
            mark[v] = 1;
            starts[b].push_back(reach_item(spec, false, v));
            break;
          }
        for (uint32_t e : out_edges(l, v))
          if (usable(e) && walk.in_giant(edge_head(l, e), V)) {
            mark[V + v] = 1;
            starts[b].push_back(reach_item(spec, true, v));
            break;
          }
      }
    });
    for (auto& s : starts)
      if (!s.empty()) pool.push_back(std::move(s));
  }
  reach_on_workers<BicycleUsable>(l, specs, std::move(pool), threads);
  settle_giants(l, bicycle, w, split, threads);
}

// The vertices of the first `split` weak components, after their searches:
// bit r of small[v] from the r-th run's small[v].
template <class... Runs>
void store_split(const WeakComponents& w, size_t split, std::vector<uint8_t>& small, size_t threads,
                 const Runs&... runs) {
  const std::span<const uint32_t> members(w.members.data(), w.start[split]);
  for_each_index(threads, members.size(), [&](size_t, size_t i) {
    const uint32_t v = members[i];
    uint8_t bits = 0, bit = 1;
    ((bits |= runs.small[v] ? bit : 0, bit <<= 1), ...);
    small[v] = bits;
  }, kComponentBlock);
}


// ---- ranges of vertex ids that no pair crosses ---------------------------------

// Where the vertex ids split into ranges that no pair crosses (no pair joins
// a vertex below a bound to one at or above it), so that every strongly
// connected component lies inside one range: 0, the first such bound after
// the start of each block of kComponentBlock ids, and V. Ids numbered area
// by area, as the build numbers them, give ranges of about a block or a
// weak component; ids in no order give one range.
//
// A pair crosses y when its lower end is below y and its higher end at or
// above it, so y is a bound when every pair whose lower end is below y has
// its higher end below y. Per block of ids, the highest higher end of the
// pairs whose lower end lies in it (taken on the workers in blocks of
// pairs); a block that the blocks before it cross beyond its end holds no
// bound; in the others, each vertex's highest neighbour from its out-lists
// finds the first.
std::vector<uint32_t> uncrossed_bounds(const StreetLayer& l, size_t threads) {
  const size_t V = l.vertex_count(), P = l.pair_count();
  const size_t blocks = (V + kComponentBlock - 1) / kComponentBlock;
  constexpr size_t kPairBlock = size_t{1} << 16;
  const size_t pair_blocks = (P + kPairBlock - 1) / kPairBlock;
  // Per block of pairs and block of ids: the highest end (0: none; a
  // higher end is above its lower end, so never 0).
  const size_t workers = std::max<size_t>(1, std::min(threads, pair_blocks));
  std::vector<uint32_t> highest(workers * blocks, 0);
  for_each_index(workers, pair_blocks, [&](size_t w, size_t pb) {
    uint32_t* mine = highest.data() + w * blocks;
    const uint32_t* from = l.from_vertex.data();
    const uint32_t* to = l.to_vertex.data();
    for (size_t k = pb * kPairBlock, k1 = std::min(P, k + kPairBlock); k < k1; ++k) {
      // Without branches: which end is lower follows no pattern. A pair
      // from a vertex to itself gives lo == hi, below any end that crosses.
      const uint32_t a = from[k], c = to[k], lo = c ^ ((a ^ c) & -static_cast<uint32_t>(a < c)), hi = a ^ c ^ lo;
      uint32_t& h = mine[lo / kComponentBlock];
      h = std::max(h, hi);
    }
  });
  for (size_t w = 1; w < workers; ++w)
    for (size_t b = 0; b < blocks; ++b) highest[b] = std::max(highest[b], highest[w * blocks + b]);
  // A block that the pairs from below cross beyond its end holds no bound;
  // in the others, the first is found from the out-lists.
  std::vector<uint32_t> bounds{0};
  uint64_t reach = 0;  // the highest end, plus 1, of the pairs whose lower end is below the block
  for (size_t b = 0; b < blocks; ++b) {
    const size_t v0 = b * kComponentBlock, v1 = std::min(V, v0 + kComponentBlock);
    if (reach <= v1) {
      uint64_t open = reach;  // the same for the pairs whose lower end is below v + 1
      for (size_t v = v0; v < v1; ++v) {
        for (uint32_t e : out_edges(l, static_cast<uint32_t>(v))) open = std::max<uint64_t>(open, edge_head(l, e) + uint64_t{1});
        if (open <= v + 1) {
          bounds.push_back(static_cast<uint32_t>(v + 1));
          break;
        }
      }
    }
    reach = std::max<uint64_t>(reach, highest[b] + uint64_t{1});
  }
  if (bounds.back() != V) bounds.push_back(static_cast<uint32_t>(V));
  return bounds;
}

// The searches over ranges that no pair crosses, each range on one worker
// in its own ids, largest first, when the largest holds no more than a
// worker's share of the vertices (on one thread, always): fills `small`
// with every vertex's run bits. False (nothing done) otherwise.
template <class RunsOf, class Searches>
bool search_ranges(const StreetLayer& l, size_t threads, RunsOf runs_of, Searches searches,
                   std::vector<uint8_t>& small) {
  const size_t V = l.vertex_count();
  const std::vector<uint32_t> bounds = uncrossed_bounds(l, threads);
  const size_t ranges = bounds.size() - 1;
  auto size = [&](size_t r) -> size_t { return bounds[r + 1] - bounds[r]; };
  std::vector<uint32_t> order(ranges);
  for (size_t r = 0; r < ranges; ++r) order[r] = static_cast<uint32_t>(r);
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return size(a) > size(b); });
  if (threads >= 2 && ranges != 0 && size(order[0]) * threads > V) return false;
  small.resize(V);  // every vertex lies in a range, whose search writes it
  std::vector<ComponentSearch> local(std::max<size_t>(threads, 1));
  for_each_index(threads, ranges, [&](size_t worker, size_t i) {
    const size_t r = order[i];
    local[worker].search(l, {.first = bounds[r], .count = size(r)}, runs_of, searches, small.data());
  });
  return true;
}

// The run bits of the modes: 1 car, 2 walk, 4 bicycle.
// (A function object, so that the searches inline it.)
constexpr auto mode_runs = [](uint32_t f) noexcept {
  using namespace edge_flags;
  return static_cast<uint8_t>((f & kCar) >> 2 | (f & (kWalk | kBicycle)) << 1);
};

// The three runs on one component: car, walk, then bicycle, which may also
// use the walking edges the walk run keeps.
void search_modes(ComponentSearch& s) {
  s.find_small(1);
  s.find_small(2);
  s.add_kept_walk_edges(2, 4);
  s.find_small(4);
}

// ---- by weak components ---------------------------------------------------------------

// Each large weak component is searched on one worker in its own ids,
// largest first. In a weak component too large to leave to one worker, the
// giant strongly connected component is found on all workers first, and a
// search over the layer's arrays covers what lies outside it. Returns every
// vertex's run bits.
std::vector<uint8_t> small_by_weak_components(const StreetLayer& l, uint32_t usable_mask, size_t threads) {
  WeakComponents weak = weak_components(l, threads);
  const size_t split = components_to_split(weak, threads);
  using Search = TarjanSearch<MaskUsable>;
  std::optional<ModeRun<MaskUsable>> run;
  std::vector<Search> searches;
  if (split) {
    run.emplace(l, MaskUsable{&l.edge_flags, usable_mask}, weak, threads);
    find_giants(l, {&*run}, weak, split, threads);
    searches = std::vector<Search>(threads, Search(l, run->usable, run->arrays, run->small));
  }
  std::vector<ComponentSearch> local(std::max<size_t>(threads, 1));
  for_each_index(threads, weak.count(), [&](size_t worker, size_t c) {
    const auto vertices = weak.vertices(c);
    if (c < split) {
      for (uint32_t v : vertices) searches[worker].from(v);
      return;
    }
    local[worker].search(l, {.count = vertices.size(), .list = vertices.data(), .position = weak.local.data()},
                         [&](uint32_t f) { return uint8_t{(f & usable_mask) != 0}; },
                         [](ComponentSearch& s) { s.find_small(1); }, weak.outside.data());
  });
  if (split) store_split(weak, split, weak.outside, threads, *run);
  return std::move(weak.outside);
}

// As above for the three modes: per large weak component one task (car,
// walk, bicycle). In the weak components that are split, the car and walk
// giants are found first, then the car and walk searches of the rest run
// (one task each), then the bicycle giants (which read the walk result) are
// found and the bicycle searches of the rest run.
std::vector<uint8_t> small_modes_by_weak_components(const StreetLayer& l, size_t threads) {
  using namespace edge_flags;
  WeakComponents weak = weak_components(l, threads);
  const size_t split = components_to_split(weak, threads);
  struct Split {
    Split(const StreetLayer& l, const WeakComponents& weak, size_t threads)
        : car(l, MaskUsable{&l.edge_flags, kCar}, weak, threads),
          walk(l, MaskUsable{&l.edge_flags, kWalk}, weak, threads),
          bicycle(l, BicycleUsable{&l, &walk.small}, weak, threads) {}
    ModeRun<MaskUsable> car, walk;
    ModeRun<BicycleUsable> bicycle;
  };
  struct Searches {
    TarjanSearch<MaskUsable> car, walk;
    TarjanSearch<BicycleUsable> bicycle;
  };
  std::optional<Split> sp;
  std::vector<Searches> searches;
  if (split) {
    sp.emplace(l, weak, threads);
    find_giants(l, {&sp->car, &sp->walk}, weak, split, threads);
    const Searches one{{l, sp->car.usable, sp->car.arrays, sp->car.small},
                       {l, sp->walk.usable, sp->walk.arrays, sp->walk.small},
                       {l, sp->bicycle.usable, sp->bicycle.arrays, sp->bicycle.small}};
    searches = std::vector<Searches>(threads, one);
  }
  std::vector<ComponentSearch> local(std::max<size_t>(threads, 1));
  // Tasks 2c (car) and 2c + 1 (walk) of each split c, then one per other component.
  for_each_index(threads, split + weak.count(), [&](size_t worker, size_t task) {
    if (task < 2 * split) {
      Searches& s = searches[worker];
      for (uint32_t v : weak.vertices(task / 2)) task % 2 == 0 ? s.car.from(v) : s.walk.from(v);
      return;
    }
    const auto vertices = weak.vertices(task - split);
    local[worker].search(l, {.count = vertices.size(), .list = vertices.data(), .position = weak.local.data()},
                         mode_runs, search_modes, weak.outside.data());
  });
  if (split) {
    find_bicycle_giants(l, sp->bicycle, sp->walk, weak, split, threads);
    for_each_index(threads, split, [&](size_t worker, size_t c) {
      for (uint32_t v : weak.vertices(c)) searches[worker].bicycle.from(v);
    });
    store_split(weak, split, weak.outside, threads, sp->car, sp->walk, sp->bicycle);
  }
  return std::move(weak.outside);
}

}  // namespace

// Strongly connected components lie inside any set of vertices that no pair
// leaves, so such sets split the work: ranges of vertex ids that no pair
// crosses where they are fine enough, else weak components. Every path
// finds the same components, so the result is the same for any thread count.
void remove_small_components(StreetLayer& l, uint32_t mode_bit, uint32_t usable_mask, unsigned n_threads) {
  check_lists(l);
  const size_t threads = component_threads(l, n_threads);
  std::vector<uint8_t> small;
  auto runs_of = [&](uint32_t f) { return uint8_t{(f & usable_mask) != 0}; };
  if (!search_ranges(l, threads, runs_of, [](ComponentSearch& s) { s.find_small(1); }, small))
    small = small_by_weak_components(l, usable_mask, threads);
  clear_small(l, small, {mode_bit, 0, 0}, threads);
}

void remove_small_components_all_modes(StreetLayer& l, unsigned n_threads) {
  using namespace edge_flags;
  check_lists(l);
  const size_t threads = component_threads(l, n_threads);
  std::vector<uint8_t> small;
  if (!search_ranges(l, threads, mode_runs, search_modes, small))
    small = small_modes_by_weak_components(l, threads);
  clear_small(l, small, {kCar, kWalk, kBicycle}, threads);
}

}  // namespace velkora
