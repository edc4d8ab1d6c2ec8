// read_pbf: an OpenStreetMap PBF file -> OsmData, the only thing the street
// builder knows of the file. This header is what the rest of the core sees
// of the reader: the file layer (osm/blob.hpp) and the two passes
// (osm/pbf_passes.hpp) stay inside osm/.
//
// Two passes over the OSMData blocks, both spread over worker threads:
//   1. ways and relations that the caller's filters accept;
//   2. the nodes those ways reference (coordinates, tagged nodes), node use
//      counts, park-and-ride nodes, the last occurrence of every kept way and
//      relation, and which relation members exist in the file.
// Files sorted by type and id (nodes, then ways, then relations, each kind
// by ascending id, as osmium and planet extracts write them) have each block
// decoded once instead: the ways and relations from the end of the file
// backwards, then the node blocks. The order is checked on every element,
// whatever the header says; a file that turns out not to be sorted is read
// with the two passes. The result is the same either way, and depends
// neither on the number of threads nor on scheduling.
// Memory: the file bytes (borrowed), the results of the passes, and at most
// one decoded block per worker thread.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "osm/block.hpp"
#include "street/build_error.hpp"

namespace velkora {

// Coordinate of a node that a kept way references but the file lacks.
inline constexpr int32_t MISSING_COORD = INT32_MIN;  // -2,147,483,648

// A tag predicate handed to the reader. accepts() receives the tags of one
// element (borrowed for the call) and returns true to keep it. Called from
// several worker threads at once: implementations must be safe for that
// (the street filters of osm/filters hold no state). The answer must depend
// on the tags alone: the reader asks once per distinct tag list of a block.
// Filters are borrowed, never owned or deleted through this interface (the
// destructor is protected, so the static street filters need no teardown).
class TagFilter {
 public:
  virtual bool accepts(TagList tags) const = 0;

 protected:
  TagFilter() = default;
  TagFilter(const TagFilter&) = default;
  TagFilter& operator=(const TagFilter&) = default;
  ~TagFilter() = default;
};

// What a compact read (PbfReadOptions::way_summarizer) keeps of a kept
// way's tags instead of the tags: 16 bytes whose meaning is the caller's.
struct WaySummary {
  alignas(8) std::array<uint8_t, 16> bytes{};
  bool operator==(const WaySummary&) const = default;
};

// Makes the summary of a kept way's tags (borrowed for the call), from the
// tags alone (asked once per distinct tag list of a block). Called from
// several worker threads at once, like TagFilter; borrowed, never owned.
class WaySummarizer {
 public:
  virtual WaySummary summarize(TagList tags) const = 0;

 protected:
  WaySummarizer() = default;
  WaySummarizer(const WaySummarizer&) = default;
  WaySummarizer& operator=(const WaySummarizer&) = default;
  ~WaySummarizer() = default;
};

struct PbfReadOptions {
  // Required: which ways are kept (asked for every way element, also those
  // with fewer than two refs, which are never kept).
  const TagFilter* way_filter = nullptr;
  // Optional (null: none kept / listed / counted).
  const TagFilter* relation_filter = nullptr;   // relations kept
  const TagFilter* node_filter = nullptr;       // tagged nodes in use listed
  const TagFilter* park_ride_filter = nullptr;  // tagged nodes listed as park-and-ride
  const TagFilter* use_count_filter = nullptr;  // ways that count toward node use counts
  // Optional: a compact read. Kept ways then go to OsmData::compact (their
  // summaries instead of their tags), and OsmData::ways holds, ascending by
  // id, only those kept ways that whole_way_filter accepts (none without
  // one), tags and refs as usual.
  const WaySummarizer* way_summarizer = nullptr;
  const TagFilter* whole_way_filter = nullptr;
  // Worker threads; 0 (or more than the machine offers) means the machine's
  // available parallelism. Never more threads than OSMData blocks.
  unsigned n_threads = 0;
};

struct OsmWay {
  int64_t id = 0;
  OwnedTagList tags;
  std::vector<int64_t> refs;  // node ids in way order, at least two
  bool operator==(const OsmWay&) const = default;
};

// Node position of a ref that OsmData::node_ids lacks (never in what
// read_pbf keeps, where node_ids holds every ref).
inline constexpr uint32_t kNoNodePosition = UINT32_MAX;

// Kept ways in flat arrays, ascending by id: way i has id ids[i], summary
// summaries[i] and refs nodes[ref_ends[i - 1] .. ref_ends[i]) (from 0 for
// the first), at least two, each as its index in OsmData::node_ids.
struct CompactWays {
  std::vector<int64_t> ids;
  std::vector<WaySummary> summaries;
  std::vector<uint64_t> ref_ends;
  std::vector<uint32_t> nodes;

