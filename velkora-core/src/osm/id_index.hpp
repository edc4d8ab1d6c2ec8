// IdIndex: finding node ids in an ascending list fast, for every way ref of
// a read (osm/pbf) and of a street build from a read that kept the tags;
// gallop_find: the same answers without a table, for a few lookups.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "osm/block.hpp"

namespace velkora {

// Lookup table over an ascending, repeat-free id array that it borrows:
// find() answers like node_position() (found, and the index or insertion
// point) in about one table read and a short binary search, however far
// apart consecutive queries are. The table cuts the id range [first, last]
// into 2^k equal spans, k chosen so that a span holds about eight ids on
// average; it stores where each span starts (32-bit indexes, so at most
// UINT32_MAX ids; more is an internal error), about a sixteenth of the
// id array's memory. Skewed ids only lengthen the binary search
// inside a span (never beyond a search of the whole array). Read-only after
// construction: safe to share between threads. Built on up to n_threads
// workers (0: the machine's parallelism) when the ids are many.
class IdIndex {
 public:
  IdIndex() = default;
  explicit IdIndex(std::span<const int64_t> sorted_ids, size_t n_threads = 1);

  NodePosition find(int64_t id) const noexcept;

  // The same answer, looked for first among the few ids from `hint` on (the
  // cache lines the previous query touched: consecutive refs of a way are
  // often consecutive node ids), then in the table. `hint` is the caller's
  // (one per thread) and becomes the answer's index.
  NodePosition find_near(int64_t id, size_t& hint) const noexcept;

 private:
  std::span<const int64_t> ids_;
  uint64_t first_ = 0;  // ids_[0] as an offset-ordered unsigned value
  unsigned shift_ = 0;
  std::vector<uint32_t> start_;  // span s: ids [start_[s], start_[s + 1])
};

// The answer of node_position(sorted_ids, id) without a table: a galloping
// search from `hint` (the caller's, one per thread; it becomes the answer's
// index), in steps that double away from it, then a binary search between
// the last two steps. Ids met in ascending order with small gaps between
// them cost a few reads each; any other order costs at most about twice a
// binary search. For lookups too few to pay for an IdIndex.
NodePosition gallop_find(std::span<const int64_t> sorted_ids, int64_t id, size_t& hint) noexcept;

}  // namespace velkora
