// The two reading passes of read_pbf (osm/pbf.hpp), one blob at a time, and
// the assembly helpers between them. Internal to osm/: the rest of the core
// reads files through read_pbf alone.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "base/text.hpp"
#include "osm/blob.hpp"
#include "osm/block.hpp"
#include "osm/id_sort.hpp"
#include "osm/pbf.hpp"

namespace velkora {

// Sort key of an element in the file: blob index << 32 | the element's
// number within its block (every node, dense node, way and relation counts).
// Both passes number identically.
using ElementPosition = uint64_t;

template <class T>
struct Positioned {
  ElementPosition position = 0;
  T item;
};

// Whether the elements of a blob come sorted by type and id (nodes, then
// ways, then relations, each kind by strictly ascending id), with its first
// and last element, so that neighbouring blobs can be checked against each
// other. Both readings of a blob give it the same order record.
struct BlobOrder {
  bool sorted = true;
  bool empty = true;
  bool has_nodes = false;
  uint8_t first_kind = 0, last_kind = 0;
  int64_t first_id = 0, last_id = 0;

  void note(OsmElement::Kind kind, int64_t id) noexcept {
    const auto k = static_cast<uint8_t>(kind);
    if (kind == OsmElement::Kind::Node) has_nodes = true;
    if (empty) {
      empty = false;
      first_kind = k;
      first_id = id;
    } else if (k < last_kind || (k == last_kind && id <= last_id)) {
      sorted = false;
    }
    last_kind = k;
    last_id = id;
  }
};

// True when every blob is sorted and each blob's first element comes after
// the last element of the blobs before it: the whole file is sorted by type
// and id, and no id occurs twice within its kind.
bool blobs_in_order(std::span<const BlobOrder> blobs) noexcept;

// First-pass result of one blob: kept ways and relations in visit order, and
// the refs of those ways ascending without repeats (merged over all blobs
// into the node id list of the second pass). The reading of sorted files
// also keeps the refs of the blob's counted ways (unsorted; for a compact
// read, those of the compact ways are only flagged), the ids of all
// its ways in visit order, its order record and, for a compact read, its
// kept ways in compact form.
struct CollectedBlob {
  std::vector<Positioned<OsmWay>> ways;
  std::vector<Positioned<OsmRelation>> relations;
  std::vector<int64_t> refs;
  std::vector<int64_t> counted_refs;
  std::vector<int64_t> way_ids;
  BlobOrder order;
  // A compact read of a sorted file: the kept ways (`ways` then holds the
  // whole ones only).
  CompactWays compact;                   // without node positions yet
  std::vector<int64_t> compact_refs;     // the compact ways' refs (ref_ends count in them)
  std::vector<uint8_t> compact_counted;  // per compact way: use_count_filter accepted it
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
  BlobOrder order;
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
  // Reading a sorted file: ways and relations were taken in the first pass;
  // the second reads nodes only.
  bool nodes_only = false;
  // Set when every node id occurs once (a sorted file): the pass writes the
  // coordinates here, parallel to node_ids, instead of keeping records.
  int32_t* lat_out = nullptr;
  int32_t* lon_out = nullptr;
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
// thread's own. `sorted_read` keeps what the reading of sorted files needs
// besides (see CollectedBlob).
Result<CollectedBlob, std::string> decode_blob_pass_a(const PbfReadOptions& options,
                                                      const DataBlob& blob,
                                                      BlobInflater& inflater,
                                                      bool sorted_read = false);
Result<CountedBlob, std::string> decode_blob_pass_b(CountContext& context, const DataBlob& blob,
                                                    BlobInflater& inflater);

// The two readings behind read_pbf, for its tests. read_pbf_sorted decodes
// each block once and gives nullopt when the file is not sorted by type and
// id (nodes, then ways, then relations, each kind by strictly ascending id),
// has no OSMData block or has any error; read_pbf_two_passes reads any file
// with the two passes. On a sorted file both give the same OsmData.
std::optional<OsmData> read_pbf_sorted(std::span<const uint8_t> file, const PbfReadOptions& options);
Result<OsmData, StreetBuildError> read_pbf_two_passes(std::span<const uint8_t> file,
                                                      const PbfReadOptions& options);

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
