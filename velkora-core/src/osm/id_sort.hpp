// The two id steps that dominate a PBF read: sorting the node ids that the
// kept ways reference (per block, then merged over the file), and finding a
// node id in the resulting ascending list (every way ref and every node of
// the second pass).
//
// Ids are 64-bit signed and compared as such everywhere.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "osm/block.hpp"

namespace velkora {

// Sorts `ids` ascending (signed) in place. `scratch` is working memory that
// the call resizes to ids.size() (so a caller that sorts repeatedly reuses
// its capacity); its content afterwards is unspecified. Same result as
// std::sort: an LSD radix sort on the ids' offsets from their minimum, with
// only as many 11-bit digits as the spread of the values needs (short
// arrays go to std::sort).
void radix_sort_ids(std::span<int64_t> ids, std::vector<int64_t>& scratch);

// radix_sort_ids, then repeats removed (the vector shrinks to the distinct
// ids; its capacity is kept).
void sort_unique_ids_in_place(std::vector<int64_t>& ids, std::vector<int64_t>& scratch);

// Lookup table over an ascending, repeat-free id array that it borrows:
// find() answers like node_position() (found, and the index or insertion
// point) in about one table read and a short binary search, however far
// apart consecutive queries are. The table cuts the id range [first, last]
// into 2^k equal spans, k chosen so that a span holds about eight ids on
// average; it stores where each span starts (32-bit indexes, so at most
// UINT32_MAX ids; more is an internal error), about a sixteenth of the
// id array's memory. Skewed ids only lengthen the binary search
// inside a span (never beyond a search of the whole array). Read-only after
// construction: safe to share between threads.
class IdIndex {
 public:
  IdIndex() = default;
  explicit IdIndex(std::span<const int64_t> sorted_ids);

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

}  // namespace velkora
