#include "street/components.hpp"

#include <algorithm>
#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include "base/text.hpp"
#include "parallel/workers.hpp"

namespace velkora {

void build_vertex_edge_index(StreetLayer& l) {
  const size_t V = l.vertex_count();
  const size_t E = l.edge_count();
  if (E != 2 * l.pair_count()) internal_error("directed edges are not two per pair");
  if (E > UINT32_MAX) internal_error("more directed edges than 32-bit ids");
  std::vector<uint32_t>& out_off = l.out_edge_offsets;
  std::vector<uint32_t>& in_off = l.in_edge_offsets;
  out_off.assign(V + 1, 0);
  in_off.assign(V + 1, 0);
  for (size_t k = 0; k < l.pair_count(); ++k) {
    const uint32_t f = l.from_vertex[k], t = l.to_vertex[k];
    if (f >= V || t >= V) internal_error("pair " + std::to_string(k) + " names a vertex out of range");
    // Edge 2k leaves f and reaches t; edge 2k + 1 the other way.
    ++out_off[f + 1];
    ++in_off[t + 1];
    ++out_off[t + 1];
    ++in_off[f + 1];
  }
  for (size_t v = 0; v < V; ++v) {
    out_off[v + 1] += out_off[v];
    in_off[v + 1] += in_off[v];
  }
  l.out_edge_ids.assign(E, 0);
  l.in_edge_ids.assign(E, 0);
  std::vector<uint32_t> out_next(out_off.begin(), out_off.end() - 1);
  std::vector<uint32_t> in_next(in_off.begin(), in_off.end() - 1);
  for (uint32_t e = 0; e < E; ++e) {
    const uint32_t tail = edge_tail(l, e), head = edge_head(l, e);
    l.out_edge_ids[out_next[tail]++] = e;
    l.in_edge_ids[in_next[head]++] = e;
  }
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

// Iterative Tarjan search over the usable edges, marking in `small` the
// vertices of every strongly connected component of fewer than
// kMinComponentVertices vertices. The per-vertex arrays may be shared by
// searches on several threads as long as no two of them can reach the same
// vertex (searches of distinct weak components).
struct TarjanArrays {
  std::vector<uint32_t> visit, low;
  std::vector<uint8_t> on_stack;
  explicit TarjanArrays(size_t V) : visit(V, kUnset), low(V, 0), on_stack(V, 0) {}
};

class TarjanSearch {
 public:
  TarjanSearch(const StreetLayer& l, uint32_t usable_mask, TarjanArrays& a, std::vector<uint8_t>& small)
      : l_(l), mask_(usable_mask), a_(a), small_(small) {}

  // Every component reachable from `root` that no earlier search found.
  void from(uint32_t root) {
    if (a_.visit[root] != kUnset) return;
    const auto& ids = l_.out_edge_ids;
    const auto& off = l_.out_edge_offsets;
    const auto& flags = l_.edge_flags;
    enter(root);
    while (!dfs_.empty()) {
      Frame& fr = dfs_.back();
      const uint32_t v = fr.vertex;
      bool descended = false;
      while (fr.next < off[v + 1]) {
        const uint32_t e = ids[fr.next++];
        if (!(flags[e] & mask_)) continue;
        const uint32_t w = edge_head(l_, e);
        if (a_.visit[w] == kUnset) {
          enter(w);  // invalidates fr
          descended = true;
          break;
        }
        if (a_.on_stack[w] && a_.visit[w] < a_.low[v]) a_.low[v] = a_.visit[w];
      }
      if (descended) continue;
      dfs_.pop_back();
      if (!dfs_.empty()) {
        const uint32_t u = dfs_.back().vertex;
        if (a_.low[v] < a_.low[u]) a_.low[u] = a_.low[v];
      }
      if (a_.low[v] != a_.visit[v]) continue;
      // v roots a component: the stack from v up.
      size_t top = stack_.size();
      for (;;) {
        if (top == 0) internal_error("Tarjan stack underflow");
        const uint32_t x = stack_[--top];
        a_.on_stack[x] = 0;
        if (x == v) break;
      }
      if (stack_.size() - top < kMinComponentVertices)
        for (size_t j = top; j < stack_.size(); ++j) small_[stack_[j]] = 1;
      stack_.resize(top);
    }
  }

 private:
  struct Frame {
    uint32_t vertex;
    uint32_t next;  // position in the vertex's out-edge slice
  };
  void enter(uint32_t w) {
    a_.visit[w] = a_.low[w] = counter_++;
    stack_.push_back(w);
    a_.on_stack[w] = 1;
    dfs_.push_back({w, l_.out_edge_offsets[w]});
  }
  const StreetLayer& l_;
  uint32_t mask_;
  TarjanArrays& a_;
  std::vector<uint8_t>& small_;
  std::vector<Frame> dfs_;
  std::vector<uint32_t> stack_;
  uint32_t counter_ = 0;
};

// The vertices of the small components of one mode (1 = small).
//
// On one thread, one Tarjan search over the whole graph. On more, the weak
// components (found by a union-find that the workers share) split the work,
// since strongly connected components lie inside weak ones: a weak component
// of fewer than kMinComponentVertices vertices is small as a whole, and each
// larger one gets its own Tarjan search on one worker, largest first. Both
// find the same components, so the result is the same for any thread count.
std::vector<uint8_t> small_component_vertices(const StreetLayer& l, uint32_t usable_mask, size_t n_threads) {
  const size_t V = l.vertex_count();
  const size_t P = l.pair_count();
  std::vector<uint8_t> small(V, 0);
  const size_t threads = worker_count(n_threads, (std::max(V, P) + kComponentBlock - 1) / kComponentBlock);
  if (threads < 2) {
    TarjanArrays arrays(V);
    TarjanSearch search(l, usable_mask, arrays, small);
    for (uint32_t root = 0; root < V; ++root) search.from(root);
    return small;
  }
  const auto& flags = l.edge_flags;

  // 1. Weak components of the usable edges; then every vertex points at its root.
  std::vector<uint32_t> parent(V);
  for_each_index(threads, V, [&](size_t, size_t v) { parent[v] = static_cast<uint32_t>(v); }, kComponentBlock);
  for_each_index(threads, P, [&](size_t, size_t k) {
    if ((flags[2 * k] | flags[2 * k + 1]) & usable_mask) join_sets(parent, l.from_vertex[k], l.to_vertex[k]);
  }, kComponentBlock);
  for_each_index(threads, V, [&](size_t, size_t v) {
    const uint32_t r = find_root(parent, static_cast<uint32_t>(v));
    std::atomic_ref<uint32_t>(parent[v]).store(r, std::memory_order_relaxed);
  }, kComponentBlock);

  // 2. Sizes; the vertices of each weak component that is not small as a
  // whole, grouped by component (ascending vertex id within one).
  std::vector<uint32_t> size(V, 0);
  for (size_t v = 0; v < V; ++v) ++size[parent[v]];
  std::vector<uint32_t> group_of(V, kUnset);  // per root of a large component
  std::vector<uint32_t> group_start{0};
  for (size_t v = 0; v < V; ++v) {
    if (parent[v] != v || size[v] < kMinComponentVertices) continue;
    group_of[v] = static_cast<uint32_t>(group_start.size() - 1);
    group_start.push_back(group_start.back() + size[v]);
  }
  const size_t groups = group_start.size() - 1;
  std::vector<uint32_t> members(group_start.back());
  {
    std::vector<uint32_t> next(group_start.begin(), group_start.end() - 1);
    for (size_t v = 0; v < V; ++v) {
      const uint32_t g = group_of[parent[v]];
      if (g == kUnset)
        small[v] = 1;
      else
        members[next[g]++] = static_cast<uint32_t>(v);
    }
  }
  std::vector<uint32_t>().swap(size);
  std::vector<uint32_t>().swap(group_of);
  std::vector<uint32_t>().swap(parent);

  // 3. One Tarjan search per large weak component, largest first.
  std::vector<uint32_t> order(groups);
  for (size_t g = 0; g < groups; ++g) order[g] = static_cast<uint32_t>(g);
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    return group_start[a + 1] - group_start[a] > group_start[b + 1] - group_start[b];
  });
  TarjanArrays arrays(V);
  const size_t search_threads = worker_count(n_threads, groups);
  std::vector<TarjanSearch> searches(search_threads, TarjanSearch(l, usable_mask, arrays, small));
  for_each_index(search_threads, groups, [&](size_t worker, size_t i) {
    const uint32_t g = order[i];
    for (uint32_t m = group_start[g]; m < group_start[g + 1]; ++m) searches[worker].from(members[m]);
  });
  return small;
}

