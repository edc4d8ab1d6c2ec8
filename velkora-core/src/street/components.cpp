#include "street/components.hpp"

#include <algorithm>
#include <span>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/text.hpp"
#include "parallel/workers.hpp"
#include "street/builder.hpp"

namespace velkora {

// Counting and filling run on the workers when there are blocks enough: the
// fill takes slots by atomic increments, so each vertex's slice is then
// sorted, which gives the ascending edge ids of the one-thread fill.
void build_vertex_edge_index(StreetLayer& l, unsigned n_threads) {
  const size_t V = l.vertex_count();
  const size_t E = l.edge_count();
  const size_t P = l.pair_count();
  if (E != 2 * P) internal_error("directed edges are not two per pair");
  if (E > UINT32_MAX) internal_error("more directed edges than 32-bit ids");
  constexpr size_t kBlock = 8192;
  const size_t blocks = (P + kBlock - 1) / kBlock;
  const size_t threads = chunk_worker_count(n_threads, P, kBuildItemsPerWorker);
  // The first pair that names a vertex out of range, looked for on the workers.
  std::vector<size_t> first_bad(blocks, SIZE_MAX);
  for_each_index(threads, blocks, [&](size_t, size_t b) {
    for (size_t k = b * kBlock, k1 = std::min(P, k + kBlock); k < k1; ++k)
      if (l.from_vertex[k] >= V || l.to_vertex[k] >= V) {
        first_bad[b] = k;
        return;
      }
  });
  for (size_t k : first_bad)
    if (k != SIZE_MAX) internal_error("pair " + std::to_string(k) + " names a vertex out of range");
  std::vector<uint32_t>& out_off = l.out_edge_offsets;
  std::vector<uint32_t>& in_off = l.in_edge_offsets;
  // Side by side: the counts start at 0; every slot of the lists is written below.
  const std::function<void()> clear[] = {[&] { out_off.assign(V + 1, 0); }, [&] { in_off.assign(V + 1, 0); },
                                         [&] { l.out_edge_ids.resize(E); }, [&] { l.in_edge_ids.resize(E); }};
  for_each_index(threads, std::size(clear), [&](size_t, size_t i) { clear[i](); });
  if (threads < 2) {
    for (size_t k = 0; k < P; ++k) {
      const uint32_t f = l.from_vertex[k], t = l.to_vertex[k];
      // Edge 2k leaves f and reaches t; edge 2k + 1 the other way.
      ++out_off[f + 1];
      ++in_off[t + 1];
      ++out_off[t + 1];
      ++in_off[f + 1];
    }
  } else {
    auto bump = [](uint32_t& c) { std::atomic_ref<uint32_t>(c).fetch_add(1, std::memory_order_relaxed); };
    for_each_index(threads, P, [&](size_t, size_t k) {
      const uint32_t f = l.from_vertex[k], t = l.to_vertex[k];
      bump(out_off[f + 1]);
      bump(in_off[t + 1]);
      bump(out_off[t + 1]);
      bump(in_off[f + 1]);
    }, kBlock);
  }
  for (size_t v = 0; v < V; ++v) {
    out_off[v + 1] += out_off[v];
    in_off[v + 1] += in_off[v];
  }
  std::vector<uint32_t> out_next(out_off.begin(), out_off.end() - 1);
  std::vector<uint32_t> in_next(in_off.begin(), in_off.end() - 1);
  if (threads < 2) {
    for (uint32_t e = 0; e < E; ++e) {
      const uint32_t tail = edge_tail(l, e), head = edge_head(l, e);
      l.out_edge_ids[out_next[tail]++] = e;
      l.in_edge_ids[in_next[head]++] = e;
    }
    return;
  }
  auto slot = [](uint32_t& c) { return std::atomic_ref<uint32_t>(c).fetch_add(1, std::memory_order_relaxed); };
  for_each_index(threads, E, [&](size_t, size_t i) {
    const auto e = static_cast<uint32_t>(i);
    l.out_edge_ids[slot(out_next[edge_tail(l, e)])] = e;
    l.in_edge_ids[slot(in_next[edge_head(l, e)])] = e;
  }, 2 * kBlock);
  for_each_index(chunk_worker_count(n_threads, V, kBuildItemsPerWorker), V, [&](size_t, size_t v) {
    std::sort(l.out_edge_ids.begin() + out_off[v], l.out_edge_ids.begin() + out_off[v + 1]);
    std::sort(l.in_edge_ids.begin() + in_off[v], l.in_edge_ids.begin() + in_off[v + 1]);
  }, kBlock);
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

// The small vertices of one mode on this thread: one Tarjan search over the
// whole graph.
std::vector<uint8_t> small_vertices_one_thread(const StreetLayer& l, uint32_t usable_mask) {
  const size_t V = l.vertex_count();
  std::vector<uint8_t> small(V, 0);
  TarjanArrays arrays(V, 1);
  TarjanSearch search(l, MaskUsable{&l.edge_flags, usable_mask}, arrays, small);
  for (uint32_t root = 0; root < V; ++root) search.from(root);
  return small;
}

// The weak components of the whole graph (every pair, whatever its bits),
// by a union-find that the workers share: those of at least
// kMinComponentVertices vertices, each as its vertices in ascending id,
// largest first; every vertex of a smaller one is marked in `outside`.
struct WeakComponents {
  std::vector<uint32_t> start{0};  // per component, where its vertices start in `members`
  std::vector<uint32_t> members;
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
  std::vector<uint32_t> size(V, 0);
  for (size_t v = 0; v < V; ++v) ++size[parent[v]];
  // Large components by size (descending), then root.
  std::vector<uint32_t> roots;
  for (size_t v = 0; v < V; ++v)
    if (parent[v] == v && size[v] >= kMinComponentVertices) roots.push_back(static_cast<uint32_t>(v));
  std::stable_sort(roots.begin(), roots.end(), [&](uint32_t a, uint32_t b) { return size[a] > size[b]; });
  WeakComponents w;
  std::vector<uint32_t> index_of(V, kUnset);  // per root of a large component
  for (uint32_t r : roots) {
    index_of[r] = static_cast<uint32_t>(w.count());
    w.start.push_back(w.start.back() + size[r]);
  }
  std::vector<uint32_t>().swap(size);
  w.members.resize(w.start.back());
  w.outside.assign(V, 0);
  std::vector<uint32_t> next(w.start.begin(), w.start.end() - 1);
  for (size_t v = 0; v < V; ++v) {
    const uint32_t c = index_of[parent[v]];
    if (c == kUnset)
      w.outside[v] = 1;
    else
      w.members[next[c]++] = static_cast<uint32_t>(v);
  }
  return w;
}

// Clears `mode_bit` on both edges of every pair with a small end.
void clear_small(StreetLayer& l, uint32_t mode_bit, const std::vector<uint8_t>& small, size_t n_threads) {
  const size_t P = l.pair_count();
  const size_t threads = chunk_worker_count(n_threads, P, kBuildItemsPerWorker);
  for_each_index(threads, P, [&](size_t, size_t k) {
    if (small[l.from_vertex[k]] || small[l.to_vertex[k]]) {
      l.edge_flags[2 * k] &= ~mode_bit;
      l.edge_flags[2 * k + 1] &= ~mode_bit;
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

}  // namespace

// On more than one thread, strongly connected components lie inside the weak
// components of the whole graph, so those split the work: a weak component
// of fewer than kMinComponentVertices vertices is small as a whole, and each
// larger one gets its own Tarjan search on one worker, largest first. Both
// find the same components, so the result is the same for any thread count.
void remove_small_components(StreetLayer& l, uint32_t mode_bit, uint32_t usable_mask, unsigned n_threads) {
  check_lists(l);
  const size_t threads = component_threads(l, n_threads);
  if (threads < 2) {
    clear_small(l, mode_bit, small_vertices_one_thread(l, usable_mask), 1);
    return;
  }
  const WeakComponents weak = weak_components(l, threads);
  std::vector<uint8_t> small = weak.outside;
  TarjanArrays arrays(l.vertex_count(), threads);
  using Search = TarjanSearch<MaskUsable>;
  std::vector<Search> searches(threads, Search(l, MaskUsable{&l.edge_flags, usable_mask}, arrays, small));
  for_each_index(threads, weak.count(), [&](size_t worker, size_t c) {
    for (uint32_t v : weak.vertices(c)) searches[worker].from(v);
  });
  clear_small(l, mode_bit, small, threads);
}

// On more than one thread, per large weak component two tasks: the car
// search, and the walk search followed by the bicycle search (which reads
// the walk result of its own component), all on the workers, largest
// component first; then the bits are cleared.
void remove_small_components_all_modes(StreetLayer& l, unsigned n_threads) {
  using namespace edge_flags;
  check_lists(l);
  const size_t threads = component_threads(l, n_threads);
  if (threads < 2) {
    for (auto [bit, mask] : {std::pair{kCar, kCar}, {kWalk, kWalk}, {kBicycle, kBicycle | kWalk}})
      clear_small(l, bit, small_vertices_one_thread(l, mask), 1);
    return;
  }
  const size_t V = l.vertex_count();
  const WeakComponents weak = weak_components(l, threads);
  std::vector<uint8_t> car_small = weak.outside, walk_small = weak.outside, bicycle_small = weak.outside;
  TarjanArrays car_arrays(V, threads), walk_arrays(V, threads), bicycle_arrays(V, threads);
  struct Searches {
    TarjanSearch<MaskUsable> car, walk;
    TarjanSearch<BicycleUsable> bicycle;
  };
  const Searches one{{l, MaskUsable{&l.edge_flags, kCar}, car_arrays, car_small},
                     {l, MaskUsable{&l.edge_flags, kWalk}, walk_arrays, walk_small},
                     {l, BicycleUsable{&l, &walk_small}, bicycle_arrays, bicycle_small}};
  std::vector<Searches> searches(threads, one);
  for_each_index(threads, 2 * weak.count(), [&](size_t worker, size_t task) {
    Searches& s = searches[worker];
    const auto vertices = weak.vertices(task / 2);
    if (task % 2 == 0) {
      for (uint32_t v : vertices) s.car.from(v);
      return;
    }
    for (uint32_t v : vertices) s.walk.from(v);
    for (uint32_t v : vertices) s.bicycle.from(v);
  });
  clear_small(l, kCar, car_small, threads);
  clear_small(l, kWalk, walk_small, threads);
  clear_small(l, kBicycle, bicycle_small, threads);
}

}  // namespace velkora
