#include "osm/pbf.hpp"
#include "osm/pbf_passes.hpp"

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <numeric>
#include <optional>
#include <utility>

#include "base/memory.hpp"
#include "osm/id_index.hpp"
#include "osm/id_sort.hpp"
#include "parallel/workers.hpp"
#include "base/text.hpp"

namespace velkora {

namespace {

// Lookup in an ascending id array that starts from the previous answer.
// PBF files usually list nodes and ways by ascending id, so the next id
// sits at or just after the last one; a gallop from there costs a step or
// two, and at worst about twice a plain binary search.
class SortedIdFinder {
 public:
  explicit SortedIdFinder(std::span<const int64_t> ids) : ids_(ids) {}

  NodePosition find(int64_t id) noexcept {
    // Ids met in ascending order mostly land at the previous answer or
    // just after it.
    const size_t n = ids_.size(), h = hint_;
    if (h < n) {
      const int64_t at = ids_[h];
      if (at == id) return {true, h};
      if (at > id) {
        if (h == 0 || ids_[h - 1] < id) return {false, h};
      } else if (h + 1 == n || ids_[h + 1] >= id) {
        hint_ = h + 1;
        return {h + 1 < n && ids_[h + 1] == id, h + 1};
      }
    }
    return find_far(id);
  }

 private:
  NodePosition find_far(int64_t id) noexcept {
    const size_t n = ids_.size();
    size_t h = hint_ < n ? hint_ : n;
    size_t lo, hi;
    if (h < n && ids_[h] < id) {
      // Right of h: ids[prev] < id throughout.
      size_t prev = h, step = 1, cur = h + 1;
      while (cur < n && ids_[cur] < id) {
        prev = cur;
        step <<= 1;
        cur = (n - prev > step) ? prev + step : n;
      }
      lo = prev + 1;
      hi = cur < n ? cur : n;
    } else if (h > 0 && ids_[h - 1] >= id) {
      // Left of h: ids[top] >= id throughout.
      size_t top = h - 1, step = 1;
      while (top >= step && ids_[top - step] >= id) {
        top -= step;
        step <<= 1;
      }
      lo = top >= step ? top - step + 1 : 0;
      hi = top;
    } else {
      lo = hi = h;  // ids[h-1] < id <= ids[h]
    }
    auto it = std::lower_bound(ids_.begin() + lo, ids_.begin() + hi, id);
    size_t i = static_cast<size_t>(it - ids_.begin());
    hint_ = i;
    return {i < n && ids_[i] == id, i};
  }

  std::span<const int64_t> ids_;
  size_t hint_ = 0;
};

constexpr ElementPosition element_position(uint32_t blob, uint32_t counter) noexcept {
  return (ElementPosition{blob} << 32) | counter;
}

void raise_to(uint64_t& slot, uint64_t value) noexcept {
  std::atomic_ref<uint64_t> a(slot);
  uint64_t cur = a.load(std::memory_order_relaxed);
  while (cur < value && !a.compare_exchange_weak(cur, value, std::memory_order_relaxed)) {
  }
}

void set_flag(uint8_t& flag) noexcept {
  std::atomic_ref<uint8_t> a(flag);
  if (a.load(std::memory_order_relaxed) == 0) a.store(1, std::memory_order_relaxed);
}

// Adds refs of counted ways (sorted here unless `sorted`) to the use
// counts. Sorted, the node id list is walked forward once (galloping over
// the ids between two refs), in the part of it the refs use, instead of
// looked up at random per ref (a cache miss each); a run of equal refs is
// one atomic add. `scratch` is the sort's working memory.
void add_counted_refs(CountContext& c, std::vector<int64_t>& refs, std::vector<int64_t>& scratch,
                      bool sorted = false) {
  if (refs.empty()) return;
  if (!sorted) radix_sort_ids(refs, scratch);
  const size_t n = refs.size();
  SortedIdFinder nodes(c.node_ids);
  for (size_t i = 0; i < n;) {
    const int64_t ref = refs[i];
    size_t j = i + 1;
    while (j < n && refs[j] == ref) ++j;
    NodePosition p = nodes.find(ref);
    if (p.found)
      std::atomic_ref<uint32_t>(c.use_counts[p.index])
          .fetch_add(static_cast<uint32_t>(j - i), std::memory_order_relaxed);
    i = j;
  }
}

class PbfCollectVisitor final : public ElementVisitor {
 public:
  // `sorted` (the reading of sorted files) receives the blob's way ids,
  // counted refs and compact ways; null otherwise.
  PbfCollectVisitor(const PbfReadOptions& o, uint32_t blob, CollectScratch* sorted)
      : options_(o), blob_(blob), sorted_read_(sorted != nullptr), s_(sorted),
        verdicts_(sorted ? sorted->verdicts : own_verdicts_) {
    verdicts_.clear();
    if (s_) {
      s_->compact.ids.clear();
      s_->compact.summaries.clear();
      s_->compact.ref_ends.clear();
      s_->compact_refs.clear();
      s_->counted_refs.clear();
      s_->way_ids.clear();
      s_->compact_counted.clear();
    }
  }

  void visit(OsmElement& e) override {
    ElementPosition pos = element_position(blob_, counter_++);
    if (sorted_read_) result.order.note(e.kind, e.id);
    switch (e.kind) {
      case OsmElement::Kind::Node:
        break;
      case OsmElement::Kind::Way:
        visit_way(e, pos);
        break;
      case OsmElement::Kind::Relation:
        if (options_.relation_filter && options_.relation_filter->accepts(e.tags))
          result.relations.push_back(
              {pos, OsmRelation{e.id, own_tags(e.tags), std::move(e.members)}});
        break;
    }
  }

  CollectedBlob result;

 private:
  WayVerdict judge(TagList tags) const {
    WayVerdict v;
    v.kept_tags = options_.way_filter->accepts(tags);
    if (sorted_read_) v.counted = options_.use_count_filter && options_.use_count_filter->accepts(tags);
    if (v.kept_tags && sorted_read_ && options_.way_summarizer) {
      v.summary = options_.way_summarizer->summarize(tags);
      v.whole = options_.whole_way_filter && options_.whole_way_filter->accepts(tags);
    }
    return v;
  }

  void visit_way(OsmElement& e, ElementPosition pos) {
    const WayVerdict& v = verdicts_.get(e.tags, [this](TagList tags) { return judge(tags); });
    const bool kept = v.kept_tags && e.refs.size() >= 2;
    const bool compact = kept && sorted_read_ && options_.way_summarizer;
    if (sorted_read_) {
      s_->way_ids.push_back(e.id);
      // A compact way's refs are counted from the compact refs.
      const bool counted = v.counted;
      if (compact)
        s_->compact_counted.push_back(counted);
      else if (counted)
        s_->counted_refs.insert(s_->counted_refs.end(), e.refs.begin(), e.refs.end());
    }
    if (!kept) return;
    if (compact) {
      CompactWays& c = s_->compact;
      c.ids.push_back(e.id);
      c.summaries.push_back(v.summary);
      s_->compact_refs.insert(s_->compact_refs.end(), e.refs.begin(), e.refs.end());
      c.ref_ends.push_back(s_->compact_refs.size());
      if (v.whole)
        result.ways.push_back({pos, OsmWay{e.id, own_tags(e.tags), e.refs}});
    } else {
      result.ways.push_back({pos, OsmWay{e.id, own_tags(e.tags), std::move(e.refs)}});
    }
  }

