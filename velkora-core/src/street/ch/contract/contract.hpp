// Node contraction: turns a weighted directed graph into a contraction
// hierarchy, every node with a rank and the graph replaced by upward and
// downward arcs (input arcs and shortcuts), so that every shortest distance
// is the length of a path that first climbs and then descends in rank.
//
// The contraction works in rounds. Each round takes every remaining node
// whose priority is a strict local minimum among its remaining neighbours
// (an independent set), finds the shortcuts that removing those nodes needs
// with bounded witness searches, removes them and computes the priorities of
// their neighbours again. Priorities and shortcuts are computed on several
// threads; everything that changes the graph runs on the calling thread in
// list order, so the result never depends on the thread count.
//
// Weights are whole seconds, 32-bit unsigned, at least 1; sums saturate at
// kInfiniteWeight. Node ids are 32-bit, dense from 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "parallel/workers.hpp"

namespace velkora {

inline constexpr uint32_t kInfiniteWeight = 0xFFFFFFFFu;
// "No node" in the node maps and slot maps of hierarchies.
inline constexpr uint32_t kNoNode = 0xFFFFFFFFu;
// Settled-node limits of the witness searches: the cheap estimate of a
// node's priority, and the search that decides its shortcuts.
inline constexpr uint32_t kPrioritySettledLimit = 2;
inline constexpr uint32_t kShortcutSettledLimit = 32;
// A parallel step runs on several threads only from this many items on, and
// its threads take positions in blocks of this many.
inline constexpr size_t kParallelStepMinItems = 64;
inline constexpr size_t kParallelStepBlock = 16;

inline uint32_t add_weight(uint32_t a, uint32_t b) noexcept {
  uint32_t s = a + b;
  return s < a ? kInfiniteWeight : s;
}

struct WeightedArc {
  uint32_t from = 0;
  uint32_t to = 0;
  uint32_t weight = 0;  // seconds, at least 1
  bool operator==(const WeightedArc&) const = default;
};

// An arc of the contracted graph seen from one end: the rank at the other end
// (the target of an upward arc, the source of a downward arc) and the weight.
struct RankArc {
  uint32_t rank = 0;
  uint32_t weight = 0;
  bool operator==(const RankArc&) const = default;
};

// The result of a contraction, indexed by rank. The node contracted last has
// rank 0, the first one contracted rank n - 1. Every arc kept at a rank leads
// to a smaller rank: the upward arcs of rank r are (target rank, weight)
// pairs up_arcs[up_offsets[r] .. up_offsets[r + 1]), the downward arcs of r
// are (source rank, weight) pairs likewise.
struct ContractedGraph {
  std::vector<uint32_t> rank;  // per node id
  std::vector<uint32_t> up_offsets;
  std::vector<RankArc> up_arcs;
  std::vector<uint32_t> down_offsets;
  std::vector<RankArc> down_arcs;
  uint64_t shortcuts = 0;  // shortcut lists' total length, also those that only lowered an arc
  uint32_t rounds = 0;
  bool operator==(const ContractedGraph&) const = default;
};

// ---- the graph while it is contracted --------------------------------------

struct AdjacentNode {
  uint32_t node = 0;
  uint32_t weight = 0;
  bool operator==(const AdjacentNode&) const = default;
};

// Per node its out list and in list; a neighbour stands at most once in a
// list (parallel arcs keep the smaller weight) and no node is its own
// neighbour. `in_round` marks the nodes being contracted in this round,
// which witness searches may not pass.
struct ContractionGraph {
  std::vector<std::vector<AdjacentNode>> out;
  std::vector<std::vector<AdjacentNode>> in;
  std::vector<uint8_t> in_round;
};

// The adjacency of `arcs` on `node_count` nodes, arcs merged in list order
// and self-loops dropped. An arc naming a node out of range is a fault.
ContractionGraph contraction_graph(std::span<const WeightedArc> arcs, size_t node_count);
// Adds from -> to, or lowers the weight of the arc that is there already.
void merge_arc(ContractionGraph& g, uint32_t from, uint32_t to, uint32_t weight);

// One thread's reusable search state. A search resets only the distances it
// touched; target marks use a generation counter.
struct WitnessWorkspace {
  std::vector<uint32_t> distance;  // per node; kInfiniteWeight when unreached
  std::vector<uint32_t> touched;
  std::vector<std::pair<uint32_t, uint32_t>> heap;  // (distance, node), min first
  std::vector<uint32_t> target_mark;                // per node: generation of the mark
  uint32_t generation = 0;
  uint32_t settled_limit = kShortcutSettledLimit;
  std::vector<WeightedArc> shortcuts;  // of the last search
};
WitnessWorkspace new_witness_workspace(size_t node_count);

// Fills w.shortcuts with the shortcuts that removing v needs: for every
// in-neighbour u (in list order), a search from u that avoids v and the
// round's nodes and stops after w.settled_limit settled nodes, past the
// largest cost over v, or when every target is settled; each out-neighbour x
// that it did not reach within d(u, v) + d(v, x) gets u -> x, in out-list
// order. Ties between equal distances go to the smaller node id.
void witness_search(WitnessWorkspace& w, const ContractionGraph& g, uint32_t v);
// The part of witness_search for the i-th in-neighbour of v: appends its
// shortcuts to w.shortcuts.
void witness_search_from(WitnessWorkspace& w, const ContractionGraph& g, uint32_t v, size_t i);

// The number of shortcuts that witness_search with the settled limit 2
// finds for v, computed without building them.
uint32_t priority_shortcut_count(WitnessWorkspace& w, const ContractionGraph& g, uint32_t v);

// 4 x shortcuts found with the settled limit 2 + 2 x deleted + level - 2 x
// (in-degree + out-degree), in wrapping 32-bit arithmetic.
int32_t node_priority(WitnessWorkspace& w, const ContractionGraph& g, uint32_t deleted,
                      int32_t level, uint32_t v);

// Contracts the graph of `arcs` on `node_count` nodes with `threads`
// workspaces (at least one; threads start only for the parallel steps).
// Nothing when `cancel` is raised before the start or at the start of a
// round. Faults of the worker threads are raised again here.
std::optional<ContractedGraph> contract_graph(std::span<const WeightedArc> arcs, size_t node_count,
                                              size_t threads, const CancelFlag& cancel);

// The first broken invariant of a contracted graph (ranks a permutation,
// offsets covering the arcs, every arc towards a smaller rank, weights at
// least 1), or nothing.
std::optional<std::string> check_contracted_graph(const ContractedGraph& g);

}  // namespace velkora
