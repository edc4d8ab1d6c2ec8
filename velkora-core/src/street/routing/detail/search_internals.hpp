// The internals of the one-origin street search (street/routing/search.hpp):
// its two queues and the recording of a car label. For the search itself, for
// the searches that run on its state (access and egress searches) and for the
// bounded distance searches of the walking transfers (its radix heap);
// nothing else needs them.
#pragma once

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

// The binary heap of the restricted search, ordered by time (the sift rules
// of base/binary_heap.hpp decide among equal times).
void heap_push(std::vector<HeapEntry>& heap, HeapEntry e);
std::optional<HeapEntry> heap_pop_min(std::vector<HeapEntry>& heap);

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
