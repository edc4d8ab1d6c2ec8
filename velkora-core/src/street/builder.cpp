#include "street/builder.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <barrier>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <mutex>
#include <new>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/memory.hpp"
#include "numerics/fastmath.hpp"
#include "osm/id_index.hpp"
#include "osm/filters.hpp"
#include "street/bearings.hpp"
#include "street/components.hpp"
#include "street/labels.hpp"
#include "street/parkride.hpp"
#include "street/restrictions.hpp"
#include "parallel/workers.hpp"
#include "base/text.hpp"

namespace velkora {

namespace {

constexpr uint32_t kNoVertex = UINT32_MAX;
constexpr double kUnitsPerDegree = 10000000.0;

// Ways are cut in runs of this many, each run on the worker threads in
// chunks of kCutChunkWays; the runs bound the memory of the cuts.
constexpr size_t kCutChunkWays = 1024;
constexpr size_t kCutRunChunks = 128;

// While a run is numbered, the node_to_vertex entry of a node without a
// vertex holds the claim of the first chunk of the run that ends a segment
// there: kClaimed + 2 * chunk, and kClaimed + 2 * chunk + 1 once that chunk
// has counted it. Vertex ids stay below kClaimed.
constexpr uint32_t kClaimed = kNoVertex - 2 * kCutRunChunks - 1;

// One segment of a way, cut before any vertex exists: every fact about it
// that depends only on the way and the node tables (so ways can be cut on
// several threads), leaving the numbering of vertices and pairs to one
// thread that takes the ways in order.
struct SegmentCut {
  uint32_t first;  // index of its first and last node among the way's refs
  uint32_t last;
  uint32_t first_node = 0, last_node = 0;  // their node positions
  int32_t length_mm = 0;
  bool start_has_coords = false;  // false only for a way's first node
  bool makes_pair = false;        // start has coordinates, labels give a bit, length fits
  uint8_t bearing_in = 0, bearing_out = 0;
};

// The cuts of a run of consecutive ways. Each run is worked on by one
// worker at a time, beside the runs next to it on other workers: a cache
// line of its own, so that its arrays' growing does not stall them.
struct alignas(64) CutRun {
  size_t first_way = 0;                   // of the chunk
  std::vector<uint32_t> way_segments{0};  // per way, end of its segments (prefix sums)
  std::vector<SegmentCut> segments;
  std::vector<WayLabels> labels;  // per way
  std::optional<LatLonBox> box;     // the way nodes the cutting visited
  size_t pairs = 0;                 // segments that make a pair
  size_t inner_points = 0;          // inner nodes of those segments
  // Set by the numbering: per segment its two vertices (kNoVertex where
  // another chunk of the run made the vertex: node_to_vertex has it then),
  // the vertices the run makes, and where its vertices, pairs and geometry
  // points start in the layer.
  std::vector<std::pair<uint32_t, uint32_t>> vertices;
  size_t new_vertices = 0;
  size_t first_vertex = 0, first_pair = 0, first_point = 0;

  // Empty again for the next run, keeping the room of the arrays: the runs
  // reuse their memory instead of asking for it and handing it back anew.
  void reset() {
    way_segments.assign(1, 0);
    segments.clear();
    labels.clear();
    box.reset();
    pairs = inner_points = 0;
    vertices.clear();
    new_vertices = first_vertex = first_pair = first_point = 0;
  }
};

void include(std::optional<LatLonBox>& box, int32_t la, int32_t lo) {
  if (!box) {
    box = LatLonBox{la, la, lo, lo};
    return;
  }
  box->min_lat = std::min(box->min_lat, la);
  box->max_lat = std::max(box->max_lat, la);
  box->min_lon = std::min(box->min_lon, lo);
  box->max_lon = std::max(box->max_lon, lo);
}

constexpr uint32_t kNoNode = kNoNodePosition;

// Room for n pairs or points and for those that the park-and-ride steps add
// to them later.
inline size_t with_park_ride_room(size_t n) noexcept { return n + n / 64 + 1024; }

// Hands the whole pages of [begin, begin + bytes) from `dropped` on (a page
// address, 0 at first) back to the system and moves `dropped` on: an
// array's front that nothing reads any more stops counting towards the
// build's memory before the array is freed (what lay there reads as zeros).
// Nothing where the system has no such call.
void drop_front(const void* begin, size_t bytes, uintptr_t& dropped) noexcept {
  const uintptr_t from = std::max(dropped, reinterpret_cast<uintptr_t>(begin));
  const uintptr_t end = reinterpret_cast<uintptr_t>(begin) + bytes;
  if (end <= from) return;
  if (const uintptr_t to = hand_back_pages(reinterpret_cast<const void*>(from), end - from)) dropped = to;
}

// fixed_from_raw(v) of a v that is not MISSING_COORD, without branches (the
// loop over the node tables takes about a third less time so): v * 100 is
// exact in a double either way, and as the value is never NaN, clamping it to the
// range of int32 before the truncation saturates as saturating_i32 does.
inline int32_t fixed_coordinate(int32_t v) noexcept {
  const double d = static_cast<double>(v) * 100.0 * 1e-9 * 1e7;
  return static_cast<int32_t>(std::min(std::max(d, -2147483648.0), 2147483647.0));
}

// What the builder keeps of a way's tags in a compact read: whether it is
// routable, and then its labels (packed field by field, so that equal
// labels give equal bytes).
struct WayCut {
  bool routable = false;
  WayLabels labels;
};

WaySummary pack_way_cut(const WayCut& c) noexcept {
  WaySummary s;
  uint8_t* b = s.bytes.data();
  std::memcpy(b, &c.labels.forward_flags, 4);
  std::memcpy(b + 4, &c.labels.backward_flags, 4);
  std::memcpy(b + 8, &c.labels.forward_speed_cms, 2);
  std::memcpy(b + 10, &c.labels.backward_speed_cms, 2);
  b[12] = c.labels.street_class;
  b[13] = c.routable;
  return s;
}

WayCut unpack_way_cut(const WaySummary& s) noexcept {
  WayCut c;
  const uint8_t* b = s.bytes.data();
  std::memcpy(&c.labels.forward_flags, b, 4);
  std::memcpy(&c.labels.backward_flags, b + 4, 4);
  std::memcpy(&c.labels.forward_speed_cms, b + 8, 2);
  std::memcpy(&c.labels.backward_speed_cms, b + 10, 2);
  c.labels.street_class = b[12];
  c.routable = b[13] != 0;
  return c;
}

class WayCutSummarizer final : public WaySummarizer {
 public:
  WaySummary summarize(TagList tags) const override {
    WayCut c;
    c.routable = is_routable_way(tags);
    if (c.routable) c.labels = way_labels(tags);
    return pack_way_cut(c);
  }
};

const WayCutSummarizer& way_cut_summarizer() noexcept {
  static const WayCutSummarizer s;
  return s;
}

// What the builder knows of a node besides its coordinates.
enum NodeKind : uint8_t {
  kSharedNode = 1,   // used more than once by the ways
  kBarrierNode = 2,  // blocks passage
  kSignalNode = 4,   // a traffic signal
};

// The kind bits that a tagged node's tags give (without kSharedNode): the
// first value of each key that the rule reads, found in one pass over the
// tags.
uint8_t tagged_node_kind(const OwnedTagList& tags) noexcept {
  enum { kEntrance, kAccess, kFoot, kBicycle, kHighway, kKeys };
  std::optional<std::string_view> value[kKeys];
  for (const TagView t : tags) {
    const std::string_view k = t.key;
    const int key = k == "entrance" ? kEntrance
                    : k == "access" ? kAccess
                    : k == "foot"   ? kFoot
                    : k == "bicycle" ? kBicycle
                    : k == "highway" ? kHighway
                                     : kKeys;
    if (key != kKeys && !value[key]) value[key] = t.value;
  }
  bool blocks;
  if (value[kEntrance] == "emergency") {
    blocks = true;
  } else if (value[kAccess] != "no") {
    blocks = false;
  } else if (value[kFoot] && *value[kFoot] != "no") {
    blocks = false;
  } else if (value[kBicycle]) {
    blocks = *value[kBicycle] == "no";
  } else {
    blocks = true;
  }
  return static_cast<uint8_t>((blocks ? kBarrierNode : 0) | (value[kHighway] == "traffic_signals" ? kSignalNode : 0));
}

// The builder's working tables, one entry per node position (index into
// OsmData::node_ids), released as soon as the build has passed them: the
// ways and the node tables when the edges are made, keeping only what the
// park-and-ride and turn restriction steps read.
struct Builder {
  OsmData data;
  unsigned n_threads;
  std::vector<uint8_t> file_bytes;  // the caller's, released beside the first cuts
  StreetLayer layer;
  std::vector<int32_t>& lat;  // fixed_from_raw of the node coordinates (data.node_lat)
  std::vector<int32_t>& lon;
  // Per node its vertex, and its kind (NodeKind bits). The vertices take
  // the use counts' array over (each entry is read once before it is
  // written), so its pages serve again; the kinds are allocated without
  // being cleared and written on the workers, slice by slice, so that the
  // first touch of their pages is spread over the workers too.
  std::vector<uint32_t> node_to_vertex;
  std::unique_ptr<uint8_t[]> node_kind;
  std::vector<uint32_t>& use_counts;

  // Per ref of data.compact, its node position (kNoNode: not in node_ids).
  std::vector<uint32_t> way_nodes;
  // How far the fronts of way_nodes and of the compact ways' arrays, which
  // the runs of the cut pass in order, have been handed back (drop_passed).
  uintptr_t dropped_nodes = 0, dropped_ids = 0, dropped_summaries = 0, dropped_ref_ends = 0;
  // What the steps after the edges read: the park-and-ride ways and the
  // kept ways that relations name, ascending by id; their nodes and the
  // relations' member nodes that node_ids has, ascending, with their
  // positions and then coordinates and vertices.
  std::vector<OsmWay> late_ways;
  std::vector<int64_t> late_node_ids;
  std::vector<uint32_t> late_positions;
  std::vector<int32_t> late_lat, late_lon;
  std::vector<uint32_t> late_vertex;
  // From prepare_nodes' round for find_way_nodes and reserve_pairs: per
  // tagged node its node position (kNoNode: not in node_ids) and kind bits,
  // per block of them its first position (kNoNode: none), its last and
  // whether they ascend in it; per relation way its compact way (kNoNode:
  // not kept); a bit per node position marking the late nodes; the pairs
  // and inner points that blocks of kRoomChunks cut chunks can make.
  static constexpr size_t kTaggedBlock = 4096, kNodeSlice = size_t{1} << 16, kLookupBlock = 4096,
                          kWholeWayBlock = 16, kRoomChunks = 16, kFillBlock = 512;
  size_t tagged_blocks = 0;
  std::vector<uint32_t> tagged_at;
  std::vector<uint8_t> tagged_kind;
  std::vector<uint32_t> tagged_first, tagged_last;
  std::vector<uint8_t> tagged_ascending;
  std::vector<uint32_t> member_way;
  std::vector<uint64_t> marks;
  std::vector<std::pair<size_t, size_t>> pair_room;
  static size_t blocks_of(size_t n, size_t block) noexcept { return (n + block - 1) / block; }
  void mark(size_t p) noexcept {
    std::atomic_ref<uint64_t>(marks[p / 64]).fetch_or(uint64_t{1} << (p % 64), std::memory_order_relaxed);
  }