// Clears `mode_bit` on both edges of every pair with a small end.
void clear_small(StreetLayer& l, uint32_t mode_bit, const std::vector<uint8_t>& small, size_t n_threads) {
  const size_t P = l.pair_count();
  const size_t threads = worker_count(n_threads, (P + kComponentBlock - 1) / kComponentBlock);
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

}  // namespace

void remove_small_components(StreetLayer& l, uint32_t mode_bit, uint32_t usable_mask, unsigned n_threads) {
  check_lists(l);
  clear_small(l, mode_bit, small_component_vertices(l, usable_mask, n_threads), n_threads);
}

// The car and walk searches read bits that neither run changes, so they run
// side by side, each on half the threads; bicycles follow, on the walk bits
// that are left.
void remove_small_components_all_modes(StreetLayer& l, unsigned n_threads) {
  using namespace edge_flags;
  check_lists(l);
  const size_t threads = worker_count(n_threads, 2);
  if (threads < 2) {
    remove_small_components(l, kCar, kCar, 1);
    remove_small_components(l, kWalk, kWalk, 1);
    remove_small_components(l, kBicycle, kBicycle | kWalk, 1);
    return;
  }
  const size_t car_threads = (threads + 1) / 2;
  auto small = run_scoped_workers(2, [&](size_t i) {
    return i == 0 ? small_component_vertices(l, kCar, car_threads)
                  : small_component_vertices(l, kWalk, threads - car_threads);
  });
  clear_small(l, kCar, small[0], threads);
  clear_small(l, kWalk, small[1], threads);
  remove_small_components(l, kBicycle, kBicycle | kWalk, threads);
}

}  // namespace velkora
