#include "osm/id_sort.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#include "base/text.hpp"

namespace velkora {

namespace {

// Signed order as unsigned order: INT64_MIN -> 0, -1 -> 2^63 - 1, 0 -> 2^63.
constexpr uint64_t ordered(int64_t id) noexcept {
  return static_cast<uint64_t>(id) ^ (uint64_t{1} << 63);
}

constexpr size_t kRadixBelow = 256;  // ids; shorter arrays go to std::sort
constexpr unsigned kDigitBits = 11;  // 2,048 counters (16 KiB) per digit
constexpr size_t kDigitValues = size_t{1} << kDigitBits;
constexpr uint64_t kDigitMask = kDigitValues - 1;

// LSD radix passes over data[0, n), one per digit d < digits, digit(value,
// d) in [0, kDigitValues): stable, so the result is ordered by the digits,
// the highest first. A digit that is the same for every value is skipped.
template <class T, class Digit>
void lsd_radix(T* data, size_t n, unsigned digits, Digit digit, std::vector<T>& scratch) {
  std::vector<size_t> counts(size_t{digits} * kDigitValues, 0);
  for (size_t i = 0; i < n; ++i)
    for (unsigned d = 0; d < digits; ++d) ++counts[d * kDigitValues + digit(data[i], d)];
  scratch.resize(n);
  T* src = data;
  T* dst = scratch.data();
  for (unsigned d = 0; d < digits; ++d) {
    size_t* c = counts.data() + size_t{d} * kDigitValues;
    if (c[digit(src[0], d)] == n) continue;
    size_t at = 0;
    for (size_t v = 0; v < kDigitValues; ++v) {
      const size_t k = c[v];
      c[v] = at;
      at += k;
    }
    for (size_t i = 0; i < n; ++i) {
      const T value = src[i];
      dst[c[digit(value, d)]++] = value;
    }
    std::swap(src, dst);
  }
  if (src != data) std::memcpy(data, src, n * sizeof(T));
}

// Digits needed for values 0 .. spread (spread > 0).
unsigned digits_for(uint64_t spread) noexcept {
  const unsigned bits = 64u - static_cast<unsigned>(std::countl_zero(spread));
  return (bits + kDigitBits - 1) / kDigitBits;  // 1..6
}

}  // namespace

void radix_sort_ids(std::span<int64_t> ids, std::vector<int64_t>& scratch) {
  const size_t n = ids.size();
  if (n < kRadixBelow) {
    std::sort(ids.begin(), ids.end());
    return;
  }
  uint64_t lo = UINT64_MAX, hi = 0;
  for (int64_t id : ids) {
    const uint64_t k = ordered(id);
    lo = std::min(lo, k);
    hi = std::max(hi, k);
  }
  const uint64_t spread = hi - lo;
  if (spread == 0) return;  // all equal
  lsd_radix(
      ids.data(), n, digits_for(spread),
      [lo](int64_t id, unsigned d) { return ((ordered(id) - lo) >> (d * kDigitBits)) & kDigitMask; },
      scratch);
}

void sort_unique_with_index(std::span<const int64_t> ids, std::vector<int64_t>& unique,
                            std::vector<uint32_t>& index, std::vector<uint64_t>& keys,
                            std::vector<uint64_t>& scratch) {
  const size_t n = ids.size();
  std::vector<int64_t>().swap(unique);
  std::vector<uint32_t>().swap(index);
  index.resize(n);
  if (n == 0) return;
  if (n > UINT32_MAX) internal_error("sort_unique_with_index: more than 2^32 - 1 ids");
  uint64_t lo = UINT64_MAX, hi = 0;
  for (int64_t id : ids) {
    const uint64_t k = ordered(id);
    lo = std::min(lo, k);
    hi = std::max(hi, k);
  }
  const uint64_t spread = hi - lo;
  if (spread > UINT32_MAX) {
    // Offsets do not fit beside the entry numbers: sort the ids, then find
    // each (rare: one block naming nodes more than 2^32 ids apart).
    std::vector<int64_t> sorted(ids.begin(), ids.end()), id_scratch;
    sort_unique_ids_in_place(sorted, id_scratch);
    for (size_t i = 0; i < n; ++i)
      index[i] = static_cast<uint32_t>(std::lower_bound(sorted.begin(), sorted.end(), ids[i]) - sorted.begin());
    unique = std::move(sorted);
    return;
  }
  // Key: the id's offset from the smallest in the high half, its entry
  // number in the low half; sorted by the offset alone.
  keys.resize(n);
  for (size_t i = 0; i < n; ++i) keys[i] = ((ordered(ids[i]) - lo) << 32) | i;
  if (n < kRadixBelow)
    std::sort(keys.begin(), keys.end());
  else if (spread > 0)
    lsd_radix(
        keys.data(), n, digits_for(spread),
        [](uint64_t k, unsigned d) { return (k >> (32 + d * kDigitBits)) & kDigitMask; }, scratch);
  size_t distinct = 1;
  for (size_t i = 1; i < n; ++i) distinct += (keys[i] >> 32) != (keys[i - 1] >> 32);
  unique.resize(distinct);
  uint64_t last = keys[0] >> 32;
  uint32_t at = 0;
  unique[0] = static_cast<int64_t>((lo + last) ^ (uint64_t{1} << 63));
  for (const uint64_t k : keys) {
    const uint64_t off = k >> 32;
    if (off != last) {
      unique[++at] = static_cast<int64_t>((lo + off) ^ (uint64_t{1} << 63));
      last = off;
    }
    index[k & UINT32_MAX] = at;
  }
}

void sort_unique_ids_in_place(std::vector<int64_t>& ids, std::vector<int64_t>& scratch) {
  radix_sort_ids(ids, scratch);
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
}

}  // namespace velkora
