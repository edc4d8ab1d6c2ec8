// The two id steps that dominate a PBF read: sorting the node ids that the
// kept ways reference (per block, then merged over the file), and finding a
// node id in the resulting ascending list (every way ref and every node of
// the second pass; the lookup table, IdIndex, is in osm/id_index.hpp, which
// the street build uses too).
//
// Ids are 64-bit signed and compared as such everywhere.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "osm/block.hpp"
#include "osm/id_index.hpp"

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

// The distinct ids of `ids`, ascending, into `unique`, and for each entry of
// `ids` its index in `unique` into `index` (both replaced, at their exact
// sizes). `keys` and `scratch` are working memory that a caller sorting
// repeatedly reuses, as for radix_sort_ids. Sorts the ids once, each paired
// with its entry number (a block's refs span far fewer than 2^32 ids; a
// wider spread is sorted, then searched). At most UINT32_MAX ids (else
// internal error).
void sort_unique_with_index(std::span<const int64_t> ids, std::vector<int64_t>& unique,
                            std::vector<uint32_t>& index, std::vector<uint64_t>& keys,
                            std::vector<uint64_t>& scratch);

}  // namespace velkora
