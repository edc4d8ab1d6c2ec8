// read_pbf: an OpenStreetMap PBF file -> OsmData, the only thing the street
// builder knows of the file.
//
// Two passes over the OSMData blocks, both spread over worker threads:
//   1. ways and relations that the caller's filters accept;
//   2. the nodes those ways reference (coordinates, tagged nodes), node use
//      counts, park-and-ride nodes, the last occurrence of every kept way and
//      relation, and which relation members exist in the file.
// The result depends neither on the number of threads nor on scheduling.
// Memory: the file bytes (borrowed), the results of the passes, and at most
// one decoded block per worker thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "street/build_error.hpp"
#include "osm/blob.hpp"
#include "osm/block.hpp"
#include "osm/id_sort.hpp"
#include "base/result.hpp"
#include "base/text.hpp"

namespace velkora {

// Coordinate of a node that a kept way references but the file lacks.
inline constexpr int32_t MISSING_COORD = INT32_MIN;  // -2,147,483,648

// A tag predicate handed to the reader. accepts() receives the tags of one
// element (borrowed for the call) and returns true to keep it. Called from
// several worker threads at once: implementations must be safe for that
// (the street filters of osm/filters hold no state).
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

struct PbfReadOptions {
  // Required: which ways are kept (asked for every way element, also those
  // with fewer than two refs, which are never kept).
  const TagFilter* way_filter = nullptr;
  // Optional (null: none kept / listed / counted).
  const TagFilter* relation_filter = nullptr;   // relations kept
  const TagFilter* node_filter = nullptr;       // tagged nodes in use listed
  const TagFilter* park_ride_filter = nullptr;  // tagged nodes listed as park-and-ride
  const TagFilter* use_count_filter = nullptr;  // ways that count toward node use counts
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
struct OsmData {
  std::vector<OsmWay> ways;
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

// ---- the passes, exposed for tests and tools --------------------------------

// Sort key of an element in the file: blob index << 32 | the element's
// number within its block (every node, dense node, way and relation counts).
// Both passes number identically.
using ElementPosition = uint64_t;

template <class T>
struct Positioned {
  ElementPosition position = 0;
  T item;
};

// First-pass result of one blob: kept ways and relations in visit order, and
// the refs of those ways ascending without repeats (merged over all blobs
// into the node id list of the second pass).
struct CollectedBlob {
  std::vector<Positioned<OsmWay>> ways;
  std::vector<Positioned<OsmRelation>> relations;
  std::vector<int64_t> refs;
};

// Second-pass coordinate of a node in use: index into the first-pass node
// id list.
struct CoordRecord {
  uint32_t index = 0;
  int32_t lat = 0;
  int32_t lon = 0;
};

// Second-pass result of one blob, each list in visit order; the smallest
// and largest index of its coordinate records (first > last when it has
// none) let the assembly spread the records over threads.
struct CountedBlob {
  std::vector<CoordRecord> coords;
  uint32_t coord_first = UINT32_MAX;
  uint32_t coord_last = 0;
  std::vector<TaggedNode> tagged_nodes;
  std::vector<ParkRideNode> park_ride_nodes;
};

// What every second-pass worker shares. The id arrays are ascending and
// read-only during the pass; the flags, latest positions and counts beside
// them are updated atomically (std::atomic_ref) and reach the same end state
// in any order.
struct CountContext {
  const PbfReadOptions* options = nullptr;
  std::vector<int64_t> member_node_ids;
  std::vector<uint8_t> member_node_seen;
  std::vector<int64_t> node_ids;  // first-pass node id list
  IdIndex node_index;             // over node_ids: the refs of counted ways
  std::vector<int64_t> way_ids;   // kept way ids
  std::vector<uint64_t> way_latest;
  std::vector<int64_t> member_way_ids;
  std::vector<uint8_t> member_way_seen;
  std::vector<uint32_t> use_counts;  // per node_ids entry, or empty
  std::vector<int64_t> relation_ids;  // kept relation ids
  std::vector<uint64_t> relation_latest;
};

// Decode one blob with the pass's visitor; on error the blob's partial result
// is dropped and the first error phrase returned. `inflater` is the calling
// thread's own.
Result<CollectedBlob, std::string> decode_blob_pass_a(const PbfReadOptions& options,
                                                      const DataBlob& blob,
                                                      BlobInflater& inflater);
Result<CountedBlob, std::string> decode_blob_pass_b(CountContext& context, const DataBlob& blob,
                                                    BlobInflater& inflater);

// Ids of all members of `type` (0 node, 1 way) over all relations,
// ascending, no repeats.
std::vector<int64_t> relation_member_ids(std::span<const OsmRelation> relations, uint8_t type);

// Ids ascending without repeats, and beside them zeroed latest positions.
struct UniqueIds {
  std::vector<int64_t> ids;
  std::vector<uint64_t> latest;
};
UniqueIds sort_unique_ids(std::vector<int64_t> ids);

// Keeps, in order, the entries whose mask byte is 1. Precondition: equal
// lengths (else internal error).
template <class T>
void retain_by_mask(std::vector<T>& values, std::span<const uint8_t> mask) {
  if (values.size() != mask.size()) internal_error("retain_by_mask: mask and values differ in length");
  size_t w = 0;
  for (size_t r = 0; r < values.size(); ++r)
    if (mask[r] == 1) {
      if (w != r) values[w] = std::move(values[r]);
      ++w;
    }
  values.resize(w);
}

}  // namespace velkora
