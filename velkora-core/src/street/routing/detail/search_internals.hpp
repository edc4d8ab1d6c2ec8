// The internals of the one-origin street search (street/routing/search.hpp):
// its two queues and the recording of a car label. For the search itself, for
// the searches that run on its state (access and egress searches) and for the
// bounded distance searches of the walking transfers (its radix heap);
// nothing else needs them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "street/routing/search.hpp"

namespace velkora {

void radix_heap_push(RadixHeap& h, int32_t time, uint32_t label);
// A (time, label) of a smallest key (the last pushed among equal keys), or nothing.
std::optional<std::pair<int32_t, uint32_t>> radix_heap_pop(RadixHeap& h);

// The binary heap of the restricted search (TimeHeap, search.hpp): the
// sequence of entries it gives for a sequence of pushes and takes is the one
// binary_heap_push and binary_heap_take give on HeapEntry ordered by time.
inline constexpr int32_t kTimeHeapSentinel = 2147483647;

// Empties the heap, keeping its capacity.
inline void time_heap_clear(TimeHeap& h) {
  if (h.times.empty()) {
    h.times.assign(64, kTimeHeapSentinel);
    h.ids.assign(64, 0);
  }
  h.size = 0;
  h.times[0] = kTimeHeapSentinel;
}

// `if_true` when `c` is not 0, else `if_false`, by a conditional move (the
// compiler would branch on it).
[[gnu::always_inline]] inline size_t pick_if(size_t c, size_t if_true, size_t if_false) {
#if defined(__GNUC__) && defined(__x86_64__)
  asm("test %[c], %[c]\n\tcmovnz %[t], %[f]" : [f] "+r"(if_false) : [c] "r"(c), [t] "r"(if_true) : "cc");
  return if_false;
#else
  return c ? if_true : if_false;
#endif
}

// The heap's two operations on its arrays k (times) and d (ids) holding n
// entries, for loops that keep them in locals; k and d must have n + 2 slots
// for a push. time_heap_push and time_heap_take are these on a TimeHeap.
//
// Adds (time, id): up from the new slot while strictly less than the parent.
[[gnu::always_inline]] inline void time_heap_sift_in(int32_t* k, uint32_t* d, size_t& n,
                                                     int32_t time, uint32_t id) {
  size_t i = n++;
  while (i > 0) {
    const size_t parent = (i - 1) / 2;
    if (!(time < k[parent])) break;
    k[i] = k[parent];
    d[i] = d[parent];
    i = parent;
  }
  k[i] = time;
  d[i] = id;
  k[n] = kTimeHeapSentinel;
}

// Removes and returns a least entry of a non-empty heap, as binary_heap_take
// does: the hole at the root goes down to a leaf along the children the
// sift-down rule picks (the right one only when strictly less), then the last
// entry comes back up past every entry that is not strictly less than it.
// The descent takes two levels a step where the four grandchildren exist (or
// end at the sentinel), reading them before the first choice is known.
[[gnu::always_inline]] inline HeapEntry time_heap_sift_out(int32_t* k, uint32_t* d, size_t& size) {
  const size_t n = --size;
  const int32_t mk = k[n];
  const uint32_t mi = d[n];
  k[n] = kTimeHeapSentinel;
  if (n == 0) return {mk, mi};
  const HeapEntry top{k[0], d[0]};
  size_t pos = 0;
  while (4 * pos + 6 <= n) {
    const size_t c = 2 * pos + 1, g = 4 * pos + 3;
    const int32_t c0 = k[c], c1 = k[c + 1];
    const int32_t g0 = k[g], g1 = k[g + 1], g2 = k[g + 2], g3 = k[g + 3];
    // The three choices at once (which child, and which grandchild under
    // either), the grandchild's offset picked by one conditional move.
    const size_t right = static_cast<size_t>(c1 < c0);
    const size_t under_left = static_cast<size_t>(g1 < g0);
    const size_t under_right = 2 + static_cast<size_t>(g3 < g2);
    const size_t child = c + right;
    const size_t grandchild = g + pick_if(right, under_right, under_left);
    k[pos] = std::min(c0, c1);
    d[pos] = d[child];
    k[child] = k[grandchild];
    d[child] = d[grandchild];
    pos = grandchild;
  }
  for (const size_t half = n / 2; pos < half;) {
    size_t c = 2 * pos + 1;
    c += static_cast<size_t>(k[c + 1] < k[c]);
    k[pos] = k[c];
    d[pos] = d[c];
    pos = c;
  }
  while (pos > 0) {
    const size_t parent = (pos - 1) / 2;
    if (k[parent] < mk) break;
    k[pos] = k[parent];
    d[pos] = d[parent];
    pos = parent;
  }
  k[pos] = mk;
  d[pos] = mi;
  return top;
}

// Room for `pushes` more pushes (the arrays doubled until there is).
inline void time_heap_reserve(TimeHeap& h, size_t pushes) {
  if (h.size + pushes + 1 >= h.times.size()) {
    size_t n = h.times.size();
    while (h.size + pushes + 1 >= n) n *= 2;
    h.times.resize(n, kTimeHeapSentinel);
    h.ids.resize(n, 0);
  }
}

// Adds (time, id). The heap must have been cleared once.
[[gnu::always_inline]] inline void time_heap_push(TimeHeap& h, int32_t time, uint32_t id) {
  time_heap_reserve(h, 1);
  time_heap_sift_in(h.times.data(), h.ids.data(), h.size, time, id);
}

// Removes and returns a least entry of a non-empty heap.
[[gnu::always_inline]] inline HeapEntry time_heap_take(TimeHeap& h) {
  return time_heap_sift_out(h.times.data(), h.ids.data(), h.size);
}

// Walking and cycling labels, for searches that go on from a state's labels
// (the walking continuation of an access search): relax_vertex_label records
// the label (vertex, reached over a link edge) at `time` when better than
// the one there, and queues it on s.radix; continue_vertex_search expands
// what s.radix holds with `router` below `limit` seconds, to the end. The
// state must hold vertex labels (vertex_labels sized 2V).
void relax_vertex_label(StreetSearchState& s, uint32_t vertex, bool via_link, int32_t time);
void continue_vertex_search(const StreetLayer& layer, const StreetRouter& router, int32_t limit,
                            StreetSearchState& s);

struct Relaxed {
  bool improved = false;
  uint32_t label = kNoSideLabel;
};
// Records a car label (edge, time) at the edge's head, on a state that holds
// edge labels (after a car search). Without states: stored when better than
// the edge's label. With states: a new side label unless the edge already
// has one with exactly these states (whatever its time).
Relaxed relax_edge(StreetSearchState& s, const StreetRouter& router, uint32_t edge, int32_t time,
                   std::span<const RestrictionState> states, uint8_t marker);

}  // namespace velkora
