#include "street/components.hpp"

#include <string>
#include <vector>

#include "base/text.hpp"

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

void remove_small_components(StreetLayer& l, uint32_t mode_bit, uint32_t usable_mask) {
  const size_t V = l.vertex_count();
  if (l.out_edge_offsets.size() != V + 1 || l.in_edge_offsets.size() != V + 1)
    internal_error("vertex-edge lists are not current");
  constexpr uint32_t kUnset = UINT32_MAX;
  std::vector<uint32_t> visit(V, kUnset), low(V, 0), component(V, kUnset);
  std::vector<uint8_t> on_stack(V, 0);
  struct Frame {
    uint32_t vertex;
    uint32_t next;  // position in the vertex's out-edge slice
  };
  std::vector<Frame> dfs;
  std::vector<uint32_t> stack;
  std::vector<uint64_t> sizes;
  uint32_t counter = 0;
  const auto& ids = l.out_edge_ids;
  const auto& off = l.out_edge_offsets;
  const auto& flags = l.edge_flags;

  auto enter = [&](uint32_t w) {
    visit[w] = low[w] = counter++;
    stack.push_back(w);
    on_stack[w] = 1;
    dfs.push_back({w, off[w]});
  };
  for (uint32_t root = 0; root < V; ++root) {
    if (visit[root] != kUnset) continue;
    enter(root);
    while (!dfs.empty()) {
      Frame& fr = dfs.back();
      const uint32_t v = fr.vertex;
      bool descended = false;
      while (fr.next < off[v + 1]) {
        const uint32_t e = ids[fr.next++];
        if (!(flags[e] & usable_mask)) continue;
        const uint32_t w = edge_head(l, e);
        if (visit[w] == kUnset) {
          enter(w);  // invalidates fr
          descended = true;
          break;
        }
        if (on_stack[w] && visit[w] < low[v]) low[v] = visit[w];
      }
      if (descended) continue;
      dfs.pop_back();
      if (!dfs.empty()) {
        const uint32_t u = dfs.back().vertex;
        if (low[v] < low[u]) low[u] = low[v];
      }
      if (low[v] == visit[v]) {
        const uint32_t id = static_cast<uint32_t>(sizes.size());
        uint64_t n = 0;
        for (;;) {
          if (stack.empty()) internal_error("Tarjan stack underflow");
          const uint32_t x = stack.back();
          stack.pop_back();
          on_stack[x] = 0;
          component[x] = id;
          ++n;
          if (x == v) break;
        }
        sizes.push_back(n);
      }
    }
  }
  for (uint32_t v = 0; v < V; ++v) {
    if (sizes[component[v]] >= kMinComponentVertices) continue;
    for (uint32_t e : out_edges(l, v)) l.edge_flags[e] &= ~mode_bit;
    for (uint32_t e : in_edges(l, v)) l.edge_flags[e] &= ~mode_bit;
  }
}

void remove_small_components_all_modes(StreetLayer& l) {
  using namespace edge_flags;
  remove_small_components(l, kCar, kCar);
  remove_small_components(l, kWalk, kWalk);
  remove_small_components(l, kBicycle, kBicycle | kWalk);
}

}  // namespace velkora
