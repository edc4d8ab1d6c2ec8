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
  const unsigned bits = 64u - static_cast<unsigned>(std::countl_zero(spread));
  const unsigned digits = (bits + kDigitBits - 1) / kDigitBits;  // 1..6

  std::vector<size_t> counts(size_t{digits} * kDigitValues, 0);
  for (int64_t id : ids) {
    const uint64_t off = ordered(id) - lo;
    for (unsigned d = 0; d < digits; ++d)
      ++counts[d * kDigitValues + ((off >> (d * kDigitBits)) & kDigitMask)];
  }

  scratch.resize(n);
  int64_t* src = ids.data();
  int64_t* dst = scratch.data();
  for (unsigned d = 0; d < digits; ++d) {
    size_t* c = counts.data() + size_t{d} * kDigitValues;
    const unsigned shift = d * kDigitBits;
    // A digit that is the same for every id leaves the order as it is.
    if (c[((ordered(src[0]) - lo) >> shift) & kDigitMask] == n) continue;
    size_t at = 0;
    for (size_t v = 0; v < kDigitValues; ++v) {
      const size_t k = c[v];
      c[v] = at;
      at += k;
    }
    for (size_t i = 0; i < n; ++i) {
      const int64_t id = src[i];
      dst[c[((ordered(id) - lo) >> shift) & kDigitMask]++] = id;
    }
    std::swap(src, dst);
  }
  if (src != ids.data()) std::memcpy(ids.data(), src, n * sizeof(int64_t));
}

void sort_unique_ids_in_place(std::vector<int64_t>& ids, std::vector<int64_t>& scratch) {
  radix_sort_ids(ids, scratch);
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
}

}  // namespace velkora
