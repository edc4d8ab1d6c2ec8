#include "osm/id_index.hpp"

#include <algorithm>

#include "base/text.hpp"
#include "parallel/workers.hpp"

namespace velkora {

namespace {

// Signed order as unsigned order: INT64_MIN -> 0, -1 -> 2^63 - 1, 0 -> 2^63.
constexpr uint64_t ordered(int64_t id) noexcept {
  return static_cast<uint64_t>(id) ^ (uint64_t{1} << 63);
}

// Ids from a hint that find_near searches before the table (one or two cache lines).
constexpr size_t kNearIds = 8;

// Average ids per span of an IdIndex.
constexpr size_t kIdsPerSpan = 8;

}  // namespace

IdIndex::IdIndex(std::span<const int64_t> sorted_ids, size_t n_threads) : ids_(sorted_ids) {
  const size_t n = ids_.size();
  if (n == 0) return;
  if (n > UINT32_MAX) internal_error("IdIndex: more than 2^32 - 1 ids");
  first_ = ordered(ids_.front());
  const uint64_t spread = ordered(ids_.back()) - first_;
  const uint64_t target = std::max<uint64_t>(1, n / kIdsPerSpan);  // spans wanted
  while (shift_ < 63 && (spread >> shift_) >= target) ++shift_;
  const size_t spans = static_cast<size_t>(spread >> shift_) + 1;  // <= max(target, 2)
  start_.resize(spans + 1);
  // Span s starts at the first id of a span >= s: each id whose span is
  // above its predecessor's starts the spans between them, and the spans
  // after the last id's start at n. Every entry is written once, so slices
  // of the ids fill the table on the workers.
  auto span_of = [&](size_t i) { return static_cast<size_t>((ordered(ids_[i]) - first_) >> shift_); };
  auto fill = [&](size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) {
      const size_t s1 = span_of(i);
      for (size_t s = i == 0 ? 0 : span_of(i - 1) + 1; s <= s1; ++s) start_[s] = static_cast<uint32_t>(i);
    }
  };
  constexpr size_t kSlice = size_t{1} << 18;  // ids
  const size_t slices = (n + kSlice - 1) / kSlice;
  const size_t workers = worker_count(n_threads, slices);
  if (workers >= 2)
    for_each_index(workers, slices, [&](size_t, size_t k) { fill(k * kSlice, std::min(n, (k + 1) * kSlice)); });
  else
    fill(0, n);
  for (size_t s = span_of(n - 1) + 1; s <= spans; ++s) start_[s] = static_cast<uint32_t>(n);
}

NodePosition IdIndex::find(int64_t id) const noexcept {
  const size_t n = ids_.size();
  if (n == 0) return {false, 0};
  const uint64_t k = ordered(id);
  if (k < first_) return {false, 0};
  const uint64_t span = (k - first_) >> shift_;
  if (span >= start_.size() - 1) return {false, n};
  const int64_t* lo = ids_.data() + start_[span];
  const int64_t* hi = ids_.data() + start_[span + 1];
  const int64_t* at = std::lower_bound(lo, hi, id);
  const size_t i = static_cast<size_t>(at - ids_.data());
  return {at != hi && *at == id, i};
}

NodePosition IdIndex::find_near(int64_t id, size_t& hint) const noexcept {
  const size_t n = ids_.size();
  const size_t h = hint;
  // ids_[h] < id <= ids_[last]: the answer lies in (h, last].
  if (h < n && ids_[h] < id) {
    const size_t last = std::min(n - 1, h + kNearIds);
    if (id <= ids_[last]) {
      const int64_t* at = std::lower_bound(ids_.data() + h + 1, ids_.data() + last, id);
      const size_t i = static_cast<size_t>(at - ids_.data());
      hint = i;
      return {ids_[i] == id, i};
    }
  } else if (h < n && ids_[h] == id) {
    return {true, h};
  } else if (h < n && (h == 0 || ids_[h - 1] < id)) {
    return {false, h};  // ids_[h - 1] < id < ids_[h]: absent, inserted at h (a walk over absent ids)
  }
  NodePosition p = find(id);
  hint = p.index;
  return p;
}

NodePosition gallop_find(std::span<const int64_t> sorted_ids, int64_t id, size_t& hint) noexcept {
  const int64_t* ids = sorted_ids.data();
  const size_t n = sorted_ids.size(), h = std::min(hint, n);
  size_t lo, hi;  // the answer lies in [lo, hi]
  if (h < n && ids[h] < id) {
    // Right of h: ids[lo - 1] < id throughout.
    size_t step = 1;
    lo = h + 1;
    hi = std::min(n, lo + step);
    while (hi < n && ids[hi - 1] < id) {
      lo = hi;
      step *= 2;
      hi = std::min(n, lo + step);
    }
  } else {
    // At or left of h: the answer is at most hi, with hi == n or ids[hi] >= id.
    size_t step = 1;
    hi = h;
    lo = hi >= step ? hi - step : 0;
    while (lo > 0 && ids[lo] >= id) {
      hi = lo;
      step *= 2;
      lo = hi >= step ? hi - step : 0;
    }
  }
  const size_t i = static_cast<size_t>(std::lower_bound(ids + lo, ids + hi, id) - ids);
  hint = i;
  return {i < n && ids[i] == id, i};
}

}  // namespace velkora