  Builder(OsmData d, unsigned threads, std::vector<uint8_t> file)
      : data(std::move(d)),
        n_threads(threads),
        file_bytes(std::move(file)),
        lat(data.node_lat),
        lon(data.node_lon),
        use_counts(data.node_use_counts) {
    // One thread has no other worker to free them beside: at once, before
    // the node tables grow.
    if (worker_count(threads, 2) < 2) release_file_bytes();
  }

  bool has_coords(size_t node) const noexcept { return lat[node] != MISSING_COORD; }
  bool barrier(size_t node) const noexcept { return node_kind[node] & kBarrierNode; }
  bool signal(size_t node) const noexcept { return node_kind[node] & kSignalNode; }
  // Ways are cut at the node: used more than once, or it blocks passage.
  bool cuts(size_t node) const noexcept { return node_kind[node] & (kSharedNode | kBarrierNode); }
  // The node tables are read at the ways' refs, which jump about: asking
  // for the entries of a ref a few ahead hides most of the wait.
  static constexpr size_t kPrefetchRefs = 8;
  // The node positions of a way's refs.
  const uint32_t* way_refs(size_t way) const noexcept {
    return way_nodes.data() + (way == 0 ? 0 : data.compact.ref_ends[way - 1]);
  }
  void prefetch_node(uint32_t node) const noexcept {
    if (node == kNoNode) return;
    __builtin_prefetch(lat.data() + node);
    __builtin_prefetch(lon.data() + node);
    __builtin_prefetch(node_kind.get() + node);
  }

