// The two reading passes of read_pbf (osm/pbf.hpp), one blob at a time, and
// the assembly helpers between them. Internal to osm/: the rest of the core
// reads files through read_pbf alone.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "base/memory.hpp"
#include "base/result.hpp"
#include "base/text.hpp"
#include "osm/blob.hpp"
#include "osm/block.hpp"
#include "osm/id_sort.hpp"
#include "osm/pbf.hpp"
#include "parallel/workers.hpp"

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

// What the way filters and the summarizer say of a way's tags.
struct WayVerdict {
  bool kept_tags = false;  // way_filter
  bool counted = false;    // use_count_filter (the reading of sorted files)
  bool whole = false;      // whole_way_filter, for a compact read
  WaySummary summary;      // for a compact read
};

// The verdicts on the tag lists of one block's ways. A tag list that views
// the same string-table entries in the same order as an earlier one is the
// same list, and filters and summarizers answer from the tags alone, so
// each distinct list is judged once (the ways of a block mostly share their
// lists with others). Lists are told apart by the addresses and lengths of
// their texts, which stay put while the block is decoded; clear() before
// the next block. Keeps its capacity from block to block.
class WayVerdicts {
 public:
  void clear() noexcept {
    entries_.clear();
    tags_.clear();
    std::fill(slots_.begin(), slots_.end(), 0u);
  }

  // The verdict on `tags`, from make(tags) the first time they are seen.
  template <class Make>
  const WayVerdict& get(TagList tags, Make&& make) {
    if (slots_.empty() || 2 * (entries_.size() + 1) > slots_.size()) grow();
    const uint64_t h = hash(tags);
    const size_t mask = slots_.size() - 1;
    for (size_t s = h & mask;; s = (s + 1) & mask) {
      const uint32_t e = slots_[s];
      if (e == 0) {
        entries_.push_back({h, static_cast<uint32_t>(tags_.size()), static_cast<uint32_t>(tags.size()), make(tags)});
        tags_.insert(tags_.end(), tags.begin(), tags.end());
        slots_[s] = static_cast<uint32_t>(entries_.size());
        return entries_.back().verdict;
      }
      const Entry& x = entries_[e - 1];
      if (x.hash == h && same(tags, x)) return x.verdict;
    }
  }

 private:
  struct Entry {
    uint64_t hash;
    uint32_t tags_from, tag_count;
    WayVerdict verdict;
  };

  static uint64_t hash(TagList tags) noexcept {
    uint64_t h = 0x9E3779B97F4A7C15ull ^ tags.size();
    auto mix = [&h](std::string_view t) {
      h = (h ^ (reinterpret_cast<uintptr_t>(t.data()) + (uint64_t{t.size()} << 48))) * 0xBF58476D1CE4E5B9ull;
      h ^= h >> 31;
    };
    for (const TagView& t : tags) {
      mix(t.key);
      mix(t.value);
    }
    return h;
  }

  bool same(TagList tags, const Entry& x) const noexcept {
    if (tags.size() != x.tag_count) return false;
    auto same_text = [](std::string_view a, std::string_view b) { return a.data() == b.data() && a.size() == b.size(); };
    for (size_t i = 0; i < tags.size(); ++i) {
      const TagView& o = tags_[x.tags_from + i];
      if (!same_text(tags[i].key, o.key) || !same_text(tags[i].value, o.value)) return false;
    }
    return true;
  }

  void grow() {
    std::vector<uint32_t> slots(std::max<size_t>(1024, 2 * slots_.size()), 0u);
    const size_t mask = slots.size() - 1;
    for (size_t e = 0; e < entries_.size(); ++e) {
      size_t s = entries_[e].hash & mask;
      while (slots[s] != 0) s = (s + 1) & mask;
      slots[s] = static_cast<uint32_t>(e + 1);
    }
    slots_ = std::move(slots);
  }

  std::vector<Entry> entries_;
  std::vector<TagView> tags_;    // the views of each entry's list, back to back
  std::vector<uint32_t> slots_;  // open addressing: entry index + 1, 0 free
};

// One worker's working arrays for the first-pass decodes of the reading of
// sorted files, reused from blob to blob (their pages and capacity stay:
// no regrowth, no page faults); each blob's results are copied out at
// their exact sizes.
struct CollectScratch {
  WayVerdicts verdicts;
  CompactWays compact;
  std::vector<int64_t> compact_refs, counted_refs, way_ids;
  std::vector<uint8_t> compact_counted;
  std::vector<uint64_t> keys, key_scratch;
};

// First-pass result of one blob: kept ways and relations in visit order, and
// the refs of those ways ascending without repeats (merged over all blobs
// into the node id list of the second pass). The reading of sorted files
// also keeps the refs of the blob's counted ways (unsorted; for a compact
// read, those of the compact ways are only flagged), the ids of all
// its ways in visit order, its order record and, for a compact read, its
// kept ways in compact form, each ref as its index in `refs`.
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
  std::vector<uint32_t> compact_local;   // their refs, each as its index in `refs` (ref_ends count in them)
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
// thread's own. A `sorted` scratch (the calling thread's own) keeps what the
// reading of sorted files needs besides (see CollectedBlob).
Result<CollectedBlob, std::string> decode_blob_pass_a(const PbfReadOptions& options,
                                                      const DataBlob& blob,
                                                      BlobInflater& inflater,
                                                      CollectScratch* sorted = nullptr);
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

