// The internals of the one-origin street search (street/routing/search.hpp):
// its two queues and the recording of a label. For the search itself, for
// the searches that run on its state (access and egress searches) and for the
// bounded distance searches of the walking transfers (its radix heap);
// nothing else needs them.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "street/routing/search.hpp"

namespace velkora {

void radix_heap_push(RadixHeap& h, int32_t time, uint32_t edge);
// A (time, edge) of a smallest key (the last pushed among equal keys), or nothing.
std::optional<std::pair<int32_t, uint32_t>> radix_heap_pop(RadixHeap& h);

// The binary heap of the restricted search, ordered by time (the sift rules
// of base/binary_heap.hpp decide among equal times).
void heap_push(std::vector<HeapEntry>& heap, HeapEntry e);
std::optional<HeapEntry> heap_pop_min(std::vector<HeapEntry>& heap);

struct Relaxed {
  bool improved = false;
  uint32_t label = kNoSideLabel;
};
// Records a label (edge, time) reaching `head`. Without states: stored when
// better than the edge's label. With states: a new side label unless the
// edge already has one with exactly these states.
Relaxed relax_edge(StreetSearchState& s, uint32_t edge, uint32_t head, int32_t time,
                   const RestrictionStates& states, uint8_t marker);

}  // namespace velkora