  void prepare_nodes();
  void find_way_nodes();
  void make_edges();
  void reserve_pairs();
  void release_node_ids();
  void release_file_bytes() { std::vector<uint8_t>().swap(file_bytes); }
  void release_node_tables();
  // Room for the vertex-edge lists: two per pair, and for those of the
  // park-and-ride pairs too (as the pair arrays have), so that their update
  // after those steps moves the lists in place.
  size_t list_room() const noexcept {
    const size_t pairs = layer.pair_count();
    return 2 * with_park_ride_room(pairs);
  }
  // What the steps after the edges read: the reader's data and the late ways and nodes.
  void release_late() {
    data = OsmData();
    std::vector<OsmWay>().swap(late_ways);
    std::vector<int64_t>().swap(late_node_ids);
    std::vector<int32_t>().swap(late_lat);
    std::vector<int32_t>().swap(late_lon);
    std::vector<uint32_t>().swap(late_vertex);
  }
  void cut_way(size_t way, CutRun& run, std::vector<LonLat>& line) const;
  void claim_ends(CutRun& run, size_t chunk);
  size_t count_new_vertices(CutRun& run, size_t chunk);
  void make_vertices(CutRun& run, size_t chunk);
  void write_pairs(const CutRun& run);
  template <class F>
  void for_each_end(CutRun& run, F&& f) const;
  void drop_passed_ways(size_t ways);
};

void Builder::prepare_nodes() {
  const size_t n = data.node_ids.size();
  // 1. Coordinates: both or neither.
  if (lat.size() != n || lon.size() != n) {
    lat.resize(n, MISSING_COORD);
    lon.resize(n, MISSING_COORD);
    for (size_t i = 0; i < n; ++i)
      if (lat[i] == MISSING_COORD || lon[i] == MISSING_COORD) lat[i] = lon[i] = MISSING_COORD;
  }
  // 2. Use counts, from every way without a building tag, when the reader
  // did not count them (only a read that kept the tags).
  if (use_counts.size() != n) {
    if (data.compact.size() != 0) internal_error("a compact read without node use counts");
    use_counts.assign(n, 0);
    const IdIndex node_index(data.node_ids, n_threads);
    size_t hint = 0;
    for (const OsmWay& w : data.ways) {
      if (!not_building(w.tags)) continue;
      for (int64_t ref : w.refs) {
        const NodePosition p = node_index.find_near(ref, hint);
        if (p.found && use_counts[p.index] != UINT32_MAX) ++use_counts[p.index];
      }
    }
  }
  // 3. Ways in ascending id, the order in which they make edges, in compact
  // form (a compact read comes so; the park-and-ride ways stay whole).
  if (data.compact.size() == 0)
    compact_ways(data, way_cut_summarizer(), &park_ride_allowed_filter(), n_threads);
  if (!std::is_sorted(data.compact.ids.begin(), data.compact.ids.end()))
    internal_error("compact ways out of id order");
  // One round on the workers for all that reads only what the reader gave,
  // in items of six kinds (each writes only its own entries, but for the late
  // nodes' marks, which two kinds set as bits of shared words, atomically):
  // - 4. the barriers and traffic signals of blocks of tagged nodes, worked
  //   out here and stored into node_kind by find_way_nodes;
  // - 5. coordinates as the builder uses them and 6. no vertex yet, with the
  //   nodes used more than once, in slices of the node tables (the use
  //   counts are not needed beyond: their array holds the vertices now);
  // - the compact ways that relations name (find_way_nodes takes their refs);
  // - the late nodes of the whole ways and the relations' member nodes,
  //   marked by node position (find_way_nodes reads the marks off);
  // - the pair room of the ways, per block of cut chunks (reserve_pairs).
  const CompactWays& c = data.compact;
  const std::vector<TaggedNode>& tagged = data.tagged_nodes;
  const std::vector<int64_t>& member_ways = data.member_way_ids;
  const std::vector<int64_t>& members = data.member_node_ids;
  const std::vector<OsmWay>& whole = data.ways;
  node_to_vertex = std::move(use_counts);
  node_kind.reset(new uint8_t[n]);
  tagged_at.resize(tagged.size());
  tagged_kind.resize(tagged.size());
  tagged_blocks = blocks_of(tagged.size(), kTaggedBlock);
  tagged_first.resize(tagged_blocks);
  tagged_last.resize(tagged_blocks);
  tagged_ascending.resize(tagged_blocks);
  member_way.resize(member_ways.size());
  marks.assign((n + 63) / 64, 0);
  const size_t cut_chunks = blocks_of(c.size(), kCutChunkWays);
  pair_room.resize(blocks_of(cut_chunks, kRoomChunks));
  const size_t ends[] = {tagged_blocks,
                         blocks_of(n, kNodeSlice),
                         blocks_of(member_ways.size(), kLookupBlock),
                         blocks_of(whole.size(), kWholeWayBlock),
                         blocks_of(members.size(), kLookupBlock),
                         pair_room.size()};
  size_t items = 0;
  size_t first_of[std::size(ends) + 1] = {};
  for (size_t k = 0; k < std::size(ends); ++k) first_of[k + 1] = items += ends[k];
  auto range = [](size_t blk, size_t block, size_t size) {
    return std::pair<size_t, size_t>(blk * block, std::min(size, (blk + 1) * block));
  };
  for_each_index(worker_count(n_threads, items), items, [&](size_t, size_t item) {
    const size_t kind = static_cast<size_t>(std::upper_bound(first_of, first_of + std::size(first_of), item) - first_of) - 1;
    const size_t blk = item - first_of[kind];
    size_t hint = 0;
    switch (kind) {
      case 0: {
        const auto [i0, i1] = range(blk, kTaggedBlock, tagged.size());
        uint32_t first = kNoNode, last = 0;
        bool ascending = true;
        for (size_t i = i0; i < i1; ++i) {
          const TaggedNode& t = tagged[i];
          const NodePosition p = gallop_find(data.node_ids, t.id, hint);
          tagged_at[i] = p.found ? static_cast<uint32_t>(p.index) : kNoNode;
          if (!p.found) continue;
          const auto at = static_cast<uint32_t>(p.index);
          if (first == kNoNode) first = at;
          ascending = ascending && at >= last;
          last = at;
          tagged_kind[i] = tagged_node_kind(t.tags);
        }
        tagged_first[blk] = first;
        tagged_last[blk] = last;
        tagged_ascending[blk] = ascending;
        return;
      }
      case 1: {
        const auto [i0, i1] = range(blk, kNodeSlice, n);
        int32_t* la = lat.data();
        int32_t* lo = lon.data();
        uint32_t* to_vertex = node_to_vertex.data();
        uint8_t* kinds = node_kind.get();
        for (size_t i = i0; i < i1; ++i) {
          const bool missing = la[i] == MISSING_COORD;
          const int32_t fixed_lat = fixed_coordinate(la[i]), fixed_lon = fixed_coordinate(lo[i]);
          la[i] = missing ? la[i] : fixed_lat;
          lo[i] = missing ? lo[i] : fixed_lon;
          kinds[i] = to_vertex[i] > 1 ? kSharedNode : 0;  // the use count
          to_vertex[i] = kNoVertex;
        }
        return;
      }
      case 2: {
        const auto [i0, i1] = range(blk, kLookupBlock, member_ways.size());
        for (size_t i = i0; i < i1; ++i) {
          auto it = std::lower_bound(c.ids.begin(), c.ids.end(), member_ways[i]);
          member_way[i] = it == c.ids.end() || *it != member_ways[i] ? kNoNode : static_cast<uint32_t>(it - c.ids.begin());
        }
        return;
      }
      case 3:
      case 4: {
        // Those that node_ids lacks stay out.
        auto look_up = [&](int64_t id) {
          const NodePosition p = gallop_find(data.node_ids, id, hint);
          if (p.found) mark(p.index);
        };
        if (kind == 3) {
          const auto [i0, i1] = range(blk, kWholeWayBlock, whole.size());
          for (size_t i = i0; i < i1; ++i)
            for (int64_t id : whole[i].refs) look_up(id);
        } else {
          const auto [i0, i1] = range(blk, kLookupBlock, members.size());
          for (size_t i = i0; i < i1; ++i) look_up(members[i]);
        }
        return;
      }
      default: {
        // A routable way with edges makes at most one pair per node after
        // its first, whose inner points are among its nodes after the first
        // and before the last.
        const auto [w0, w1] = range(blk, kRoomChunks * kCutChunkWays, c.size());
        size_t pairs = 0, points = 0;
        for (size_t w = w0; w < w1; ++w) {
          const WayCut cut = unpack_way_cut(c.summaries[w]);
          if (!cut.routable || !cut.labels.makes_edges()) continue;
          const uint64_t refs = c.ref_ends[w] - (w == 0 ? 0 : c.ref_ends[w - 1]);
          if (refs < 2) continue;
          pairs += refs - 1;
          points += refs - 2;
        }
        pair_room[blk] = {pairs, points};
      }
    }
  });
}

// The ways' node positions into way_nodes; the ways and nodes of the late
// steps (node_ids and the tagged nodes go beside
// the first cuts: release_node_ids); the tagged nodes' kinds into node_kind.
void Builder::find_way_nodes() {
  CompactWays& c = data.compact;
  way_nodes = std::move(c.nodes);
  // Late ways: the whole ones (park-and-ride) and, refs only, the kept ways
  // that relations name (member_way); a way that is both stays whole. Put
  // in order here, the named ways' refs filled on the workers.
  const std::vector<int64_t>& member_ways = data.member_way_ids;
  std::vector<OsmWay> whole = std::move(data.ways);
  std::vector<std::pair<size_t, uint32_t>> fill;  // late way, compact way whose refs it takes
  const size_t kept = member_ways.size() - static_cast<size_t>(std::count(member_way.begin(), member_way.end(), kNoNode));
  late_ways.reserve(kept + whole.size());
  fill.reserve(kept);
  size_t wi = 0;
  for (size_t i = 0; i < member_ways.size(); ++i) {
    if (member_way[i] == kNoNode) continue;
    const int64_t id = member_ways[i];
    while (wi < whole.size() && whole[wi].id < id) late_ways.push_back(std::move(whole[wi++]));
    if (wi < whole.size() && whole[wi].id == id) continue;
    fill.emplace_back(late_ways.size(), member_way[i]);
    late_ways.push_back(OsmWay{id, OwnedTagList(), {}});
  }
  while (wi < whole.size()) late_ways.push_back(std::move(whole[wi++]));
  std::vector<OsmWay>().swap(whole);
  data.ways = {};
  std::vector<uint32_t>().swap(member_way);
  // The tagged nodes' kinds are stored in their order (a later entry for a
  // node overwrites). When their node positions ascend (as in every sorted
  // read), blocks store side by side: a node that the next block's entries
  // start with is left to that block, so each node is written by one block
  // only. Else here, in order.
  const std::vector<TaggedNode>& tagged = data.tagged_nodes;
  bool ascending = std::all_of(tagged_ascending.begin(), tagged_ascending.end(), [](uint8_t a) { return a != 0; });
  std::vector<uint32_t> next_first(tagged_blocks, kNoNode);  // per block, the first node of the blocks after it
  for (size_t blk = tagged_blocks, first = kNoNode; blk-- > 0;) {
    next_first[blk] = first;
    if (tagged_first[blk] == kNoNode) continue;
    if (first != kNoNode && tagged_last[blk] > first) ascending = false;
    first = tagged_first[blk];
  }
  auto store = [&](size_t i) {
    const uint32_t at = tagged_at[i];
    if (at != kNoNode) node_kind[at] = static_cast<uint8_t>((node_kind[at] & kSharedNode) | tagged_kind[i]);
  };
  if (!ascending) {
    for (size_t i = 0; i < tagged.size(); ++i) store(i);
  }
  // The named ways' refs, with their nodes marked as late, in blocks; and
  // the tagged nodes' blocks.
  const size_t fill_blocks = blocks_of(fill.size(), kFillBlock);
  const size_t store_blocks = ascending ? tagged_blocks : 0;
  for_each_index(worker_count(n_threads, fill_blocks + store_blocks), fill_blocks + store_blocks, [&](size_t, size_t blk) {
    if (blk >= fill_blocks) {
      blk -= fill_blocks;
      const uint32_t next = next_first[blk];
      for (size_t i = blk * kTaggedBlock, end = std::min(tagged.size(), i + kTaggedBlock); i < end; ++i)
        if (tagged_at[i] != next) store(i);
      return;
    }
    for (size_t i = blk * kFillBlock, end = std::min(fill.size(), i + kFillBlock); i < end; ++i) {
      const auto [slot, w] = fill[i];
      std::vector<int64_t>& refs = late_ways[slot].refs;
      const uint64_t r0 = w == 0 ? 0 : c.ref_ends[w - 1];
      refs.resize(c.ref_ends[w] - r0);
      for (uint64_t r = r0; r < c.ref_ends[w]; ++r) {
        if (way_nodes[r] == kNoNode) internal_error("a way ref missing from the node ids");
        refs[r - r0] = data.node_ids[way_nodes[r]];
        mark(way_nodes[r]);
      }
    }
  });
  std::vector<uint32_t>().swap(tagged_at);
  std::vector<uint8_t>().swap(tagged_kind);
  // The marks read off in order, in blocks of marks (65,536 nodes) on the
  // workers: counted, then each block's written at the place the counts
  // before it give. Ascending and once each.
  constexpr size_t kMarkBlock = 1024;
  const size_t mark_blocks = (marks.size() + kMarkBlock - 1) / kMarkBlock;
  std::vector<size_t> block_start(mark_blocks + 1, 0);
  const size_t mark_threads = chunk_worker_count(n_threads, marks.size(), kMarkBlock);
  for_each_index(mark_threads, mark_blocks, [&](size_t, size_t blk) {
    size_t count = 0;
    for (size_t w = blk * kMarkBlock, end = std::min(marks.size(), w + kMarkBlock); w < end; ++w)
      count += static_cast<size_t>(std::popcount(marks[w]));
    block_start[blk + 1] = count;
  });
  for (size_t blk = 0; blk < mark_blocks; ++blk) block_start[blk + 1] += block_start[blk];
  late_positions.resize(block_start[mark_blocks]);
  late_node_ids.resize(block_start[mark_blocks]);
  for_each_index(mark_threads, mark_blocks, [&](size_t, size_t blk) {
    size_t at = block_start[blk];
    for (size_t w = blk * kMarkBlock, end = std::min(marks.size(), w + kMarkBlock); w < end; ++w)
      for (uint64_t bits = marks[w]; bits != 0; bits &= bits - 1, ++at) {
        const size_t p = 64 * w + static_cast<size_t>(std::countr_zero(bits));
        late_positions[at] = static_cast<uint32_t>(p);
        late_node_ids[at] = data.node_ids[p];
      }
  });
  std::vector<uint64_t>().swap(marks);
}

// Once the late nodes have their positions: node_ids (a large array,
// unmapped at once) and the tagged nodes (many small blocks, handed back by
// the trim at the end of the build).
void Builder::release_node_ids() {
  std::vector<int64_t>().swap(data.node_ids);
  std::vector<TaggedNode>().swap(data.tagged_nodes);
}

// The fronts of way_nodes and of the compact ways' arrays up to way `ways`,
// whose pairs are written, handed back (they are freed with the node tables).
void Builder::drop_passed_ways(size_t ways) {
  const CompactWays& c = data.compact;
  if (ways == 0) return;
  drop_front(way_nodes.data(), c.ref_ends[ways - 1] * sizeof(uint32_t), dropped_nodes);
  drop_front(c.ids.data(), ways * sizeof(int64_t), dropped_ids);
  drop_front(c.summaries.data(), ways * sizeof(WaySummary), dropped_summaries);
  // ref_ends[ways - 1] is where the next way's refs start.
  drop_front(c.ref_ends.data(), (ways - 1) * sizeof(uint64_t), dropped_ref_ends);
}

// After the edges: the coordinates and vertices of the late nodes, then the
// node tables and the ways are released.
void Builder::release_node_tables() {
  // The late nodes' coordinates and vertices (their positions ascend).
  const size_t m = late_positions.size();
  late_lat.resize(m);
  late_lon.resize(m);
  late_vertex.resize(m);
  auto gather = [&](size_t i0, size_t i1) {
    for (size_t i = i0; i < i1; ++i) {
      const uint32_t p = late_positions[i];
      late_lat[i] = lat[p];
      late_lon[i] = lon[p];
      late_vertex[i] = node_to_vertex[p];
    }
  };
  // The vertices' array serves again as the in-lists' (the same type, and
  // on real inputs more nodes than the lists' room): its pages are present
  // already. What lies beyond that room is handed back.
  const size_t n = lat.size();
  const size_t room = list_room(), kept = n >= room ? room : 0;
  // With several workers, slice by slice on them: the late nodes in the
  // slice gathered, then the node tables' pages handed back (side by side,
  // where one thread's unmapping of the whole tables frees them one after
  // another); the tables are freed after. (One thread gathers them all and
  // frees the tables as they are: what the allocator keeps of them serves
  // the next steps.)
  // About four slices per worker, of at least 2^16 nodes: fewer, larger
  // slices cost less (each hand-back flushes the TLBs of the cores that the
  // workers run on).
  const size_t drop_threads = chunk_worker_count(n_threads, n, size_t{1} << 16);
  const size_t slice = drop_threads < 2 ? std::max<size_t>(n, 1)
                                         : std::max<size_t>(size_t{1} << 16, std::bit_ceil((n + 4 * drop_threads - 1) / (4 * drop_threads)));
  auto drop_slice = [](const void* begin, size_t bytes) {
    uintptr_t dropped = 0;
    drop_front(begin, bytes, dropped);
  };
  auto drop_vertices = [&](size_t i0, size_t i1) {
    const size_t from = std::max(i0, kept);
    if (from < i1) drop_slice(node_to_vertex.data() + from, (i1 - from) * sizeof(uint32_t));
  };
  if (drop_threads >= 2) {
    for_each_index(drop_threads, (n + slice - 1) / slice, [&](size_t, size_t k) {
      const size_t i0 = k * slice, count = std::min(n, i0 + slice) - i0;
      const auto at = [&](size_t i) {
        return static_cast<size_t>(std::lower_bound(late_positions.begin(), late_positions.end(), i) - late_positions.begin());
      };
      gather(at(i0), at(i0 + count));
      drop_slice(lat.data() + i0, count * sizeof(int32_t));
      drop_slice(lon.data() + i0, count * sizeof(int32_t));
      drop_vertices(i0, i0 + count);
      drop_slice(node_kind.get() + i0, count);
    });
  } else {
    gather(0, m);
    if (kept > 0) drop_vertices(kept, n);
  }
  std::vector<uint32_t>().swap(late_positions);
  std::vector<int32_t>().swap(lat);
  std::vector<int32_t>().swap(lon);
  if (kept > 0) {
    node_to_vertex.clear();
    layer.in_edge_ids = std::move(node_to_vertex);
  }
  std::vector<uint32_t>().swap(node_to_vertex);
  node_kind.reset();
  std::vector<uint32_t>().swap(way_nodes);
  data.compact = CompactWays();
}

// Cuts a routable way into segments at nodes that other ways (or the way
// itself again) use, at nodes that block passage and at its last node. A
// node missing from the file ends the way there. Appends the way's entry to
// `run` (no segments for a way that is not routable). Reads only the way
// and the node tables.
void Builder::cut_way(size_t way, CutRun& run, std::vector<LonLat>& line) const {
  const WayCut cut = unpack_way_cut(data.compact.summaries[way]);
  WayLabels labels;
  if (cut.routable) {
    labels = cut.labels;
    const bool edges = labels.makes_edges();
    const uint64_t r0 = way == 0 ? 0 : data.compact.ref_ends[way - 1];
    const std::span<const uint32_t> refs(way_nodes.data() + r0, data.compact.ref_ends[way] - r0);
    if (refs[0] != kNoNode) {  // always: node_ids holds every ref
      const uint32_t* nodes = refs.data();
      // The box of the nodes of the segments whose start has coordinates
      // (every node after the first has them: the way stops before one
      // without); the terms of the distance at the last node passed.
      int32_t min_lat = std::numeric_limits<int32_t>::max(), max_lat = std::numeric_limits<int32_t>::min();
      int32_t min_lon = min_lat, max_lon = max_lat;
      bool boxed = false;
      SphericalPoint at{};
      bool have_at = false;
      // The bearing terms of the last pair's end: the next pair's start.
      BearingPoint end_terms{};
      bool have_end = false;
      uint32_t start = 0;
      for (size_t p = 1; p < refs.size(); ++p) {
        const uint32_t pos = refs[p];
        if (p + kPrefetchRefs < refs.size()) prefetch_node(refs[p + kPrefetchRefs]);
        if (pos == kNoNode || !has_coords(pos)) break;
        if (p < refs.size() - 1 && !cuts(pos)) continue;
        const auto last = static_cast<uint32_t>(p);
        SegmentCut seg{start, last, nodes[start], pos};
        seg.start_has_coords = has_coords(nodes[start]);
        if (seg.start_has_coords) {
          boxed = true;
          for (uint32_t q = start; q <= last; ++q) {
            const int32_t la = lat[nodes[q]], lo = lon[nodes[q]];
            min_lat = std::min(min_lat, la);
            max_lat = std::max(max_lat, la);
            min_lon = std::min(min_lon, lo);
            max_lon = std::max(max_lon, lo);
          }
        }
        if (seg.start_has_coords && edges) {
          // The polyline of the pair: its vertices as stored, its inner
          // nodes as they are (the first and last entries are set below).
          line.clear();
          double metres = 0;
          if (!have_at) {
            const uint32_t n0 = nodes[start];
            at = fast_spherical_point(lat[n0] / kUnitsPerDegree, lon[n0] / kUnitsPerDegree);
          }
          line.push_back({});
          for (uint32_t q = start + 1; q <= last; ++q) {
            const uint32_t nq = nodes[q];
            const double la = lat[nq] / kUnitsPerDegree, lo = lon[nq] / kUnitsPerDegree;
            const SphericalPoint next = fast_spherical_point(la, lo);
            metres += fast_spherical_distance(at, next);
            at = next;
            line.push_back({lo, la});
          }
          have_at = true;
          const double mm = metres * 1000.0;
          if (!(mm > 2147483647.0)) {  // a longer segment makes no pair; its vertices stay
            seg.makes_pair = true;
            seg.length_mm = std::isnan(mm) ? 0 : static_cast<int32_t>(mm);
            auto vertex_point = [&](uint32_t node) {
              return LonLat{vertex_coordinate(lon[node]) / kUnitsPerDegree, vertex_coordinate(lat[node]) / kUnitsPerDegree};
            };
            line.front() = vertex_point(nodes[start]);
            line.back() = vertex_point(nodes[last]);
            BearingPoint last_terms;
            const EdgeBearingBytes b = edge_bearing_bytes(line, have_end ? &end_terms : nullptr, &last_terms);
            seg.bearing_in = b.in;
            seg.bearing_out = b.out;
            end_terms = last_terms;
          }
        }
        have_end = seg.makes_pair;
        if (seg.makes_pair) {
          ++run.pairs;
          run.inner_points += last - start - 1;
        }
        run.segments.push_back(seg);
        start = last;
      }
      if (boxed) {
        include(run.box, min_lat, min_lon);
        include(run.box, max_lat, max_lon);
      }
    }
  }
  run.labels.push_back(labels);
  run.way_segments.push_back(static_cast<uint32_t>(run.segments.size()));
}

// The numbering of the vertices. One thread taking the ways in id order
// makes a vertex at a segment end whose node has none yet, and a new one at
// every end at a node that blocks passage (node_to_vertex then keeps the
// last). The workers make the same ids in three passes over the chunks of a
// run: each chunk claims the nodes of its ends for itself unless an earlier
// chunk does (the least claim wins), counts the vertices it makes, and, at
// the place the counts of the chunks before it give, makes them in its own
// order. Ends at a vertex that another chunk of the run makes are read from
// node_to_vertex when the pairs are written.

// f(node, vertex) for each segment end of the chunk, in the order in which
// one thread would number them; `vertex` is the end's slot in run.vertices.
// The ends' entries in node_to_vertex and node_kind are asked for a few
// segments ahead (they lie all over the tables).
template <class F>
void Builder::for_each_end(CutRun& run, F&& f) const {
  constexpr size_t kAhead = 8;
  const size_t segments = run.segments.size();
  for (size_t s = 0; s < segments; ++s) {
    if (s + kAhead < segments) {
      const SegmentCut& ahead = run.segments[s + kAhead];
      __builtin_prefetch(node_to_vertex.data() + ahead.last_node);
      __builtin_prefetch(node_kind.get() + ahead.last_node);
    }
    const SegmentCut& seg = run.segments[s];
    std::pair<uint32_t, uint32_t>& ends = run.vertices[s];
    if (seg.start_has_coords) f(seg.first_node, ends.first);
    f(seg.last_node, ends.second);
  }
}

void Builder::claim_ends(CutRun& run, size_t chunk) {
  const auto claim = static_cast<uint32_t>(kClaimed + 2 * chunk);
  run.vertices.assign(run.segments.size(), {kNoVertex, kNoVertex});
  for_each_end(run, [&](uint32_t node, uint32_t&) {
    if (barrier(node)) return;
    std::atomic_ref<uint32_t> slot(node_to_vertex[node]);
    uint32_t now = slot.load(std::memory_order_relaxed);
    while (now >= kClaimed && now > claim && !slot.compare_exchange_weak(now, claim, std::memory_order_relaxed)) {
    }
  });
}

size_t Builder::count_new_vertices(CutRun& run, size_t chunk) {
  const auto claim = static_cast<uint32_t>(kClaimed + 2 * chunk);
  size_t n = 0;
  for_each_end(run, [&](uint32_t node, uint32_t&) {
    if (barrier(node)) {
      ++n;
      return;
    }
    std::atomic_ref<uint32_t> slot(node_to_vertex[node]);
    if (slot.load(std::memory_order_relaxed) != claim) return;
    slot.store(claim + 1, std::memory_order_relaxed);
    ++n;
  });
  return n;
}

void Builder::make_vertices(CutRun& run, size_t chunk) {
  const auto counted = static_cast<uint32_t>(kClaimed + 2 * chunk + 1);
  auto id = static_cast<uint32_t>(run.first_vertex);
  StreetLayer& l = layer;
  for_each_end(run, [&](uint32_t node, uint32_t& vertex) {
    std::atomic_ref<uint32_t> slot(node_to_vertex[node]);
    uint32_t now = slot.load(std::memory_order_relaxed);
    if (!barrier(node) && now != counted) {
      vertex = now < kClaimed ? now : kNoVertex;
      return;
    }
    vertex = id++;
    l.vertex_lat[vertex] = vertex_coordinate(lat[node]);
    l.vertex_lon[vertex] = vertex_coordinate(lon[node]);
    l.vertex_flags[vertex] = static_cast<uint8_t>(2 * barrier(node) + signal(node));
    if (!barrier(node)) {
      slot.store(vertex, std::memory_order_relaxed);
      return;
    }
    while ((now == kNoVertex || now < vertex) && !slot.compare_exchange_weak(now, vertex, std::memory_order_relaxed)) {
    }
  });
}

// Writes the pairs of `run` into the layer's arrays, which are sized for
// them, from run.first_pair and run.first_point on.
// The ends' vertices that other chunks made, and the inner nodes'
// coordinates, are asked for ahead (segments, and refs of the run's ways,
// which follow each other in way_nodes).
void Builder::write_pairs(const CutRun& run) {
  StreetLayer& l = layer;
  size_t k = run.first_pair, e = run.first_point;
  constexpr size_t kAheadSegments = 8, kAheadRefs = 16;
  const size_t ways = run.way_segments.size() - 1, segments = run.segments.size();
  const uint32_t* refs_end = way_refs(run.first_way + ways);
  for (size_t w = 0; w < ways; ++w) {
    const int64_t way_id = data.compact.ids[run.first_way + w];
    const uint32_t* nodes = way_refs(run.first_way + w);
    const WayLabels& labels = run.labels[w];
    for (uint32_t s = run.way_segments[w]; s < run.way_segments[w + 1]; ++s) {
      if (s + kAheadSegments < segments) {
        const SegmentCut& ahead = run.segments[s + kAheadSegments];
        const auto [a, b] = run.vertices[s + kAheadSegments];
        if (a == kNoVertex) __builtin_prefetch(node_to_vertex.data() + ahead.first_node);
        if (b == kNoVertex) __builtin_prefetch(node_to_vertex.data() + ahead.last_node);
      }
      const SegmentCut& seg = run.segments[s];
      if (!seg.start_has_coords || !seg.makes_pair) continue;
      const auto [a, b] = run.vertices[s];
      l.from_vertex[k] = a != kNoVertex ? a : node_to_vertex[seg.first_node];
      l.to_vertex[k] = b != kNoVertex ? b : node_to_vertex[seg.last_node];
      l.length_mm[k] = seg.length_mm;
      l.osm_id[k] = way_id;
      l.street_class[k] = labels.street_class;
      const auto first = static_cast<uint32_t>(e);
      for (uint32_t q = seg.first + 1; q < seg.last; ++q) {
        if (q + kAheadRefs < static_cast<size_t>(refs_end - nodes) && nodes[q + kAheadRefs] != kNoNode) {
          __builtin_prefetch(lat.data() + nodes[q + kAheadRefs]);
          __builtin_prefetch(lon.data() + nodes[q + kAheadRefs]);
        }
        l.geometry_points[e++] = {lat[nodes[q]], lon[nodes[q]]};
      }
      l.geometry_range[k] = {first, static_cast<uint32_t>(e)};
      l.bearing_in[k] = seg.bearing_in;
      l.bearing_out[k] = seg.bearing_out;
      l.edge_flags[2 * k] = labels.forward_flags;
      l.edge_flags[2 * k + 1] = labels.backward_flags;
      l.car_speed_cms[2 * k] = labels.forward_speed_cms;
      l.car_speed_cms[2 * k + 1] = labels.backward_speed_cms;
      ++k;
    }
  }
}

// Reserves the layer's pair and geometry arrays once, for at most as many
// pairs and inner points as the ways can make (counted by prepare_nodes).
// The bound needs no look at the nodes (the way's cuts do) and room that is
// never written costs no memory. Grown run by run instead, the arrays would
// keep up to twice the memory beside the build's node tables.
void Builder::reserve_pairs() {
  size_t pairs = 0, points = 0;
  for (const auto& [p, q] : pair_room) {
    pairs += p;
    points += q;
  }
  std::vector<std::pair<size_t, size_t>>().swap(pair_room);
  // Room besides for the connectors and split pairs of park-and-ride, so
  // that their few pairs do not double every array.
  pairs = with_park_ride_room(pairs);
  points = with_park_ride_room(points);
  StreetLayer& l = layer;
  l.from_vertex.reserve(pairs);
  l.to_vertex.reserve(pairs);
  l.length_mm.reserve(pairs);
  l.osm_id.reserve(pairs);
  l.street_class.reserve(pairs);
  l.geometry_range.reserve(pairs);
  l.geometry_points.reserve(points);
  l.bearing_in.reserve(pairs);
  l.bearing_out.reserve(pairs);
  l.edge_flags.reserve(2 * pairs);
  l.car_speed_cms.reserve(2 * pairs);
}

// Ways in id order. Cutting (labels, lengths, bearings: most of the work)
// and numbering the vertices run on worker threads, chunk by chunk, and give
// the vertices one thread taking the ways in order would give, so the layer
// is the same for any thread count; the pairs of the chunks are then written
// on the workers, each at the place its chunk's counts give.
//
// One team of workers goes through the runs, step by step: cut and claim,
// count, make the vertices, write the pairs. Each step's items come from a
// shared counter, and a barrier ends it; the work that needs the whole step
// (the places of the chunks, the checks, the first run's reserves) is done
// by the worker that arrives last. The layer's arrays grow beside the cut:
// to what the run will likely make, going by the run before it (within
// their room, so they never move then), then, once the cut has counted the
// pairs, to what it makes, beside the count. They end at their exact sizes.
void Builder::make_edges() {
  reserve_pairs();
  const size_t n = data.compact.size();
  const size_t chunks = (n + kCutChunkWays - 1) / kCutChunkWays;
  const size_t threads = std::max<size_t>(1, std::min(worker_count(n_threads, chunks), kCutRunChunks));
  std::vector<CutRun> runs(std::min(chunks, kCutRunChunks));
  // Per worker: the polyline scratch, a cache line each (it grows and
  // shrinks with every pair).
  struct alignas(64) Line {
    std::vector<LonLat> points;
  };
  std::vector<Line> lines(threads);
  StreetLayer& l = layer;

  // The arrays the cut fills, by what their sizes count: f(array, count)
  // with `count` picking the size from a Counts. The three vertex arrays
  // come first.
  struct Counts {
    size_t vertices = 0, pairs = 0, points = 0;
  };
  constexpr size_t kArrays = 14, kVertexArrays = 3;
  auto with_array = [&l](size_t k, auto&& f) {
    const auto vertices = [](const Counts& c) { return c.vertices; };
    const auto pairs = [](const Counts& c) { return c.pairs; };
    const auto edges = [](const Counts& c) { return 2 * c.pairs; };
    const auto points = [](const Counts& c) { return c.points; };
    switch (k) {
      case 0: return f(l.vertex_lat, vertices);
      case 1: return f(l.vertex_lon, vertices);
      case 2: return f(l.vertex_flags, vertices);
      case 3: return f(l.geometry_points, points);
      case 4: return f(l.edge_flags, edges);
      case 5: return f(l.car_speed_cms, edges);
      case 6: return f(l.osm_id, pairs);
      case 7: return f(l.geometry_range, pairs);
      case 8: return f(l.from_vertex, pairs);
      case 9: return f(l.to_vertex, pairs);
      case 10: return f(l.length_mm, pairs);
      case 11: return f(l.street_class, pairs);
      case 12: return f(l.bearing_in, pairs);
      default: return f(l.bearing_out, pairs);
    }
  };
  // Array k grown (zero-filled) to at least its size for `to`; within its
  // room only, when asked.
  auto grow = [&](size_t k, const Counts& to, bool within_room) {
    with_array(k, [&](auto& v, auto count) {
      size_t size = count(to);
      if (within_room) size = std::min(size, v.capacity());
      if (v.size() < size) v.resize(size);
    });
  };

  Counts done{l.vertex_count(), l.pair_count(), l.geometry_points.size()};  // after the runs so far
  Counts end = done;    // after the current run, once its step counted it
  Counts guess = done;  // what the current run will likely end at
  size_t c0 = 0, c1 = std::min(chunks, kCutRunChunks);  // the current run's chunks
  // Set only where the workers wait for each other, so that they all leave
  // together: the runs are done, or a worker faulted.
  bool stop = chunks == 0;
  size_t step = 0;  // of the current run: 0 cut, 1 count, 2 vertices, 3 pairs
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  std::exception_ptr fault;
  std::mutex fault_mutex;
  auto keep_fault = [&]() noexcept {
    std::lock_guard<std::mutex> lock(fault_mutex);
    if (!fault) fault = std::current_exception();
    failed.store(true, std::memory_order_relaxed);
  };

  // The work of the last worker to end a step.
  auto after_cut = [&] {
    for (size_t c = c0; c < c1; ++c) {
      CutRun& run = runs[c - c0];
      if (run.box) {
        include(layer.bbox, run.box->min_lat, run.box->min_lon);
        include(layer.bbox, run.box->max_lat, run.box->max_lon);
      }
      run.first_pair = end.pairs;
      run.first_point = end.points;
      end.pairs += run.pairs;
      end.points += run.inner_points;
    }
    if (end.pairs > (size_t{1} << 31)) internal_error("more edge pairs than 32-bit edge ids");
    if (end.points > UINT32_MAX) internal_error("more geometry points than 32-bit indexes");
  };
  // After the first run, room for what all runs will likely make (the first
  // run's share of ways, with a quarter more), so that the arrays need not
  // move as they grow: room that is never written costs no memory.
  const bool reserve_after_first = c1 < chunks;
  const double first_scale = 1.25 * static_cast<double>(n) / static_cast<double>(c1 * kCutChunkWays);
  auto first_guess = [&](size_t count) { return static_cast<size_t>(static_cast<double>(count) * first_scale) + 1024; };
  auto after_count = [&] {
    for (size_t c = c0; c < c1; ++c) {
      CutRun& run = runs[c - c0];
      run.first_vertex = end.vertices;
      end.vertices += run.new_vertices;
    }
    if (end.vertices > kClaimed) internal_error("more vertices than 32-bit ids");
    if (c0 == 0 && reserve_after_first) {
      const Counts room{first_guess(end.vertices), first_guess(end.pairs), first_guess(end.points)};
      for (size_t k = 0; k < kArrays; ++k) with_array(k, [&](auto& v, auto count) { v.reserve(count(room)); });
    }
    for (size_t k = 0; k < kVertexArrays; ++k) grow(k, end, false);
  };
  auto after_pairs = [&] {
    // The next run likely makes as much per way as this one did.
    // (After the last run the next one is empty: no ways, no growth.)
    const size_t ways = std::min(n, c1 * kCutChunkWays) - c0 * kCutChunkWays;
    const size_t next_c1 = std::min(chunks, c1 + kCutRunChunks);
    const size_t next_ways = std::min(n, next_c1 * kCutChunkWays) - std::min(n, c1 * kCutChunkWays);
    const double scale = static_cast<double>(next_ways) / static_cast<double>(ways);
    auto ahead = [&](size_t now, size_t before) {
      return now + static_cast<size_t>(static_cast<double>(now - before) * scale);
    };
    guess = {ahead(end.vertices, done.vertices), ahead(end.pairs, done.pairs), ahead(end.points, done.points)};
    done = end;
    c0 = c1;
    c1 = next_c1;
  };
  auto on_step_end = [&]() noexcept {
    if (!failed.load(std::memory_order_relaxed)) {
      try {
        if (step == 0) after_cut();
        if (step == 1) after_count();
        if (step == 3) after_pairs();
      } catch (...) {
        keep_fault();
      }
    }
    step = (step + 1) % 4;
    next.store(0, std::memory_order_relaxed);
    stop = failed.load(std::memory_order_relaxed) || c0 >= chunks;
  };
  std::barrier sync(static_cast<std::ptrdiff_t>(threads), on_step_end);

  auto work = [&](size_t worker) noexcept {
    // body(i) for the items of a step, as the counter hands them out.
    auto take = [&](size_t count, auto&& body) {
      for (size_t i; !failed.load(std::memory_order_relaxed) && (i = next.fetch_add(1, std::memory_order_relaxed)) < count;) {
        try {
          body(i);
        } catch (...) {
          keep_fault();
        }
      }
      sync.arrive_and_wait();
    };
    while (!stop) {
      // The arrays first, to the run's likely end, and the pages of the ways
      // that the runs before passed handed back, beside the chunks' cuts; in
      // the first run, the node ids and the tables read only before the cut
      // are handed back instead, the file's bytes on another worker and the
      // free memory that the read left on a third (that takes a while, and
      // nothing reads them any more).
      const size_t ahead = c0 == 0 ? 3 : kArrays + 1;
      take(ahead + (c1 - c0), [&](size_t i) {
        if (c0 == 0 && i < 3) return i == 0 ? release_node_ids() : i == 1 ? release_file_bytes() : return_free_memory();
        if (i < kArrays && i < ahead) return grow(i, guess, true);
        if (i < ahead) return drop_passed_ways(c0 * kCutChunkWays);
        const size_t c = c0 + i - ahead;
        CutRun& run = runs[c - c0];
        run.reset();
        run.first_way = c * kCutChunkWays;
        const size_t w1 = std::min(n, (c + 1) * kCutChunkWays);
        for (size_t w = c * kCutChunkWays; w < w1; ++w) cut_way(w, run, lines[worker].points);
        claim_ends(run, c - c0);
      });
      if (stop) break;
      // The pair arrays to the run's end, beside the count.
      const size_t pair_arrays = kArrays - kVertexArrays;
      take(pair_arrays + (c1 - c0), [&](size_t i) {
        if (i < pair_arrays) return grow(kVertexArrays + i, end, false);
        runs[i - pair_arrays].new_vertices = count_new_vertices(runs[i - pair_arrays], i - pair_arrays);
      });
      if (stop) break;
      take(c1 - c0, [&](size_t i) { make_vertices(runs[i], i); });
      if (stop) break;
      take(c1 - c0, [&](size_t i) { write_pairs(runs[i]); });
    }
  };
  if (threads == 1)
    work(0);
  else
    run_scoped_workers(threads, work);
  if (fault) std::rethrow_exception(fault);
  if (chunks == 0) {  // else done by the first run's step
    release_node_ids();
    release_file_bytes();
    return_free_memory();
  }
  // The arrays grown ahead beyond what the last run made come back to it.
  for (size_t k = 0; k < kArrays; ++k)
    with_array(k, [&](auto& v, auto count) { v.resize(count(done)); });
}

int32_t level_of(uint32_t flags) noexcept { return static_cast<int32_t>(edge_lts(flags)); }

// The pairs' ends when the vertex-edge lists were last built, so that the
// lists can be brought up to date after the park-and-ride steps.
// (Copied on the workers into arrays that are not cleared first.)
struct PairEnds {
  size_t vertices = 0, pairs = 0;
  std::unique_ptr<uint32_t[]> from, to;
};

PairEnds pair_ends(const StreetLayer& l, unsigned n_threads) {
  PairEnds ends;
  ends.vertices = l.vertex_count();
  const size_t P = ends.pairs = l.pair_count();
  ends.from.reset(new uint32_t[P]);
  ends.to.reset(new uint32_t[P]);
  constexpr size_t kBlock = 1 << 16;
  for_each_index(chunk_worker_count(n_threads, P, kBuildItemsPerWorker), (P + kBlock - 1) / kBlock,
                 [&](size_t, size_t b) {
    const size_t k0 = b * kBlock, k1 = std::min(P, k0 + kBlock);
    std::copy(l.from_vertex.begin() + k0, l.from_vertex.begin() + k1, ends.from.get() + k0);
    std::copy(l.to_vertex.begin() + k0, l.to_vertex.begin() + k1, ends.to.get() + k0);
  });
  return ends;
}

// The vertex-edge lists build_vertex_edge_index gives, from those it gave
// when the pairs had the ends `before`: the steps since added vertices and
// pairs and moved the ends of a few pairs (a split pair gets a new to
// vertex), so only the lists of the vertices that those pairs touch, before
// or now, can differ. Those are made afresh (their old entries that still
// belong, and the edges of the changed and added pairs, ascending); every
// other list is the old one at its new place.
void update_vertex_edge_index(StreetLayer& l, const PairEnds& before, unsigned n_threads) {
  const size_t V = l.vertex_count(), V0 = before.vertices;
  const size_t P = l.pair_count(), P0 = before.pairs;
  const size_t E = l.edge_count();
  if (E != 2 * P) internal_error("directed edges are not two per pair");
  if (E > UINT32_MAX) internal_error("more directed edges than 32-bit ids");
  if (P < P0 || V < V0) internal_error("pairs or vertices removed since the vertex-edge lists were built");
  // The changed pairs, found in blocks on the workers, then the added ones.
  constexpr size_t kBlock = 1 << 16;
  const size_t blocks = (P0 + kBlock - 1) / kBlock;
  std::vector<std::vector<uint32_t>> changed(blocks);
  for_each_index(chunk_worker_count(n_threads, P0, kBuildItemsPerWorker), blocks, [&](size_t, size_t b) {
    for (size_t k = b * kBlock, k1 = std::min(P0, k + kBlock); k < k1; ++k)
      if (l.from_vertex[k] != before.from[k] || l.to_vertex[k] != before.to[k]) changed[b].push_back(static_cast<uint32_t>(k));
  });
  std::vector<uint32_t> pairs;
  for (const auto& c : changed) pairs.insert(pairs.end(), c.begin(), c.end());
  for (size_t k = P0; k < P; ++k) pairs.push_back(static_cast<uint32_t>(k));
  // Every other pair is as the last build checked it.
  for (uint32_t k : pairs)
    if (l.from_vertex[k] >= V || l.to_vertex[k] >= V)
      internal_error("pair " + std::to_string(k) + " names a vertex out of range");
  std::vector<uint32_t> touched;
  std::vector<std::pair<uint32_t, uint32_t>> out_add, in_add;  // (vertex, edge)
  for (uint32_t k : pairs) {
    const uint32_t f = l.from_vertex[k], t = l.to_vertex[k];
    out_add.emplace_back(f, 2 * k);
    out_add.emplace_back(t, 2 * k + 1);
    in_add.emplace_back(t, 2 * k);
    in_add.emplace_back(f, 2 * k + 1);
    touched.push_back(f);
    touched.push_back(t);
    if (k < P0) {
      touched.push_back(before.from[k]);
      touched.push_back(before.to[k]);
    }
  }
  for (size_t v = V0; v < V; ++v) touched.push_back(static_cast<uint32_t>(v));
  std::sort(touched.begin(), touched.end());
  touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
  std::sort(out_add.begin(), out_add.end());
  std::sort(in_add.begin(), in_add.end());

  // Per list kind: what the touched vertices before each gained, and where
  // the old lists ended.
  struct Moved {
    std::vector<int64_t> gained;  // [j]: by the touched vertices before the j-th
    uint32_t old_end = 0;
  };
  Moved moved[2];
  auto update = [&](std::vector<uint32_t>& off, std::vector<uint32_t>& ids,
                    const std::vector<std::pair<uint32_t, uint32_t>>& add, bool by_tail, Moved& part) {
    // The new lists of the touched vertices, one after the other.
    std::vector<uint32_t> lists;
    std::vector<size_t> ends;
    std::vector<int64_t> gain;  // per touched vertex, its new list's length less its old one's
    ends.reserve(touched.size());
    gain.reserve(touched.size());
    size_t a = 0;
    for (uint32_t v : touched) {
      const size_t begin = lists.size();
      if (v < V0)
        for (uint32_t i = off[v]; i < off[v + 1]; ++i) {
          const uint32_t e = ids[i];
          if ((by_tail ? edge_tail(l, e) : edge_head(l, e)) == v) lists.push_back(e);
        }
      for (; a < add.size() && add[a].first == v; ++a) lists.push_back(add[a].second);
      std::sort(lists.begin() + begin, lists.end());
      lists.erase(std::unique(lists.begin() + begin, lists.end()), lists.end());
      ends.push_back(lists.size());
      gain.push_back(static_cast<int64_t>(lists.size() - begin) - (v < V0 ? int64_t{off[v + 1]} - int64_t{off[v]} : 0));
    }
    if (a != add.size()) internal_error("an added edge of an untouched vertex");
    auto list = [&](size_t j) { return std::span(lists).subspan(j == 0 ? 0 : ends[j - 1], ends[j] - (j == 0 ? 0 : ends[j - 1])); };
    const uint32_t old_end = off[V0];
    auto old_at = [&](size_t v) { return v < V0 ? off[v] : old_end; };  // where v's old list starts
    if (std::all_of(gain.begin(), gain.end(), [](int64_t g) { return g >= 0; }) && ids.capacity() >= E) {
      // In place (no list shrinks; the room was reserved): from the right,
      // each run of untouched lists moves right by what the touched
      // vertices before its end gained, and the new list of the touched
      // vertex before it goes just in front of it.
      std::vector<int64_t> shift(touched.size());  // gained up to and including touched vertex j
      for (size_t j = 0; j < touched.size(); ++j) shift[j] = (j == 0 ? 0 : shift[j - 1]) + gain[j];
      if (int64_t{old_end} + (shift.empty() ? 0 : shift.back()) != static_cast<int64_t>(E))
        internal_error("vertex-edge lists do not add up to the edges");
      ids.resize(E);
      for (size_t j = touched.size(); j-- > 0;) {
        const size_t v = touched[j];
        const size_t run0 = old_at(v + 1), run1 = j + 1 < touched.size() ? old_at(touched[j + 1]) : old_end;
        std::memmove(ids.data() + run0 + shift[j], ids.data() + run0, (run1 - run0) * sizeof(uint32_t));
        const auto mine = list(j);
        std::copy(mine.begin(), mine.end(), ids.begin() + old_at(v) + (j == 0 ? 0 : shift[j - 1]));
      }
    } else {
      // The ids: runs of untouched old lists, copied whole, between the new ones.
      std::vector<uint32_t> next;
      next.reserve(E);
      size_t v0 = 0;
      for (size_t j = 0; j < touched.size(); ++j) {
        const size_t v = touched[j];
        if (v0 < V0) next.insert(next.end(), ids.begin() + off[v0], ids.begin() + off[std::min(v, V0)]);
        const auto mine = list(j);
        next.insert(next.end(), mine.begin(), mine.end());
        v0 = v + 1;
      }
      if (v0 < V0) next.insert(next.end(), ids.begin() + off[v0], ids.begin() + off[V0]);
      if (next.size() != E) internal_error("vertex-edge lists do not add up to the edges");
      ids.swap(next);
    }
    // The offsets then move by what the touched vertices before them gained
    // (below, on the workers).
    off.resize(V + 1);
    part.gained.resize(touched.size() + 1);
    part.gained[0] = 0;
    for (size_t j = 0; j < touched.size(); ++j) part.gained[j + 1] = part.gained[j] + gain[j];
    part.old_end = old_end;
  };
  const std::function<void()> parts[] = {[&] { update(l.out_edge_offsets, l.out_edge_ids, out_add, true, moved[0]); },
                                         [&] { update(l.in_edge_offsets, l.in_edge_ids, in_add, false, moved[1]); }};
  for_each_index(std::min<size_t>(2, worker_count(n_threads, 2)), 2, [&](size_t, size_t i) { parts[i](); });
  // Vertex v's offsets move by what the touched vertices below v gained; in
  // blocks of vertices on the workers, each from where its first vertex lies
  // among the touched ones.
  constexpr size_t kOffsetBlock = 8192;
  const size_t offset_blocks = (V + 1 + kOffsetBlock - 1) / kOffsetBlock;
  std::vector<uint32_t>* const offsets[2] = {&l.out_edge_offsets, &l.in_edge_offsets};
  for_each_index(chunk_worker_count(n_threads, 2 * (V + 1), kBuildItemsPerWorker), 2 * offset_blocks,
                 [&](size_t, size_t task) {
    const Moved& part = moved[task / offset_blocks];
    uint32_t* off = offsets[task / offset_blocks]->data();
    const size_t v0 = task % offset_blocks * kOffsetBlock, v1 = std::min(V + 1, v0 + kOffsetBlock);
    size_t j = static_cast<size_t>(std::lower_bound(touched.begin(), touched.end(), v0) - touched.begin());
    for (size_t v = v0; v < v1; ++v) {
      while (j < touched.size() && touched[j] < v) ++j;
      const int64_t base = v <= V0 ? int64_t{off[v]} : int64_t{part.old_end};
      off[v] = static_cast<uint32_t>(base + part.gained[j]);
    }
  });
}

}  // namespace

// ---- conversions -------------------------------------------------------------------

int32_t fixed_from_raw(int32_t v) noexcept { return v == MISSING_COORD ? v : fixed_coordinate(v); }

int32_t vertex_coordinate(int32_t v) noexcept {
  return saturating_i32(static_cast<double>(v) / kUnitsPerDegree * kUnitsPerDegree);
}

// ---- steps after the edges -------------------------------------------------------------

// Each edge of a pair leaves one of its ends and arrives at the other, so
// the edges of a vertex are the two edges of each of its pairs: per pair the
// higher level of its edges raises both its ends (an atomic raise, on the
// workers), then per pair (both of its edges, so no two workers write one
// word) the raise from both ends. A raise takes the highest level, so the
// order of the pairs and of the two ends does not matter.
void apply_intersection_lts(StreetLayer& l, unsigned n_threads) {
  using namespace edge_flags;
  constexpr size_t kBlock = 8192;
  const size_t V = l.vertex_count();
  const size_t P = l.pair_count();
  const size_t threads = chunk_worker_count(n_threads, P, kBuildItemsPerWorker);
  // Per vertex the highest level raised at it (0: none), zeroed by the
  // allocation. Its pages are made present on the workers, slice by slice,
  // before the raises: fresh pages that all workers fault at random places
  // at once cost several times more (when the allocation is fresh memory).
  // Traffic signals raise nothing; any other vertex raises at least 1.
  const std::unique_ptr<uint8_t[], decltype(&std::free)> m(static_cast<uint8_t*>(std::calloc(V + 1, 1)), &std::free);
  if (!m) throw std::bad_alloc();
  constexpr size_t kPageSlice = size_t{1} << 16;  // bytes
  for_each_index(threads, (V + kPageSlice) / kPageSlice, [&](size_t, size_t i) {
    populate_pages(m.get() + i * kPageSlice, std::min(V + 1 - i * kPageSlice, kPageSlice));
  });
  auto signals = [&](uint32_t v) { return (l.vertex_flags[v] & vertex_flags::kTrafficSignals) != 0; };
  auto raise_vertex = [&](uint32_t v, uint8_t level) {
    if (signals(v)) return;
    std::atomic_ref<uint8_t> a(m[v]);
    uint8_t now = a.load(std::memory_order_relaxed);
    while (now < level && !a.compare_exchange_weak(now, level, std::memory_order_relaxed)) {
    }
  };
  auto level_at = [&](uint32_t v) -> int32_t { return signals(v) ? 0 : std::max<int32_t>(1, m[v]); };
  for_each_index(threads, P, [&](size_t, size_t k) {
    const int32_t level = std::max(level_of(l.edge_flags[2 * k]), level_of(l.edge_flags[2 * k + 1]));
    if (level <= 1) return;
    raise_vertex(l.from_vertex[k], static_cast<uint8_t>(level));
    raise_vertex(l.to_vertex[k], static_cast<uint8_t>(level));
  }, kBlock);
  auto raise = [&](uint32_t e, int32_t level) {
    uint32_t& f = l.edge_flags[e];
    if (level == 0 || (f & kLtsFromTag)) return;
    const int32_t own = (f & kLts4) ? 4 : (f & kLts3) ? 3 : (f & kLts2) ? 2 : 0;
    const int32_t t = std::max(own, level);
    f &= ~(kLtsMask | kLtsFromTag);
    f |= t == 1 ? kLts1 : t == 2 ? kLts2 : t == 3 ? kLts3 : kLts4;
  };
  for_each_index(threads, P, [&](size_t, size_t k) {
    // Raising by one end and then the other is raising by the higher.
    const int32_t level = std::max(level_at(l.from_vertex[k]), level_at(l.to_vertex[k]));
    raise(static_cast<uint32_t>(2 * k), level);
    raise(static_cast<uint32_t>(2 * k + 1), level);
  }, kBlock);
}

// The spatial index's entries are first placed by the top this many bits
// of their keys.
constexpr unsigned kTopKeyBits = 11;

// Sorts entries key << 32 | pair that share their key bits above `low_bits`
// and come in ascending pair order: a stable radix sort on the low key bits,
// least digit first, through `spare` (kept for the next call).
void sort_by_low_key_bits(std::span<uint64_t> v, unsigned low_bits, std::vector<uint64_t>& spare) {
  const size_t n = v.size();
  if (n < 64) {
    std::sort(v.begin(), v.end());
    return;
  }
  constexpr unsigned kDigitBits = 9;
  const unsigned passes = (low_bits + kDigitBits - 1) / kDigitBits;
  const unsigned digit = (low_bits + passes - 1) / passes;
  const uint64_t mask = (uint64_t{1} << digit) - 1;
  if (spare.size() < n) spare.resize(n);
  uint64_t* from = v.data();
  uint64_t* to = spare.data();
  uint32_t at[1u << kDigitBits];
  for (unsigned p = 0; p < passes; ++p) {
    const unsigned shift = 32 + p * digit;
    std::fill(at, at + mask + 1, 0u);
    for (size_t i = 0; i < n; ++i) ++at[(from[i] >> shift) & mask];
    uint32_t sum = 0;
    for (uint64_t d = 0; d <= mask; ++d) sum += std::exchange(at[d], sum);
    for (size_t i = 0; i < n; ++i) to[at[(from[i] >> shift) & mask]++] = from[i];
    std::swap(from, to);
  }
  if (from != v.data()) std::copy(from, from + n, v.data());
}

// Pairs are taken in blocks on the workers: the box of them all (or the
// cut's box, when it is that box); then per pair its cells (kept, packed,
// for the entries), the entry counts per block and range of keys; the
// entries key << 32 | pair, each block's at the places its counts give, so
// that the entries of a range of keys follow each other in pair order; each
// range sorted on its own, on the workers; the cells read off the sorted
// entries in blocks again. Entries (key, pair) are
// distinct, so their sorted order, and with it the index, is the same for
// any thread count.
void build_frozen_edge_index(StreetLayer& l, unsigned n_threads) {
  EdgeIndex& ix = l.spatial_index;
  ix = EdgeIndex();
  const size_t P = l.pair_count();
  if (P == 0) return;
  // Blocks of pairs: at least 8,192 and at most 512 blocks (each keeps
  // counts per range of keys).
  const size_t kBlock = std::max<size_t>(8192, (P + 511) / 512);
  const size_t blocks = (P + kBlock - 1) / kBlock;
  const size_t threads = chunk_worker_count(n_threads, P, kBuildItemsPerWorker);
  auto block_range = [&](size_t b) { return std::pair<uint32_t, uint32_t>(b * kBlock, std::min(P, (b + 1) * kBlock)); };

  // 1. The box of all pairs.
  const size_t points = l.geometry_points.size();
  auto box_of = [&](uint32_t k) __attribute__((always_inline)) {  // the box of the pair's polyline
    const GeometryRange r = l.geometry_range[k];
    if (r.first > r.end || r.end > points)
      internal_error("geometry range of pair " + std::to_string(k) + " outside the points");
    const uint32_t f = l.from_vertex[k], t = l.to_vertex[k];
    LatLonBox b{std::min(l.vertex_lat[f], l.vertex_lat[t]), std::max(l.vertex_lat[f], l.vertex_lat[t]),
                std::min(l.vertex_lon[f], l.vertex_lon[t]), std::max(l.vertex_lon[f], l.vertex_lon[t])};
    for (uint32_t i = r.first; i < r.end; ++i) {
      const LatLon g = l.geometry_points[i];
      b.min_lat = std::min(b.min_lat, g.lat);
      b.max_lat = std::max(b.max_lat, g.lat);
      b.min_lon = std::min(b.min_lon, g.lon);
      b.max_lon = std::max(b.max_lon, g.lon);
    }
    return b;
  };
  constexpr LatLonBox kNoBox{std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min(),
                             std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min()};
  auto join = [](LatLonBox& a, const LatLonBox& b) {
    a.min_lat = std::min(a.min_lat, b.min_lat);
    a.max_lat = std::max(a.max_lat, b.max_lat);
    a.min_lon = std::min(a.min_lon, b.min_lon);
    a.max_lon = std::max(a.max_lon, b.max_lon);
  };
  auto same_box = [](const LatLonBox& a, const LatLonBox& b) {
    return a.min_lat == b.min_lat && a.max_lat == b.max_lat && a.min_lon == b.min_lon && a.max_lon == b.max_lon;
  };
  std::vector<LatLonBox> block_box(blocks);
  auto box_of_all = [&] {
    for_each_index(threads, blocks, [&](size_t, size_t blk) {
      const auto [k0, k1] = block_range(blk);
      LatLonBox all = kNoBox;
      for (uint32_t k = k0; k < k1; ++k) join(all, box_of(k));
      block_box[blk] = all;
    });
    LatLonBox all = kNoBox;
    for (const LatLonBox& b : block_box) join(all, b);
    return all;
  };
  // The box of the way nodes that the cut visited is nearly always the box
  // of the pairs: it is taken as a guess, which the counting in 2. checks
  // (it reads every pair's box anyway); where it is not, the pairs' own box
  // is taken and 2. made again.
  std::optional<LatLonBox> guess = l.bbox;
  LatLonBox all = guess ? *guess : box_of_all();
  constexpr int64_t C = EdgeIndex::kCellUnits;
  struct Cells {
    int64_t r0, r1, c0, c1;
    uint64_t count() const noexcept { return static_cast<uint64_t>(r1 - r0 + 1) * static_cast<uint64_t>(c1 - c0 + 1); }
  };
  auto cells_of = [&](const LatLonBox& b) {
    return Cells{(int64_t{b.min_lat} - ix.origin_lat) / C, (int64_t{b.max_lat} - ix.origin_lat) / C,
                 (int64_t{b.min_lon} - ix.origin_lon) / C, (int64_t{b.max_lon} - ix.origin_lon) / C};
  };

  // 2. Per pair its cells: the key of its first cell, and how many more
  // rows and columns it takes (at most 1,023 each, as it takes at most
  // kMaxGridCellsPerPair cells), or kWideCells. Entry counts per block and
  // per range of keys (the keys' top kTopKeyBits bits); the wide pairs.
  static_assert(kMaxGridCellsPerPair <= 1024);
  constexpr uint64_t kWideCells = ~uint64_t{0};
  uint64_t M = 0;
  unsigned low_bits = 0;
  size_t ranges = 0;
  std::unique_ptr<uint64_t[]> pair_cells;  // every pair's written below
  std::vector<uint64_t> block_entries(blocks + 1, 0);
  std::vector<uint32_t> block_ranges;  // per block and range; then where they go
  std::vector<std::vector<EdgeIndex::WidePair>> block_wide(blocks);
  auto for_each_key = [&M](uint64_t cells, auto&& f) {
    const uint64_t key0 = cells & UINT32_MAX, rows = (cells >> 32 & 1023) + 1, cols = (cells >> 42 & 1023) + 1;
    for (uint64_t r = 0; r < rows; ++r)
      for (uint64_t key = key0 + r * M, end = key + cols; key < end; ++key) f(key);
  };
  for (;;) {
    ix.origin_lat = all.min_lat;
    ix.origin_lon = all.min_lon;
    ix.lat_cells = (int64_t{all.max_lat} - all.min_lat) / C + 1;
    ix.lon_cells = (int64_t{all.max_lon} - all.min_lon) / C + 1;
    M = static_cast<uint64_t>(ix.lon_cells);
    if (static_cast<uint64_t>(ix.lat_cells) * M > UINT32_MAX) {
      if (!guess) break;  // keys beyond 32 bits: see below
      all = box_of_all();
      guess.reset();
      continue;
    }
    const auto key_bits = static_cast<unsigned>(std::bit_width(static_cast<uint64_t>(ix.lat_cells) * M - 1));
    low_bits = key_bits - std::min(key_bits, kTopKeyBits);
    ranges = size_t{1} << (key_bits - low_bits);
    block_ranges.assign(blocks * ranges, 0);
    if (!pair_cells) pair_cells.reset(new uint64_t[P]);
    for_each_index(threads, blocks, [&](size_t, size_t blk) {
      const auto [k0, k1] = block_range(blk);
      uint32_t* n_range = block_ranges.data() + blk * ranges;
      uint64_t n = 0;
      LatLonBox seen = kNoBox;
      block_wide[blk].clear();
      for (uint32_t k = k0; k < k1; ++k) {
        const LatLonBox b = box_of(k);
        if (guess) {
          join(seen, b);
          if (b.min_lat < all.min_lat || b.max_lat > all.max_lat || b.min_lon < all.min_lon || b.max_lon > all.max_lon)
            continue;  // outside the guess, which is then made again
        }
        const Cells c = cells_of(b);
        if (c.count() > kMaxGridCellsPerPair) {
          block_wide[blk].push_back({k, c.r0, c.r1, c.c0, c.c1});
          pair_cells[k] = kWideCells;
          continue;
        }
        const uint64_t cells = (static_cast<uint64_t>(c.r0) * M + static_cast<uint64_t>(c.c0)) |
                               static_cast<uint64_t>(c.r1 - c.r0) << 32 | static_cast<uint64_t>(c.c1 - c.c0) << 42;
        pair_cells[k] = cells;
        n += c.count();
        if (c.r0 == c.r1 && c.c0 == c.c1)  // most pairs lie in one cell
          ++n_range[(cells & UINT32_MAX) >> low_bits];
        else
          for_each_key(cells, [&](uint64_t key) { ++n_range[key >> low_bits]; });
      }
      block_entries[blk + 1] = n;
      block_box[blk] = seen;
    });
    if (guess) {
      LatLonBox seen = kNoBox;
      for (const LatLonBox& b : block_box) join(seen, b);
      guess.reset();
      if (!same_box(seen, all)) {
        all = seen;
        continue;
      }
    }
    break;
  }
  std::vector<LatLonBox>().swap(block_box);

  // Keys fit 32 bits unless the coordinates span more than the globe; then
  // a sort of (key, pair) serves, on this thread.
  if (static_cast<uint64_t>(ix.lat_cells) * M > UINT32_MAX) {
    std::vector<std::pair<uint64_t, uint32_t>> keyed;
    for (uint32_t k = 0; k < P; ++k) {
      const Cells c = cells_of(box_of(k));
      if (c.count() > kMaxGridCellsPerPair) {
        ix.wide_pairs.push_back({k, c.r0, c.r1, c.c0, c.c1});
        continue;
      }
      for (int64_t r = c.r0; r <= c.r1; ++r)
        for (int64_t q = c.c0; q <= c.c1; ++q) keyed.emplace_back(static_cast<uint64_t>(r) * M + static_cast<uint64_t>(q), k);
    }
    if (keyed.size() > UINT32_MAX) internal_error("edge index entries exceed 32-bit offsets");
    std::sort(keyed.begin(), keyed.end());
    const size_t count = keyed.size();
    ix.cell_pairs.reserve(count);
    for (size_t i = 0; i < count; ++i) {
      if (i == 0 || keyed[i].first != keyed[i - 1].first) {
        ix.cell_keys.push_back(keyed[i].first);
        ix.cell_offsets.push_back(static_cast<uint32_t>(i));
      }
      ix.cell_pairs.push_back(keyed[i].second);
    }
    ix.cell_offsets.push_back(static_cast<uint32_t>(count));
    return;
  }
  for (size_t blk = 0; blk < blocks; ++blk) {
    block_entries[blk + 1] += block_entries[blk];
    ix.wide_pairs.insert(ix.wide_pairs.end(), block_wide[blk].begin(), block_wide[blk].end());
  }
  std::vector<std::vector<EdgeIndex::WidePair>>().swap(block_wide);
  const size_t count = block_entries[blocks];
  if (count > UINT32_MAX) internal_error("edge index entries exceed 32-bit offsets");

  // 3. The entries, each block's at the places its counts give per range
  // (ranges in order, within a range the blocks in order), then each range
  // sorted on its own.
  // (Both passes go along the counts as they lie, block by block.)
  std::vector<uint32_t> range_start(ranges + 1, 0);
  for (size_t blk = 0; blk < blocks; ++blk)
    for (size_t d = 0; d < ranges; ++d) range_start[d + 1] += block_ranges[blk * ranges + d];
  for (size_t d = 0; d < ranges; ++d) range_start[d + 1] += range_start[d];
  std::vector<uint32_t> next(range_start.begin(), range_start.end() - 1);
  for (size_t blk = 0; blk < blocks; ++blk)
    for (size_t d = 0; d < ranges; ++d) next[d] += std::exchange(block_ranges[blk * ranges + d], next[d]);
  std::vector<uint32_t>().swap(next);
  std::unique_ptr<uint64_t[]> packed(new uint64_t[count]);  // every entry written below
  for_each_index(threads, blocks, [&](size_t, size_t blk) {
    const auto [k0, k1] = block_range(blk);
    uint32_t* at = block_ranges.data() + blk * ranges;
    for (uint32_t k = k0; k < k1; ++k)
      if (pair_cells[k] != kWideCells)
        for_each_key(pair_cells[k], [&](uint64_t key) { packed[at[key >> low_bits]++] = key << 32 | k; });
  });
  pair_cells.reset();
  std::vector<uint32_t>().swap(block_ranges);
  if (low_bits > 0) {
    const size_t sort_threads = chunk_worker_count(n_threads, count, kBuildItemsPerWorker);
    std::vector<std::vector<uint64_t>> spare(std::max<size_t>(1, sort_threads));
    for_each_index(sort_threads, ranges, [&](size_t w, size_t d) {
      sort_by_low_key_bits(std::span(packed.get() + range_start[d], range_start[d + 1] - range_start[d]), low_bits,
                           spare[w]);
    });
  }

  // 4. The cells: a key starts where it differs from the entry before.
  const size_t entry_blocks = (count + kBlock - 1) / kBlock;
  const size_t entry_threads = chunk_worker_count(n_threads, count, kBuildItemsPerWorker);
  std::vector<uint32_t> block_keys(entry_blocks + 1, 0);
  auto starts_key = [&](size_t i) { return i == 0 || (packed[i] >> 32) != (packed[i - 1] >> 32); };
  ix.cell_pairs.resize(count);
  for_each_index(entry_threads, entry_blocks, [&](size_t, size_t blk) {
    const size_t i1 = std::min(count, (blk + 1) * kBlock);
    uint32_t n = 0;
    for (size_t i = blk * kBlock; i < i1; ++i) {
      n += starts_key(i);
      ix.cell_pairs[i] = static_cast<uint32_t>(packed[i]);
    }
    block_keys[blk + 1] = n;
  });
  for (size_t blk = 0; blk < entry_blocks; ++blk) block_keys[blk + 1] += block_keys[blk];
  ix.cell_keys.resize(block_keys[entry_blocks]);
  ix.cell_offsets.resize(block_keys[entry_blocks] + 1);
  for_each_index(entry_threads, entry_blocks, [&](size_t, size_t blk) {
    const size_t i1 = std::min(count, (blk + 1) * kBlock);
    uint32_t j = block_keys[blk];
    for (size_t i = blk * kBlock; i < i1; ++i) {
      if (!starts_key(i)) continue;
      ix.cell_keys[j] = packed[i] >> 32;
      ix.cell_offsets[j] = static_cast<uint32_t>(i);
      ++j;
    }
  });
  ix.cell_offsets.back() = static_cast<uint32_t>(count);
}

// ---- the build ---------------------------------------------------------------------------

StreetLayer build_street_layer(OsmData data, unsigned n_threads, std::vector<uint8_t> file_bytes) {
  const WorkerTeam team(n_threads);  // the build's parallel steps share its threads
  StreetLayer layer;
  {
    Builder b(std::move(data), n_threads, std::move(file_bytes));
    // Freed memory goes back to the system (see base/memory.hpp) where the
    // build's memory is at its highest: what the read left here, on a worker
    // beside the first run of the cut (where node_ids, the tagged nodes and
    // the file's bytes are freed too; the use counts' array holds the
    // vertices of the nodes). The fronts of the ways' arrays that the cut's
    // runs have passed are handed back during the cut, and on several
    // threads the node tables' pages after it; the rest that the later steps
    // free (the working arrays of the components and the spatial index)
    // stays with the process for the next steps, which need about as much
    // again, and goes back once the layer is built.
    b.prepare_nodes();                               // steps 1 to 6 (find_way_nodes stores 4.'s kinds)
    b.find_way_nodes();
    b.make_edges();                                  // 7. one pair per way segment
    b.release_node_tables();
    // Room for the lists of the park-and-ride pairs and vertices too (as the
    // pairs and vertices have), so that their update in 14. moves the lists
    // in place.
    b.layer.out_edge_ids.reserve(b.list_room());
    b.layer.in_edge_ids.reserve(b.list_room());
    b.layer.out_edge_offsets.reserve(b.layer.vertex_lat.capacity() + 1);
    b.layer.in_edge_offsets.reserve(b.layer.vertex_lat.capacity() + 1);
    build_vertex_edge_index(b.layer, n_threads);     // 8.
    apply_intersection_lts(b.layer, n_threads);      // 9.
    remove_small_components_all_modes(b.layer, n_threads);  // 10. car, walk, bicycle
    build_frozen_edge_index(b.layer, n_threads);     // 11.
    PairEnds ends = pair_ends(b.layer, n_threads);  // the lists' pairs, for their update in 14.
    // 12. and 13. Park-and-ride areas, then points, sharing one counter of
    // connector way ids (-1, -2, ...).
    int64_t connectors = 1;
    connect_park_ride_areas(b.layer, b.late_ways, b.late_node_ids, b.late_lat, b.late_lon, connectors, n_threads);
    for (const ParkRideNode& p : b.data.park_ride_nodes)
      connect_park_ride_point(b.layer, fixed_from_raw(p.lat) / kUnitsPerDegree,
                              fixed_from_raw(p.lon) / kUnitsPerDegree, connectors);
    update_vertex_edge_index(b.layer, ends, n_threads);  // 14. lists for the added and split pairs
    ends = PairEnds();
    resolve_turn_restrictions(b.layer, {b.late_ways, b.data.relations, b.late_node_ids, b.late_vertex,
                                        b.data.member_node_ids, b.data.member_way_ids},
                              n_threads);  // 15.
    // 16. Starts and bit 0x1000, beside the release of what the build kept
    // for the steps after the edges (many small blocks) and the return of
    // the free memory to the system, each on a worker of its own (on one
    // thread in this order): the return takes longest, and what the release
    // frees in arenas it has passed (a few MiB) stays with the process.
    layer = std::move(b.layer);
    const std::function<void()> last[] = {[&] { index_turn_restrictions(layer, n_threads); },
                                          [&] { b.release_late(); },
                                          [&] { return_free_memory(); }};
    for_each_index(worker_count(n_threads, 3), 3, [&](size_t, size_t i) { last[i](); });
  }
  return layer;
}

Result<OsmData, StreetBuildError> read_street_osm(std::span<const uint8_t> bytes, unsigned n_threads) {
  PbfReadOptions options = street_pbf_options(n_threads);
  options.way_summarizer = &way_cut_summarizer();
  options.whole_way_filter = &park_ride_allowed_filter();
  return read_pbf(bytes, options);
}

namespace {

Result<StreetLayer, StreetBuildError> layer_from(std::string_view path, Result<OsmData, StreetBuildError> data,
                                                 unsigned n_threads, std::vector<uint8_t> file_bytes = {}) {
  if (!data) return err(StreetBuildError::context(std::string(path), std::move(data).error()));
  StreetLayer layer = build_street_layer(std::move(data).value(), n_threads, std::move(file_bytes));
  const bool streets = std::any_of(layer.edge_flags.begin(), layer.edge_flags.end(),
                                   [](uint32_t f) { return !(f & edge_flags::kConnector); });
  if (!streets) return err(StreetBuildError::context(std::string(path), StreetBuildError::no_streets()));
  return layer;
}

}  // namespace

Result<StreetLayer, StreetBuildError> street_layer_from_osm(std::string_view path,
                                                             std::span<const uint8_t> bytes,
                                                             unsigned n_threads) {
  return layer_from(path, read_street_osm(bytes, n_threads), n_threads);
}

Result<StreetLayer, StreetBuildError> street_layer_from_owned_osm(std::string_view path,
                                                                   std::vector<uint8_t>&& bytes,
                                                                   unsigned n_threads) {
  auto data = read_street_osm(bytes, n_threads);
  return layer_from(path, std::move(data), n_threads, std::move(bytes));
}

}  // namespace velkora
