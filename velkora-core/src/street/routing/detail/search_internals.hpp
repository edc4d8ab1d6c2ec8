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