// An empty vector for fill_fresh to size to n copies of `value`.
template <class T>
struct FreshFill {
  std::vector<T>& v;
  size_t n;
  T value;
};

// One vector of a fill of fresh memory (fill_fresh_parts): its storage,
// reserved and empty, the elements it is to hold and their size, and how it
// grows to m of them (called with m ascending, up to n; the grower writes
// the values).
struct FreshPart {
  unsigned char* raw;  // allocated storage, no values yet
  size_t n, size;      // elements, bytes each
  std::function<void(size_t)> grow;
};

// `v` reserved for n elements, as a part of fill_fresh_parts that grows
// with `grow`.
template <class T, class Grow>
FreshPart fresh_part(std::vector<T>& v, size_t n, Grow&& grow) {
  v.reserve(n);
  return {reinterpret_cast<unsigned char*>(v.data()), n, sizeof(T), std::forward<Grow>(grow)};
}

// Grows each vector of `parts` to its n elements, its fresh pages first
// written on up to t workers: a page's first write costs a fault (far more
// than writing the page, above all on virtual machines), which a vector's
// own growth would take one by one on one thread. The storage is cut into
// chunks, which the workers take in turn and write one byte per page of;
// meanwhile one worker per vector grows the vector (its values written over
// pages already there) over the chunks written so far, in order, and takes
// chunks too while it waits. A chunk is written before its vector grows
// over it, so no two threads write the same byte. With one thread, few
// chunks or more vectors than threads, the vectors just grow, one after the
// other.
inline void fill_fresh_parts(size_t t, std::vector<FreshPart>& parts) {
  constexpr size_t kPage = 4096, kChunk = size_t{1} << 20;  // bytes
  struct Chunk {
    size_t part, from, to;  // elements
  };
  std::vector<Chunk> chunks;
  std::vector<size_t> first(parts.size() + 1, 0);  // part p's chunks: [first[p], first[p + 1])
  for (size_t p = 0; p < parts.size(); ++p) {
    const size_t per = std::max<size_t>(1, kChunk / parts[p].size);
    for (size_t e = 0; e < parts[p].n; e += per) chunks.push_back({p, e, std::min(parts[p].n, e + per)});
    first[p + 1] = chunks.size();
  }
  if (t < 2 || chunks.size() < 4 || t < parts.size()) {
    for (FreshPart& p : parts) p.grow(p.n);
    return;
  }
  // Chunks are taken round the parts, each part's in order, so that every
  // vector can grow from the start.
  std::vector<size_t> order;
  order.reserve(chunks.size());
  for (size_t j = 0; order.size() < chunks.size(); ++j)
    for (size_t p = 0; p < parts.size(); ++p)
      if (first[p] + j < first[p + 1]) order.push_back(first[p] + j);
  std::unique_ptr<std::atomic<bool>[]> written(new std::atomic<bool>[chunks.size()]());
  std::atomic<size_t> next{0};
  run_scoped_workers(t, [&](size_t w) {
    const bool grower = w < parts.size();
    size_t grown = grower ? first[w] : 0;  // chunks of part w that the vector covers, up to
    for (;;) {
      if (grower) {
        size_t upto = grown;
        while (upto < first[w + 1] && written[upto].load(std::memory_order_acquire)) ++upto;
        if (upto > grown) {
          parts[w].grow(chunks[upto - 1].to);
          grown = upto;
        }
      }
      const size_t i = next.fetch_add(1, std::memory_order_relaxed);
      if (i < order.size()) {
        const Chunk& c = chunks[order[i]];
        const FreshPart& p = parts[c.part];
        for (size_t a = c.from * p.size; a < c.to * p.size; a += kPage) p.raw[a] = 0;
        written[order[i]].store(true, std::memory_order_release);
        continue;
      }
      if (!grower || grown == first[w + 1]) return;
      std::this_thread::yield();  // the last chunks of part w are being written
    }
  });
}

// Sizes each empty vector of `fills` to its n copies of its value, by
// fill_fresh_parts.
template <class... T>
void fill_fresh(size_t t, FreshFill<T>... fills) {
  std::vector<FreshPart> parts;
  (parts.push_back(fresh_part(fills.v, fills.n, [&fills](size_t m) { fills.v.resize(m, fills.value); })), ...);
  fill_fresh_parts(t, parts);
}

template <class T>
void fill_fresh(std::vector<T>& v, size_t n, const T& value, size_t t) {
  fill_fresh(t, FreshFill<T>{v, n, value});
}

// Frees `v` (capacity 0 afterwards), after handing the whole pages of its
// storage back to the system on the calling thread; the pages it shares
// with other allocations stay. The sorted read frees its large per-blob
// arrays so, on the workers side by side, instead of leaving them to a
// heap trim (base/memory.hpp) on one thread, which takes about as long per
// page. Arrays under 64 KiB are only freed (a call each would cost more).
template <class T>
void release_pages(std::vector<T>& v) noexcept {
  static_assert(std::is_trivially_destructible_v<T>, "the elements are not read again, not even to be destroyed");
  constexpr size_t kDropFrom = size_t{1} << 16;  // bytes
  const size_t bytes = v.capacity() * sizeof(T);
  if (bytes >= kDropFrom) hand_back_pages(v.data(), bytes);  // a failure only keeps them
  std::vector<T>().swap(v);
}

inline void release_pages(CompactWays& c) noexcept {
  release_pages(c.ids);
  release_pages(c.summaries);
  release_pages(c.ref_ends);
  release_pages(c.nodes);
}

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