  const PbfReadOptions& options_;
  uint32_t blob_;
  bool sorted_read_;
  CollectScratch* s_;
  WayVerdicts own_verdicts_;  // when reading without a scratch
  WayVerdicts& verdicts_;
  uint32_t counter_ = 0;
};

class PbfCountVisitor final : public ElementVisitor {
 public:
  PbfCountVisitor(CountContext& c, uint32_t blob)
      : c_(c),
        o_(*c.options),
        blob_(blob),
        nodes_(c.node_ids),
        ways_(c.way_ids),
        member_nodes_(c.member_node_ids),
        member_ways_(c.member_way_ids),
        relations_(c.relation_ids) {}

  void visit(OsmElement& e) override {
    ElementPosition pos = element_position(blob_, counter_++);
    if (c_.nodes_only) {
      result.order.note(e.kind, e.id);
      if (e.kind == OsmElement::Kind::Node) visit_node(e);
      return;
    }
    switch (e.kind) {
      case OsmElement::Kind::Node:
        visit_node(e);
        break;
      case OsmElement::Kind::Way:
        visit_way(e, pos);
        break;
      case OsmElement::Kind::Relation:
        if (!c_.relation_ids.empty()) {
          NodePosition p = relations_.find(e.id);
          if (p.found) raise_to(c_.relation_latest[p.index], pos);
        }
        break;
    }
  }

  CountedBlob result;

 private:
  void visit_node(const OsmElement& e) {
    const bool tagged = !e.tags.empty();
    if (tagged && o_.park_ride_filter && o_.park_ride_filter->accepts(e.tags))
      result.park_ride_nodes.push_back({e.id, e.lat, e.lon, own_tags(e.tags)});
    if (!c_.member_node_ids.empty()) {
      NodePosition p = member_nodes_.find(e.id);
      if (p.found) set_flag(c_.member_node_seen[p.index]);
    }
    NodePosition p = nodes_.find(e.id);
    if (!p.found) return;
    if (c_.lat_out) {
      std::atomic_ref<int32_t>(c_.lat_out[p.index]).store(e.lat, std::memory_order_relaxed);
      std::atomic_ref<int32_t>(c_.lon_out[p.index]).store(e.lon, std::memory_order_relaxed);
    } else {
      result.coords.push_back({static_cast<uint32_t>(p.index), e.lat, e.lon});
    }
    if (tagged && o_.node_filter && o_.node_filter->accepts(e.tags))
      result.tagged_nodes.push_back({e.id, own_tags(e.tags)});
  }

  void visit_way(const OsmElement& e, ElementPosition pos) {
    if (!c_.way_ids.empty()) {
      NodePosition p = ways_.find(e.id);
      if (p.found) raise_to(c_.way_latest[p.index], pos);
    }
    if (!c_.member_way_ids.empty()) {
      NodePosition p = member_ways_.find(e.id);
      if (p.found) set_flag(c_.member_way_seen[p.index]);
    }
    if (o_.use_count_filter && o_.use_count_filter->accepts(e.tags))
      counted_refs_.insert(counted_refs_.end(), e.refs.begin(), e.refs.end());
  }

 public:
  void add_use_counts() {
    std::vector<int64_t> scratch;
    add_counted_refs(c_, counted_refs_, scratch);
    std::vector<int64_t>().swap(counted_refs_);
  }

 private:

  CountContext& c_;
  const PbfReadOptions& o_;
  uint32_t blob_;
  uint32_t counter_ = 0;
  std::vector<int64_t> counted_refs_;  // refs of the blob's counted ways
  SortedIdFinder nodes_, ways_, member_nodes_, member_ways_, relations_;
};

// Decodes every blob with `decode` on t threads and returns the results in
// blob order, or the error of the lowest failing blob index. One thread
// decodes in order and stops at the first error; several threads take the
// blobs from a shared counter (for_each_index), never stop early, and test
// no cancellation flag (the network build runs the read to its end). A
// worker's fault is rethrown here.
template <class T, class Decode>
Result<std::vector<T>, std::string> run_blobs(std::span<const DataBlob> blobs, size_t t,
                                              Decode&& decode) {
  const size_t n = blobs.size();
  std::vector<std::optional<Result<T, std::string>>> slots(n);
  std::vector<BlobInflater> inflaters(std::max<size_t>(t, 1));  // one per worker
  for_each_index(t, n, [&](size_t worker, size_t i) {
    slots[i].emplace(decode(blobs[i], inflaters[worker]));
    return t >= 2 || slots[i]->ok();  // one thread stops at the first error
  });
  std::vector<T> out;
  out.reserve(n);
  for (auto& s : slots) {
    if (!s) internal_error("a PBF blob was not decoded");
    if (!s->ok()) return err(std::move(*s).error());
    out.push_back(std::move(*s).value());
  }
  return out;
}

std::vector<int64_t> sorted_unique(std::vector<int64_t> v) {
  if (!std::is_sorted(v.begin(), v.end())) {
    std::vector<int64_t> scratch;
    radix_sort_ids(v, scratch);
  }
  v.erase(std::unique(v.begin(), v.end()), v.end());
  v.shrink_to_fit();
  return v;
}

std::vector<int64_t> all_refs(std::span<const OsmWay> ways) {
  size_t total = 0;
  for (const auto& w : ways) total += w.refs.size();
  std::vector<int64_t> refs;
  refs.reserve(total);
  for (const auto& w : ways) refs.insert(refs.end(), w.refs.begin(), w.refs.end());
  return sorted_unique(std::move(refs));
}

// Where the ids of each run of a union went (see sorted_union): run r's
// ids k in [cut(r, b), cut(r, b + 1)) lie in bucket b, which starts at
// base[b] in the union.
struct RunPlaces {
  // Set in a place whose id more than one run holds.
  static constexpr int64_t kShared = int64_t{1} << 62;
  size_t buckets = 0;
  std::vector<size_t> cut;   // buckets + 1 entries per run
  std::vector<size_t> base;  // per bucket
  size_t cut_at(size_t r, size_t b) const noexcept { return cut[r * (buckets + 1) + b]; }
};

// Union of ascending, repeat-free runs (the refs of each blob's kept ways),
// ascending without repeats, by a sample sort on up to t threads: splitter
// values taken from a sample cut every run into the same value buckets
// (equal ids always land in one bucket), each bucket is gathered, sorted and
// made unique on its own, and the buckets are joined in order. Buckets hold
// about kBucketIds ids, so that one sorts within the cache, and there are at
// least four per thread. The runs are borrowed.
//
// With `places`, every id of the runs is replaced by its index in its
// bucket of the union (found by one forward walk of each run's part against
// the bucket, while both are in the cache), with RunPlaces::kShared set
// when another run holds the id too, and `places` says where each bucket
// starts: for k in [cut_at(r, b), cut_at(r, b + 1)), run r's id k is then
// union[base[b] + (runs[r][k] & ~RunPlaces::kShared)].
//
// `scratch`, when given, holds one working vector per worker (at least t):
// vectors whose pages a step before wrote spare the sort fresh ones. Their
// content afterwards is unspecified.
std::vector<int64_t> sorted_union(std::span<const std::span<int64_t>> runs, size_t t,
                                  RunPlaces* places = nullptr,
                                  std::span<std::vector<int64_t>> scratch = {}) {
  size_t total = 0;
  for (const auto& r : runs) total += r.size();
  const size_t n_runs = runs.size();
  // Each id of `part` (ascending, all in u[0, n)) becomes its index in u,
  // marked when shared[index].
  auto place = [](std::span<int64_t> part, const int64_t* u, const uint8_t* shared, size_t n) {
    size_t j = 0;
    for (int64_t& x : part) {
      while (j < n && u[j] < x) ++j;
      if (j == n || u[j] != x) internal_error("sorted_union: a run is not ascending");
      x = static_cast<int64_t>(j) | (shared[j] ? RunPlaces::kShared : 0);
    }
  };
  // Sorted ids [first, last) made unique in place; shared[j] says whether
  // the j-th distinct id occurred more than once. Returns the distinct count.
  auto unique_marking = [](int64_t* first, int64_t* last, std::vector<uint8_t>& shared) {
    if (first == last) return size_t{0};
    if (shared.size() < static_cast<size_t>(last - first)) shared.resize(static_cast<size_t>(last - first));
    size_t j = 0;  // first[0, j] distinct so far
    shared[0] = 0;
    for (const int64_t* r = first + 1; r != last; ++r)
      if (*r != first[j]) {
        first[++j] = *r;
        shared[j] = 0;
      } else {
        shared[j] = 1;
      }
    return j + 1;
  };
  constexpr size_t kSerialBelow = size_t{1} << 16;  // ids; below this one sort of the whole
  if (total < kSerialBelow) {
    std::vector<int64_t> all;
    all.reserve(total);
    for (const auto& r : runs) all.insert(all.end(), r.begin(), r.end());
    if (!places) return sorted_unique(std::move(all));
    std::vector<int64_t> scratch;
    std::vector<uint8_t> shared;
    radix_sort_ids(all, scratch);
    all.resize(unique_marking(all.data(), all.data() + all.size(), shared));
    all.shrink_to_fit();
    places->buckets = 1;  // one bucket
    places->cut.assign(2 * n_runs, 0);
    places->base.assign(1, 0);
    for (size_t r = 0; r < n_runs; ++r) {
      places->cut[2 * r + 1] = runs[r].size();
      place(runs[r], all.data(), shared.data(), all.size());
    }
    return all;
  }

  // Splitters from an evenly spaced sample of the concatenated runs.
  constexpr size_t kBucketIds = size_t{1} << 16;  // 512 KiB of ids
  const size_t buckets = std::max(4 * t, total / kBucketIds + 1);
  const size_t per_bucket = 32;
  std::vector<int64_t> sample;
  sample.reserve(buckets * per_bucket);
  {
    const size_t step = total / (buckets * per_bucket) + 1;
    size_t next = 0, base = 0;
    for (const auto& r : runs) {
      for (; next < base + r.size(); next += step) sample.push_back(r[next - base]);
      base += r.size();
    }
    std::sort(sample.begin(), sample.end());
  }
  std::vector<int64_t> splitters;  // bucket b holds [splitters[b-1], splitters[b])
  for (size_t b = 1; b < buckets; ++b) splitters.push_back(sample[b * sample.size() / buckets]);

  // Bucket b of run r: positions cut[r][b] .. cut[r][b + 1].
  std::vector<size_t> cut(n_runs * (buckets + 1));
  auto cut_at = [&](size_t r, size_t b) -> size_t& { return cut[r * (buckets + 1) + b]; };
  for_each_index(t, n_runs, [&](size_t, size_t r) {
    const auto& run = runs[r];
    cut_at(r, 0) = 0;
    auto from = run.begin();
    for (size_t b = 1; b < buckets; ++b) {
      from = std::lower_bound(from, run.end(), splitters[b - 1]);
      cut_at(r, b) = static_cast<size_t>(from - run.begin());
    }
    cut_at(r, buckets) = run.size();
  });
  std::vector<size_t> start(buckets + 1, 0);
  for (size_t b = 0; b < buckets; ++b) {
    size_t n = 0;
    for (size_t r = 0; r < n_runs; ++r) n += cut_at(r, b + 1) - cut_at(r, b);
    start[b + 1] = start[b] + n;
  }

  // Gathered into the array that is returned: its spare capacity (the ids
  // that several runs hold) costs less than a second array of the ids.
  std::vector<int64_t> gathered;
  fill_fresh(gathered, total, int64_t{0}, t);
  std::vector<size_t> unique_count(buckets, 0);
  std::vector<std::vector<int64_t>> own_scratch;
  if (scratch.size() < std::max<size_t>(t, 1)) {
    own_scratch.resize(std::max<size_t>(t, 1));
    scratch = own_scratch;
  }
  std::vector<std::vector<uint8_t>> shared(scratch.size());
  // Each bucket's distinct ids move left to follow those of the bucket
  // before it, once that one has moved: in bucket order, by whichever
  // worker finds the next bucket ready (the one that readied it, or the
  // one moving the bucket before it), while the other workers sort on. A
  // bucket's ids only move over places left of its own, which every
  // bucket before it has given up, and left of every later bucket's.
  std::mutex move_lock;
  std::vector<uint8_t> ready(buckets, 0);
  size_t moved = 0, n = 0;  // buckets moved, their distinct ids; under move_lock
  auto move_ready = [&](size_t b) {
    std::unique_lock<std::mutex> lock(move_lock);
    ready[b] = 1;
    if (b != moved) return;  // the bucket before has not moved yet
    while (moved < buckets && ready[moved]) {
      const size_t m = moved, to = n;
      lock.unlock();
      if (to != start[m])
        std::copy(gathered.begin() + start[m], gathered.begin() + start[m] + unique_count[m], gathered.begin() + to);
      lock.lock();
      n = to + unique_count[m];
      ++moved;
    }
  };
  for_each_index(t, buckets, [&](size_t worker, size_t b) {
    int64_t* out = gathered.data() + start[b];
    int64_t* w = out;
    for (size_t r = 0; r < n_runs; ++r)
      w = std::copy(runs[r].begin() + cut_at(r, b), runs[r].begin() + cut_at(r, b + 1), w);
    radix_sort_ids(std::span<int64_t>(out, w), scratch[worker]);
    if (!places) {
      unique_count[b] = static_cast<size_t>(std::unique(out, w) - out);
    } else {
      unique_count[b] = unique_marking(out, w, shared[worker]);
      for (size_t r = 0; r < n_runs; ++r)
        place(runs[r].subspan(cut_at(r, b), cut_at(r, b + 1) - cut_at(r, b)), out, shared[worker].data(),
              unique_count[b]);
    }
    move_ready(b);
  });
  if (moved != buckets) internal_error("sorted_union: a bucket was not moved");
  own_scratch.clear();
  shared.clear();
  if (places) {
    places->buckets = buckets;
    places->base.assign(buckets, 0);
    for (size_t b = 1; b < buckets; ++b) places->base[b] = places->base[b - 1] + unique_count[b - 1];
  }

  gathered.resize(n);
  if (places) places->cut = std::move(cut);
  return gathered;
}

// Writes the coordinate records of all blobs, in blob order, so that the
// last record for an index wins. With several threads the index range is
// cut into slices, each written by one thread from the blobs whose record
// range meets it: in a file sorted by id a blob meets one or two slices.
// When the blob ranges overlap so much that the slices would read the
// records many times over, one thread writes them all.
void write_coordinates(const std::vector<CountedBlob>& blobs, std::vector<int32_t>& lat,
                       std::vector<int32_t>& lon, size_t t) {
  const size_t n = lat.size();
  size_t records = 0;
  for (const auto& c : blobs) records += c.coords.size();
  auto write_all = [&](const CountedBlob& c) {
    for (const CoordRecord& r : c.coords) {
      lat[r.index] = r.lat;
      lon[r.index] = r.lon;
    }
  };
  constexpr size_t kSerialBelow = size_t{1} << 16;  // records
  if (t < 2 || records < kSerialBelow) {
    for (const auto& c : blobs) write_all(c);
    return;
  }
  const size_t slices = 4 * t;
  const size_t width = (n + slices - 1) / slices;
  // Records read over all slices: a blob is read once per slice it meets.
  size_t reads = 0;
  for (const auto& c : blobs)
    if (!c.coords.empty()) reads += c.coords.size() * (c.coord_last / width - c.coord_first / width + 1);
  constexpr size_t kMaxReadFactor = 3;
  if (reads > kMaxReadFactor * records) {
    for (const auto& c : blobs) write_all(c);
    return;
  }
  for_each_index(t, slices, [&](size_t, size_t s) {
    const size_t lo = s * width, hi = std::min(n, lo + width);
    for (const auto& c : blobs) {
      if (c.coords.empty() || c.coord_last < lo || c.coord_first >= hi) continue;
      if (c.coord_first >= lo && c.coord_last < hi) {
        write_all(c);
        continue;
      }
      for (const CoordRecord& r : c.coords)
        if (r.index >= lo && r.index < hi) {
          lat[r.index] = r.lat;
          lon[r.index] = r.lon;
        }
    }
  });
}

std::vector<int64_t> flagged(const std::vector<int64_t>& ids, const std::vector<uint8_t>& seen) {
  std::vector<int64_t> out;
  for (size_t i = 0; i < ids.size(); ++i)
    if (seen[i]) out.push_back(ids[i]);
  return out;
}

// Keeps the entries whose position is the latest of their id.
template <class T>
void keep_last_occurrences(std::vector<T>& items, std::vector<ElementPosition>& positions,
                           const std::vector<int64_t>& ids, const std::vector<uint64_t>& latest) {
  SortedIdFinder finder(ids);  // items come in file order, usually ascending ids
  size_t w = 0;
  for (size_t r = 0; r < items.size(); ++r) {
    NodePosition p = finder.find(items[r].id);
    if (!p.found) internal_error("a kept element lost its id");
    if (latest[p.index] != positions[r]) continue;
    if (w != r) items[w] = std::move(items[r]);
    ++w;
  }
  items.resize(w);
  positions.clear();
}

// Coordinates of the node id list, all MISSING_COORD.
void missing_coordinates(OsmData& data, const CountContext& ctx, size_t t) {
  const size_t n = ctx.node_ids.size();
  fill_fresh(t, FreshFill<int32_t>{data.node_lat, n, MISSING_COORD}, FreshFill<int32_t>{data.node_lon, n, MISSING_COORD});
}

// What the second pass found, into `data`: the coordinates of the node id
// list (unless the pass wrote them itself: MISSING_COORD where the file has
// none), the tagged and park-and-ride nodes ascending by id (equal ids in
// file order) and the member nodes found. The blobs are released.
// `in_id_order`: the blobs list the nodes by ascending id (a sorted file),
// so the lists need no check.
void put_nodes(OsmData& data, const CountContext& ctx, std::vector<CountedBlob>& counted, size_t t,
               bool in_id_order = false) {
  if (!ctx.lat_out) {
    missing_coordinates(data, ctx, t);
    write_coordinates(counted, data.node_lat, data.node_lon, t);
  }
  // The tagged nodes (many: a node list's worth of pages) moved in by
  // blob on the workers, into a list whose pages the workers wrote first.
  const size_t blobs = counted.size();
  std::vector<size_t> tagged_at(blobs + 1, 0);
  size_t park_ride = 0;
  for (size_t k = 0; k < blobs; ++k) {
    tagged_at[k + 1] = tagged_at[k] + counted[k].tagged_nodes.size();
    park_ride += counted[k].park_ride_nodes.size();
  }
  if (!data.tagged_nodes.empty()) internal_error("put_nodes: tagged nodes listed already");
  fill_fresh(data.tagged_nodes, tagged_at[blobs], TaggedNode{}, t);
  data.park_ride_nodes.reserve(data.park_ride_nodes.size() + park_ride);
  for (auto& c : counted)
    for (auto& n : c.park_ride_nodes) data.park_ride_nodes.push_back(std::move(n));
  for_each_index(t, blobs, [&](size_t, size_t k) {
    CountedBlob& c = counted[k];
    std::move(c.tagged_nodes.begin(), c.tagged_nodes.end(), data.tagged_nodes.begin() + tagged_at[k]);
    c = CountedBlob();
  });
  counted.clear();
  auto by_id = [](const auto& a, const auto& b) { return a.id < b.id; };
  // Nodes usually come by ascending id: then the lists are already in order.
  if (!in_id_order && !std::is_sorted(data.tagged_nodes.begin(), data.tagged_nodes.end(), by_id))
    std::stable_sort(data.tagged_nodes.begin(), data.tagged_nodes.end(), by_id);
  if (!in_id_order && !std::is_sorted(data.park_ride_nodes.begin(), data.park_ride_nodes.end(), by_id))
    std::stable_sort(data.park_ride_nodes.begin(), data.park_ride_nodes.end(), by_id);
  data.member_node_ids = flagged(ctx.member_node_ids, ctx.member_node_seen);
}

// Zeroed use counts beside the node id list.
void zero_use_counts(CountContext& ctx, size_t t) {
  // Coordinate records and node positions index the node list with 32 bits.
  if (ctx.node_ids.size() > UINT32_MAX) internal_error("more than 2^32 nodes in use");
  if (ctx.options->use_count_filter) fill_fresh(ctx.use_counts, ctx.node_ids.size(), 0u, t);
}

// Files sorted by type and id (nodes, then ways, then relations, each by
// ascending id: what osmium and the planet extracts write) are read with
// each block decoded once instead of twice:
//   1. blocks from the last one backwards, as the first pass reads them
//      (keeping besides the refs of counted ways and the ids of all ways),
//      until a block with nodes turns up: in a sorted file every block
//      before it holds nodes only;
//   2. the node id list from the refs, the use counts, and which members of
//      the relations exist as ways (every way of the file was seen in 1);
//   3. the blocks with nodes, as the second pass reads nodes.
// Only the blocks with nodes that step 1 took (at most one per worker) are
// decoded twice. Order is checked on every element as it is read (headers
// rarely state Sort.Type_then_ID, and a header could be wrong): nullopt
// when the file is not sorted, or on any error, and the caller reads the
// file with the two passes (which report errors by the lowest failing
// blob). With ids strictly ascending each element occurs once, so every
// kept way and relation is its last occurrence.
std::optional<OsmData> read_sorted(std::span<const DataBlob> blobs, const PbfReadOptions& options,
                                   size_t t) {
  const size_t n = blobs.size();
  std::vector<BlobInflater> inflaters(std::max<size_t>(t, 1));  // one per worker
  std::vector<BlobOrder> order(n);

  // 1. From the end backwards, on workers that take the blobs in turn (as
  // for_each_index) until one turns up nodes or fails. A worker that takes
  // no more keeps its array of compact refs as sort scratch for step 2 (its
  // pages are there already; a read without compact ways has none, and its
  // sort makes its own) and frees the others, beside the workers still
  // decoding, rather than holding them to the end of the read.
  std::vector<CollectScratch> collect_scratch(std::max<size_t>(t, 1));  // per worker
  std::vector<std::vector<int64_t>> merge_scratch(collect_scratch.size());
  std::vector<std::optional<Result<CollectedBlob, std::string>>> tail(n);
  // Per blob: decoded (its result is in tail), and whether its counted refs
  // are sorted (or being sorted, by the worker that set it).
  std::unique_ptr<std::atomic<bool>[]> decoded(new std::atomic<bool>[n]()), counted_sorted(new std::atomic<bool>[n]());
  {
    std::atomic<size_t> next{0};
    std::atomic<bool> stop{false};
    auto collect = [&](size_t worker) {
      while (!stop.load(std::memory_order_acquire)) {
        const size_t k = next.fetch_add(1, std::memory_order_relaxed);
        if (k >= n) break;
        const size_t i = n - 1 - k;
        auto r = decode_blob_pass_a(options, blobs[i], inflaters[worker], &collect_scratch[worker]);
        const bool go_on = r.ok() && r->order.sorted && !r->order.has_nodes;
        tail[i].emplace(std::move(r));
        decoded[i].store(true, std::memory_order_release);
        if (!go_on) stop.store(true, std::memory_order_release);
      }
      CollectScratch& s = collect_scratch[worker];
      // Meanwhile the others decode their last blobs: the counted refs of
      // the blobs decoded so far are sorted here, each by the first worker
      // to claim it (so that step 2 only adds them). Every blob is
      // decoded before its worker gets here, so none is left out.
      for (size_t k = 0, taken = std::min(next.load(std::memory_order_relaxed), n); k < taken; ++k) {
        const size_t i = n - 1 - k;
        if (!decoded[i].load(std::memory_order_acquire) || counted_sorted[i].exchange(true, std::memory_order_relaxed))
          continue;
        if (tail[i]->ok() && (*tail[i])->counted_refs.size() > 1) radix_sort_ids((*tail[i])->counted_refs, s.compact_refs);
      }
      merge_scratch[worker] = std::move(s.compact_refs);
      release_pages(s.compact);
      release_pages(s.counted_refs);
      release_pages(s.way_ids);
      release_pages(s.keys);
      release_pages(s.key_scratch);
      s = CollectScratch();
    };
    if (t < 2 || n < 2)
      collect(0);
    else
      run_scoped_workers(std::min(t, n), collect);
  }
  size_t first = n;  // blobs [first, n) were read, the taken indices being contiguous
  while (first > 0 && tail[first - 1]) --first;
  for (size_t i = first; i < n; ++i) {
    if (!tail[i]) internal_error("a PBF blob was not decoded");
    if (!tail[i]->ok() || !(*tail[i])->order.sorted) return std::nullopt;
    order[i] = (*tail[i])->order;
  }
  if (!blobs_in_order(std::span<const BlobOrder>(order).subspan(first))) return std::nullopt;

  // 2. Ways, relations, node ids, use counts, members.
  OsmData data;
  CountContext ctx;
  ctx.options = &options;
  ctx.nodes_only = true;
  RunPlaces places;  // of the blobs' distinct refs in the node id list
  std::vector<size_t> node_blobs;
  for (size_t i = 0; i < first; ++i) node_blobs.push_back(i);
  // The kept ways and relations into `data` and which members of the
  // relations exist as ways (every way of the file was seen in 1), on one
  // worker beside the positions (below).
  auto move_ways_find_members = [&] {
    size_t nw = 0, nr = 0;
    for (size_t i = first; i < n; ++i) {
      const CollectedBlob& c = **tail[i];
      nw += c.ways.size();
      nr += c.relations.size();
    }
    data.ways.reserve(nw);
    data.relations.reserve(nr);
    for (size_t i = first; i < n; ++i) {
      CollectedBlob& c = **tail[i];
      for (auto& w : c.ways) data.ways.push_back(std::move(w.item));
      for (auto& r : c.relations) data.relations.push_back(std::move(r.item));
      c.ways = {};
      c.relations = {};
    }
    ctx.member_node_ids = relation_member_ids(data.relations, RelationMember::Node);
    ctx.member_way_ids = relation_member_ids(data.relations, RelationMember::Way);
    ctx.member_node_seen.assign(ctx.member_node_ids.size(), 0);
    ctx.member_way_seen.assign(ctx.member_way_ids.size(), 0);
    // Every way of the file, ascending over the blobs in order: the member
    // ids (ascending) in one forward walk of the blobs.
    size_t b = first;
    for (size_t k = 0; k < ctx.member_way_ids.size(); ++k) {
      const int64_t id = ctx.member_way_ids[k];
      while (b < n && ((*tail[b])->way_ids.empty() || (*tail[b])->way_ids.back() < id)) ++b;
      if (b == n) break;
      const std::vector<int64_t>& ids = (*tail[b])->way_ids;
      ctx.member_way_seen[k] = std::binary_search(ids.begin(), ids.end(), id);
    }
  };
  {
    std::vector<std::span<int64_t>> ref_runs;
    ref_runs.reserve(n - first);
    for (size_t i = first; i < n; ++i) {
      CollectedBlob& c = **tail[i];
      if (c.order.has_nodes) node_blobs.push_back(i);
      ref_runs.push_back(c.refs);
    }
    // A compact read takes the refs' positions from the merge.
    ctx.node_ids = sorted_union(ref_runs, t, options.way_summarizer ? &places : nullptr, merge_scratch);
    if (!options.way_summarizer) {  // only a compact read needs the distinct refs beyond the merge
      for (size_t i = first; i < n; ++i) std::vector<int64_t>().swap((*tail[i])->refs);
      return_free_memory();
    }
    zero_use_counts(ctx, t);
  }
  // The compact ways' refs as node positions, and the use counts: of
  // compact ways from their positions, of the other counted ways from their
  // refs; on the workers, blob by blob. Then the compact ways into one table
  // (blob order is id order), on the workers too. Each blob's arrays go
  // back to the system as soon as they are used (release_pages), on the
  // worker that used them: the distinct refs once the positions are there,
  // so that the tables do not come on top of them, the rest once in the
  // tables.
  std::vector<std::vector<uint32_t>> positions(std::max<size_t>(t, 1)), uses(positions.size());  // per worker
  for_each_index(t, 1 + n - first, [&](size_t worker, size_t item) {
    if (item == 0) {
      move_ways_find_members();
      return;
    }
    const size_t k = item - 1;
    CollectedBlob& c = **tail[first + k];
    // The positions of the blob's distinct refs, which the merge left in
    // their place as indexes in its buckets, replace the indexes into them.
    std::vector<uint32_t>& at = positions[worker];
    at.resize(c.compact_local.empty() ? 0 : c.refs.size());
    for (size_t b = 0; b < places.buckets && !at.empty(); ++b) {
      const uint64_t base = places.base[b];
      for (size_t u = places.cut_at(k, b), end = places.cut_at(k, b + 1); u < end; ++u)
        at[u] = static_cast<uint32_t>(base + static_cast<uint64_t>(c.refs[u] & ~RunPlaces::kShared));
    }
    if (options.use_count_filter && !at.empty()) {
      // Per distinct ref, how often the blob's counted compact ways use it
      // (counted on the refs' places in the node list, ascending like the
      // distinct refs: one add each, in a forward walk). Only this blob
      // adds to a ref that no other blob's compact ways use (the counted
      // refs of other ways are added after this loop): a plain add there,
      // an atomic add (a locked instruction, far dearer) where shared.
      std::vector<uint32_t>& count = uses[worker];
      count.assign(at.size(), 0);
      for (size_t w = 0; w < c.compact.size(); ++w) {
        if (!c.compact_counted[w]) continue;
        for (uint64_t r = w == 0 ? 0 : c.compact.ref_ends[w - 1]; r < c.compact.ref_ends[w]; ++r)
          ++count[c.compact_local[r]];
      }
      for (size_t u = 0; u < count.size(); ++u) {
        if (count[u] == 0) continue;
        if (c.refs[u] & RunPlaces::kShared)
          std::atomic_ref<uint32_t>(ctx.use_counts[at[u]]).fetch_add(count[u], std::memory_order_relaxed);
        else
          ctx.use_counts[at[u]] += count[u];
      }
    }
    for (uint32_t& r : c.compact_local) r = at[r];
    release_pages(c.refs);
  });
  // The refs of counted ways that are not compact, wherever they fall.
  const bool other_counted = std::any_of(tail.begin() + static_cast<std::ptrdiff_t>(first), tail.end(),
                                         [](const auto& c) { return !(*c)->counted_refs.empty(); });
  if (other_counted)
    for_each_index(t, n - first, [&](size_t worker, size_t k) {
      CollectedBlob& c = **tail[first + k];
      add_counted_refs(ctx, c.counted_refs, merge_scratch[worker], counted_sorted[first + k].load(std::memory_order_relaxed));
      release_pages(c.counted_refs);
    });
  positions.clear();
  uses.clear();
  CompactWays& all = data.compact;
  std::vector<size_t> way_base(n - first + 1, 0), ref_base(n - first + 1, 0);  // of blob first + k at [k]
  for (size_t i = first; i < n; ++i) {
    const CollectedBlob& c = **tail[i];
    way_base[i - first + 1] = way_base[i - first] + c.compact.size();
    ref_base[i - first + 1] = ref_base[i - first] + c.compact_local.size();
  }
  const size_t ways = way_base[n - first];
  // Each table grows over the blobs' arrays one after the other (piece(c)
  // of blob c; the ends of the refs moved by the refs of the blobs before),
  // so that its values are written once, by its grower.
  auto concat = [&](auto& table, auto piece, auto shifted) {
    return [&table, &tail, &ref_base, piece, first, k = size_t{0}, at = size_t{0}](size_t m) mutable {
      while (table.size() < m) {
        const auto& from = piece(**tail[first + k]);
        const size_t take = std::min(from.size() - at, m - table.size());
        if constexpr (decltype(shifted)::value)
          for (size_t i = at; i < at + take; ++i) table.push_back(ref_base[k] + from[i]);
        else
          table.insert(table.end(), from.begin() + static_cast<std::ptrdiff_t>(at),
                       from.begin() + static_cast<std::ptrdiff_t>(at + take));
        at += take;
        if (at == from.size()) ++k, at = 0;
      }
    };
  };
  std::vector<FreshPart> tables;
  tables.push_back(fresh_part(all.ids, ways, concat(all.ids, [](const CollectedBlob& c) -> auto& { return c.compact.ids; }, std::false_type{})));
  tables.push_back(fresh_part(all.summaries, ways, concat(all.summaries, [](const CollectedBlob& c) -> auto& { return c.compact.summaries; }, std::false_type{})));
  tables.push_back(fresh_part(all.ref_ends, ways, concat(all.ref_ends, [](const CollectedBlob& c) -> auto& { return c.compact.ref_ends; }, std::true_type{})));
  tables.push_back(fresh_part(all.nodes, ref_base[n - first], concat(all.nodes, [](const CollectedBlob& c) -> auto& { return c.compact_local; }, std::false_type{})));
  fill_fresh_parts(t, tables);
  // The blobs' arrays and the merge's scratch go back, and the blobs'
  // results are dropped, on the workers.
  const size_t scratches = merge_scratch.size();
  for_each_index(t, scratches + n - first, [&](size_t, size_t k) {
    if (k < scratches) {
      release_pages(merge_scratch[k]);
      return;
    }
    CollectedBlob& c = **tail[first + k - scratches];
    release_pages(c.compact_local);
    release_pages(c.compact);
    release_pages(c.way_ids);
    tail[first + k - scratches].reset();
  });
  merge_scratch.clear();
  tail.clear();

  // 3. The blocks with nodes, in file order. Each node id occurring once,
  // the pass writes the coordinates itself. Item 0 gives the memory freed
  // above back (the ends of the arrays whose pages went back already, and
  // what was too small for that) while the others decode.
  missing_coordinates(data, ctx, t);
  ctx.lat_out = data.node_lat.data();
  ctx.lon_out = data.node_lon.data();
  const size_t m = node_blobs.size();
  // A worker that takes no more blocks frees its inflated block's buffer,
  // beside the others still decoding.
  std::vector<std::optional<Result<CountedBlob, std::string>>> slots(m);
  {
    std::atomic<size_t> next{0};
    std::atomic<bool> stop{false};
    auto decode_nodes = [&](size_t worker) {
      while (!stop.load(std::memory_order_acquire)) {
        const size_t item = next.fetch_add(1, std::memory_order_relaxed);
        if (item > m) break;
        if (item == 0) {
          return_free_memory();
          continue;
        }
        const size_t k = item - 1;
        auto r = decode_blob_pass_b(ctx, blobs[node_blobs[k]], inflaters[worker]);
        const bool go_on = r.ok() && r->order.sorted;
        slots[k].emplace(std::move(r));
        if (!go_on) stop.store(true, std::memory_order_release);
      }
      inflaters[worker].release();
    };
    if (t < 2)
      decode_nodes(0);
    else
      run_scoped_workers(std::min(t, m + 1), decode_nodes);
  }
  std::vector<CountedBlob> counted;
  counted.reserve(m);
  for (size_t k = 0; k < m; ++k) {
    if (!slots[k] || !slots[k]->ok() || !(*slots[k])->order.sorted) return std::nullopt;
    order[node_blobs[k]] = (*slots[k])->order;
    counted.push_back(std::move(**slots[k]));
  }
  slots.clear();
  if (!blobs_in_order(order)) return std::nullopt;

  put_nodes(data, ctx, counted, t, true);  // blobs_in_order: nodes by ascending id
  data.member_way_ids = flagged(ctx.member_way_ids, ctx.member_way_seen);
  data.node_ids = std::move(ctx.node_ids);
  data.node_use_counts = std::move(ctx.use_counts);
  return data;
}

}  // namespace

bool blobs_in_order(std::span<const BlobOrder> blobs) noexcept {
  bool any = false;
  uint8_t kind = 0;
  int64_t id = 0;
  for (const BlobOrder& b : blobs) {
    if (!b.sorted) return false;
    if (b.empty) continue;
    if (any && (b.first_kind < kind || (b.first_kind == kind && b.first_id <= id))) return false;
    any = true;
    kind = b.last_kind;
    id = b.last_id;
  }
  return true;
}

Result<CollectedBlob, std::string> decode_blob_pass_a(const PbfReadOptions& options,
                                                      const DataBlob& blob, BlobInflater& inflater,
                                                      CollectScratch* sorted) {
  VK_TRY(auto block, read_blob(blob.blob, inflater));
  PbfCollectVisitor v(options, blob.index, sorted);
  VK_CHECK(decode_primitive_block(block, v));
  CollectedBlob& out = v.result;
  if (sorted && options.way_summarizer) {
    // Each compact ref as its index among the blob's distinct refs.
    sort_unique_with_index(sorted->compact_refs, out.refs, out.compact_local, sorted->keys, sorted->key_scratch);
  } else {
    std::vector<int64_t> refs;
    size_t n_refs = 0;
    for (const auto& w : out.ways) n_refs += w.item.refs.size();
    refs.reserve(n_refs);
    for (const auto& w : out.ways) refs.insert(refs.end(), w.item.refs.begin(), w.item.refs.end());
    std::vector<int64_t> scratch;
    sort_unique_ids_in_place(refs, scratch);
    refs.shrink_to_fit();
    out.refs = std::move(refs);
  }
  if (sorted) {  // kept until the whole file is read: exact sizes
    auto copy_out = [](const auto& from, auto& to) { to.assign(from.begin(), from.end()); };
    copy_out(sorted->compact.ids, out.compact.ids);
    copy_out(sorted->compact.summaries, out.compact.summaries);
    copy_out(sorted->compact.ref_ends, out.compact.ref_ends);
    copy_out(sorted->counted_refs, out.counted_refs);
    copy_out(sorted->way_ids, out.way_ids);
    copy_out(sorted->compact_counted, out.compact_counted);
  }
  return std::move(out);
}

Result<CountedBlob, std::string> decode_blob_pass_b(CountContext& context, const DataBlob& blob,
                                                    BlobInflater& inflater) {
  VK_TRY(auto block, read_blob(blob.blob, inflater));
  PbfCountVisitor v(context, blob.index);
  VK_CHECK(decode_primitive_block(block, v));
  v.add_use_counts();
  for (const CoordRecord& r : v.result.coords) {
    v.result.coord_first = std::min(v.result.coord_first, r.index);
    v.result.coord_last = std::max(v.result.coord_last, r.index);
  }
  return std::move(v.result);
}

std::vector<int64_t> relation_member_ids(std::span<const OsmRelation> relations, uint8_t type) {
  std::vector<int64_t> ids;
  for (const auto& r : relations)
    for (const auto& m : r.members)
      if (m.type == type) ids.push_back(m.id);
  return sorted_unique(std::move(ids));
}

UniqueIds sort_unique_ids(std::vector<int64_t> ids) {
  UniqueIds u;
  u.ids = sorted_unique(std::move(ids));
  u.latest.assign(u.ids.size(), 0);
  return u;
}

Result<OsmData, StreetBuildError> read_pbf_two_passes(std::span<const uint8_t> file,
                                                      const PbfReadOptions& options) {
  if (!options.way_filter) internal_error("read_pbf needs a way filter");
  auto malformed = [](std::string text) { return err(StreetBuildError::malformed(std::move(text))); };

  auto scanned = scan_blobs(file);
  if (!scanned.ok()) return malformed(std::move(scanned).error());
  const std::vector<DataBlob> blobs = std::move(scanned).value();
  const size_t t = worker_count(options.n_threads, blobs.size());

  // First pass: ways and relations.
  auto collected = run_blobs<CollectedBlob>(
      blobs, t, [&](const DataBlob& b, BlobInflater& inf) { return decode_blob_pass_a(options, b, inf); });
  if (!collected.ok()) return malformed(std::move(collected).error());

  OsmData data;
  std::vector<ElementPosition> way_pos, relation_pos;
  CountContext ctx;
  ctx.options = &options;

  // Between the passes two independent jobs: the ways and relations move
  // into OsmData (blob order) and their id and member sets are built; and
  // the node id list is merged from the blobs' ref runs, with zeroed use
  // counts beside it. With several threads they run side by side, the
  // merge on t - 1 threads, so that no more than t threads run at a time.
  std::vector<std::vector<int64_t>> ref_runs;
  ref_runs.reserve(collected->size());
  for (auto& c : *collected) ref_runs.push_back(std::move(c.refs));
  // The node id list from the runs, which are released before the use
  // counts are made.
  auto merge_node_ids = [&](size_t threads) {
    ctx.node_ids = sorted_union(std::vector<std::span<int64_t>>(ref_runs.begin(), ref_runs.end()), threads);
    std::vector<std::vector<int64_t>>().swap(ref_runs);
    return_free_memory();  // the runs (see base/memory.hpp)
    zero_use_counts(ctx, threads);
  };

  auto move_elements = [&] {
    size_t nw = 0, nr = 0;
    for (const auto& c : *collected) {
      nw += c.ways.size();
      nr += c.relations.size();
    }
    data.ways.reserve(nw);
    way_pos.reserve(nw);
    data.relations.reserve(nr);
    relation_pos.reserve(nr);
    for (auto& c : *collected) {
      for (auto& w : c.ways) {
        way_pos.push_back(w.position);
        data.ways.push_back(std::move(w.item));
      }
      for (auto& r : c.relations) {
        relation_pos.push_back(r.position);
        data.relations.push_back(std::move(r.item));
      }
      c = CollectedBlob();
    }
    collected->clear();
    {
      std::vector<int64_t> ids;
      ids.reserve(data.ways.size());
      for (const auto& w : data.ways) ids.push_back(w.id);
      UniqueIds u = sort_unique_ids(std::move(ids));
      ctx.way_ids = std::move(u.ids);
      ctx.way_latest = std::move(u.latest);
    }
    {
      std::vector<int64_t> ids;
      ids.reserve(data.relations.size());
      for (const auto& r : data.relations) ids.push_back(r.id);
      UniqueIds u = sort_unique_ids(std::move(ids));
      ctx.relation_ids = std::move(u.ids);
      ctx.relation_latest = std::move(u.latest);
    }
    ctx.member_node_ids = relation_member_ids(data.relations, RelationMember::Node);
    ctx.member_node_seen.assign(ctx.member_node_ids.size(), 0);
    ctx.member_way_ids = relation_member_ids(data.relations, RelationMember::Way);
    ctx.member_way_seen.assign(ctx.member_way_ids.size(), 0);
  };
  if (t < 2) {
    move_elements();
    merge_node_ids(1);
  } else {
    run_scoped_workers(2, [&](size_t job) {
      if (job == 0)
        move_elements();
      else
        merge_node_ids(t - 1);
    });
  }

  // Second pass: nodes, use counts, last occurrences, members.
  auto counted = run_blobs<CountedBlob>(
      blobs, t, [&](const DataBlob& b, BlobInflater& inf) { return decode_blob_pass_b(ctx, b, inf); });
  if (!counted.ok()) return malformed(std::move(counted).error());

  put_nodes(data, ctx, *counted, t);
  data.member_way_ids = flagged(ctx.member_way_ids, ctx.member_way_seen);

  // Only the last occurrence of an id counts.
  const size_t ways_before = data.ways.size();
  keep_last_occurrences(data.ways, way_pos, ctx.way_ids, ctx.way_latest);
  keep_last_occurrences(data.relations, relation_pos, ctx.relation_ids, ctx.relation_latest);

  data.node_ids = std::move(ctx.node_ids);
  data.node_use_counts = std::move(ctx.use_counts);
  if (data.ways.size() < ways_before) {
    std::vector<int64_t> still = all_refs(data.ways);
    if (still.size() < data.node_ids.size()) {
      std::vector<uint8_t> mask(data.node_ids.size(), 0);
      size_t j = 0;
      for (size_t i = 0; i < data.node_ids.size() && j < still.size(); ++i)
        if (data.node_ids[i] == still[j]) {
          mask[i] = 1;
          ++j;
        }
      retain_by_mask(data.node_ids, mask);
      retain_by_mask(data.node_lat, mask);
      retain_by_mask(data.node_lon, mask);
      if (!data.node_use_counts.empty()) retain_by_mask(data.node_use_counts, mask);
    }
  }
  data.node_ids.shrink_to_fit();
  return data;
}

std::optional<OsmData> read_pbf_sorted(std::span<const uint8_t> file, const PbfReadOptions& options) {
  if (!options.way_filter) internal_error("read_pbf needs a way filter");
  auto scanned = scan_blobs(file);
  if (!scanned.ok() || scanned->empty()) return std::nullopt;
  return read_sorted(*scanned, options, worker_count(options.n_threads, scanned->size()));
}

Result<OsmData, StreetBuildError> read_pbf(std::span<const uint8_t> file,
                                           const PbfReadOptions& options) {
  const WorkerTeam team(options.n_threads);  // the read's parallel steps share its threads
  if (auto data = read_pbf_sorted(file, options)) return std::move(*data);
  auto data = read_pbf_two_passes(file, options);
  if (data.ok() && options.way_summarizer)
    compact_ways(*data, *options.way_summarizer, options.whole_way_filter, options.n_threads);
  return data;
}

void compact_ways(OsmData& data, const WaySummarizer& summarizer, const TagFilter* whole, unsigned n_threads) {
  if (!data.compact.ids.empty()) internal_error("compact_ways: the ways are compact already");
  std::vector<OsmWay>& ways = data.ways;
  const size_t n = ways.size();
  if (n > UINT32_MAX) internal_error("more than 2^32 ways");
  std::vector<uint32_t> order(n);  // the ways by id (stably)
  std::iota(order.begin(), order.end(), 0u);
  auto by_id = [&](uint32_t a, uint32_t b) { return ways[a].id < ways[b].id; };
  if (!std::is_sorted(order.begin(), order.end(), by_id)) std::stable_sort(order.begin(), order.end(), by_id);
  CompactWays& c = data.compact;
  c.ids.resize(n);
  c.summaries.resize(n);
  c.ref_ends.resize(n);
  uint64_t refs = 0;
  for (size_t i = 0; i < n; ++i) c.ref_ends[i] = refs += ways[order[i]].refs.size();
  c.nodes.resize(refs);
  std::vector<uint8_t> keep(n, 0);
  const IdIndex index(data.node_ids, n_threads);
  constexpr size_t kChunk = 1024;  // ways
  const size_t chunks = (n + kChunk - 1) / kChunk;
  for_each_index(worker_count(n_threads, chunks), chunks, [&](size_t, size_t k) {
    std::vector<TagView> views;
    size_t hint = 0;
    for (size_t i = k * kChunk, end = std::min(n, i + kChunk); i < end; ++i) {
      OsmWay& w = ways[order[i]];
      views.clear();
      for (const TagView t : w.tags) views.push_back(t);
      c.ids[i] = w.id;
      c.summaries[i] = summarizer.summarize(views);
      uint64_t r = i == 0 ? 0 : c.ref_ends[i - 1];
      for (int64_t ref : w.refs) {
        const NodePosition p = index.find_near(ref, hint);
        c.nodes[r++] = p.found ? static_cast<uint32_t>(p.index) : kNoNodePosition;
      }
      keep[i] = whole && whole->accepts(views);
      if (!keep[i]) w = OsmWay();
    }
  });
  std::vector<OsmWay> kept;
  for (size_t i = 0; i < n; ++i)
    if (keep[i]) kept.push_back(std::move(ways[order[i]]));
  ways = std::move(kept);
}

}  // namespace velkora
