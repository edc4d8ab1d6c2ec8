#include "street/components.hpp"

#include <algorithm>
#include <span>
#include <atomic>
#include <condition_variable>
#include <mutex>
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
      w.outside[v] = c == kUnset;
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
    uint32_t left = 0, at = 0;
    for (size_t v = v0; v < v1; ++v) {
      if (w.outside[v]) continue;
      if (left == 0) left = runs[b][i].count, at = runs[b][i].at, ++i;
      w.members[at++] = static_cast<uint32_t>(v);
      --left;
    }
  });
  return w;
}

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
// their giant component found on all workers.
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

}  // namespace

// On more than one thread, strongly connected components lie inside the weak
// components of the whole graph, so those split the work: a weak component
// of fewer than kMinComponentVertices vertices is small as a whole, and each
// larger one gets its own Tarjan search on one worker, largest first. In a
// weak component too large to leave to one worker, the giant strongly
// connected component is found on all workers first, and the search covers
// what lies outside it. Every path finds the same components, so the result
// is the same for any thread count.
void remove_small_components(StreetLayer& l, uint32_t mode_bit, uint32_t usable_mask, unsigned n_threads) {
  check_lists(l);
  const size_t threads = component_threads(l, n_threads);
  if (threads < 2) {
    clear_small(l, mode_bit, small_vertices_one_thread(l, usable_mask), 1);
    return;
  }
  const WeakComponents weak = weak_components(l, threads);
  ModeRun<MaskUsable> run(l, MaskUsable{&l.edge_flags, usable_mask}, weak, threads);
  if (const size_t split = components_to_split(weak, threads)) find_giants(l, {&run}, weak, split, threads);
  using Search = TarjanSearch<MaskUsable>;
  std::vector<Search> searches(threads, Search(l, run.usable, run.arrays, run.small));
  for_each_index(threads, weak.count(), [&](size_t worker, size_t c) {
    for (uint32_t v : weak.vertices(c)) searches[worker].from(v);
  });
  clear_small(l, mode_bit, run.small, threads);
}

// On more than one thread, per large weak component two tasks: the car
// search, and the walk search followed by the bicycle search (which reads
// the walk result of its own component), all on the workers, largest
// component first; then the bits are cleared. In the weak components that
// are split, the car and walk giants are found first, then the car and walk
// searches of the rest run, then the bicycle giants (which read the walk
// result) are found and the bicycle searches of the rest run.
void remove_small_components_all_modes(StreetLayer& l, unsigned n_threads) {
  using namespace edge_flags;
  check_lists(l);
  const size_t threads = component_threads(l, n_threads);
  if (threads < 2) {
    for (auto [bit, mask] : {std::pair{kCar, kCar}, {kWalk, kWalk}, {kBicycle, kBicycle | kWalk}})
      clear_small(l, bit, small_vertices_one_thread(l, mask), 1);
    return;
  }
  const WeakComponents weak = weak_components(l, threads);
  ModeRun<MaskUsable> car(l, MaskUsable{&l.edge_flags, kCar}, weak, threads);
  ModeRun<MaskUsable> walk(l, MaskUsable{&l.edge_flags, kWalk}, weak, threads);
  ModeRun<BicycleUsable> bicycle(l, BicycleUsable{&l, &walk.small}, weak, threads);
  const size_t split = components_to_split(weak, threads);
  if (split) find_giants(l, {&car, &walk}, weak, split, threads);
  struct Searches {
    TarjanSearch<MaskUsable> car, walk;
    TarjanSearch<BicycleUsable> bicycle;
  };
  const Searches one{{l, car.usable, car.arrays, car.small},
                     {l, walk.usable, walk.arrays, walk.small},
                     {l, bicycle.usable, bicycle.arrays, bicycle.small}};
  std::vector<Searches> searches(threads, one);
  // Tasks 2c (car) and 2c + 1 (walk, then bicycle unless c is split).
  for_each_index(threads, 2 * weak.count(), [&](size_t worker, size_t task) {
    Searches& s = searches[worker];
    const size_t c = task / 2;
    const auto vertices = weak.vertices(c);
    if (task % 2 == 0) {
      for (uint32_t v : vertices) s.car.from(v);
      return;
    }
    for (uint32_t v : vertices) s.walk.from(v);
    if (c >= split)
      for (uint32_t v : vertices) s.bicycle.from(v);
  });
  if (split) {
    find_bicycle_giants(l, bicycle, walk, weak, split, threads);
    for_each_index(threads, split, [&](size_t worker, size_t c) {
      for (uint32_t v : weak.vertices(c)) searches[worker].bicycle.from(v);
    });
  }
  // The three modes' bits in one pass over the pairs.
  const size_t P = l.pair_count();
  for_each_index(chunk_worker_count(threads, P, kBuildItemsPerWorker), P, [&](size_t, size_t k) {
    const uint32_t f = l.from_vertex[k], t = l.to_vertex[k];
    const uint32_t clear = (car.small[f] | car.small[t] ? kCar : 0) | (walk.small[f] | walk.small[t] ? kWalk : 0) |
                           (bicycle.small[f] | bicycle.small[t] ? kBicycle : 0);
    if (clear) {
      l.edge_flags[2 * k] &= ~clear;
      l.edge_flags[2 * k + 1] &= ~clear;
    }
  }, kComponentBlock);
}

}  // namespace velkora