  size_t size() const noexcept { return ids.size(); }
  std::span<const uint32_t> nodes_of(size_t i) const noexcept {
    const uint64_t from = i == 0 ? 0 : ref_ends[i - 1];
    return {nodes.data() + from, static_cast<size_t>(ref_ends[i] - from)};
  }
  bool operator==(const CompactWays&) const = default;
};

struct OsmRelation {
  int64_t id = 0;
  OwnedTagList tags;
  std::vector<RelationMember> members;  // file order; roles owned
  bool operator==(const OsmRelation&) const = default;
};

struct TaggedNode {
  int64_t id = 0;
  OwnedTagList tags;
  bool operator==(const TaggedNode&) const = default;
};

struct ParkRideNode {
  int64_t id = 0;
  int32_t lat = 0;  // 1e-7 degree
  int32_t lon = 0;
  OwnedTagList tags;
  bool operator==(const ParkRideNode&) const = default;
};

// What the reader keeps of a file. Owns all its memory (nothing borrows the
// file bytes). Coordinates are 32-bit signed in units of 1e-7 degree.
//
// Contracts, for the street builder:
// - `ways`: file order (blob, then place in the blob); each id at most once.
//   A way is here when, at the LAST occurrence of its id among the file's way
//   elements, it had at least two refs and way_filter accepted it; if that
//   last occurrence fails either test no version is kept. Refs may name nodes
//   missing from the file.
// - `relations`: the same rule with relation_filter (empty without one).
// - `node_ids`: ascending (signed), no repeats, exactly the ids the refs of
//   `ways` contain. `node_lat`, `node_lon` and (when not empty)
//   `node_use_counts` are parallel to it: entry i belongs to node_ids[i];
//   find an id with node_position().
// - `node_lat`/`node_lon`: the last occurrence of the node in the file;
//   MISSING_COORD in both when the file has no such node (not an error).
// - `tagged_nodes`: ascending by id, equal ids in file order: every
//   occurrence of a node with at least one tag that node_filter accepts and
//   that some way accepted in the first pass references. Not reduced with
//   the ways: an entry may name a node that no way of `ways` references, so
//   look each id up in `node_ids`.
// - `node_use_counts`: per node_ids entry, the references to it from every
//   way element that use_count_filter accepts, kept or not, repeated ids and
//   repeated refs counted each time. Empty without use_count_filter.
// - `park_ride_nodes`: ascending by id, equal ids in file order, repeats
//   kept: every node occurrence with at least one tag that park_ride_filter
//   accepts, referenced by a way or not.
// - `member_node_ids` / `member_way_ids`: ascending, no repeats: the node
//   (type 0) and way (type 1) members of the relations accepted in the first
//   pass that occur as a node / as a way anywhere in the file (kept or not).
//   Relation members are not tracked.
//
// A compact read (PbfReadOptions::way_summarizer) keeps the same ways in
// `compact`, ascending by id, and in `ways` only those whole_way_filter
// accepts, ascending by id.
struct OsmData {
  std::vector<OsmWay> ways;
  CompactWays compact;
  std::vector<OsmRelation> relations;
  std::vector<int64_t> node_ids;
  std::vector<int32_t> node_lat;
  std::vector<int32_t> node_lon;
  std::vector<TaggedNode> tagged_nodes;
  std::vector<uint32_t> node_use_counts;
  std::vector<ParkRideNode> park_ride_nodes;
  std::vector<int64_t> member_node_ids;
  std::vector<int64_t> member_way_ids;
  bool operator==(const OsmData&) const = default;
};

// Reads a whole PBF file held in memory. Returns OsmData, or
// StreetBuildError::malformed with the phrase of the first failure: scan
// errors first (before any OSMData block is decoded), then the error of the
// lowest failing blob index, whatever the thread count. An empty file, or one
// without OSMData blocks, gives an empty OsmData. Borrows `file` for the
// call. Tests no cancellation flag. A thread that cannot be started, or a
// fault inside a worker, is rethrown as a fault (std::exception), not an
// error value. Precondition: options.way_filter is set (else internal error).
Result<OsmData, StreetBuildError> read_pbf(std::span<const uint8_t> file,
                                           const PbfReadOptions& options);

// Turns the ways of `data` into the form of a compact read: sorted by id
// (stably: ids are unique in what read_pbf keeps), each way's summary, id
// and node positions (in data.node_ids) into data.compact, the ways that
// `whole` accepts (null: none) kept whole in data.ways, every other way's
// memory released. The ways are summarized on up to `n_threads` workers
// (0: the machine's parallelism). Precondition: data.compact is empty (else
// internal error).
void compact_ways(OsmData& data, const WaySummarizer& summarizer, const TagFilter* whole,
                  unsigned n_threads = 1);

}  // namespace velkora
