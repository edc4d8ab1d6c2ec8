// Collections and random numbers that behave exactly like the Java libraries
// whose orders and draws reach our results:
//   TroveIntSet       a set of 32-bit keys laid out as GNU Trove 3 TIntHashSet,
//                     whose slot order is its iteration order;
//   MersenneTwister   MT19937 seeded and drawing bounded integers as Apache
//                     Commons Math 3 MersenneTwister;
//   JavaHashOrder     names kept in the bucket order of java.util.HashMap;
//   java_double_key   doubles ordered as Java's Double.compare orders them;
//   java_double_hash  Java's Double.hashCode.
// None of them is safe for concurrent use: each instance belongs to one
// search, builder or worker. Faults (broken invariants, never caused by input)
// are thrown through internal_error(); JavaHashOrder's one failure is a value.
#pragma once

#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "base/text.hpp"

namespace velkora {

namespace jcompat_detail {
// Trove's PrimeFinder capacities up to 47,447,201, ascending (numerics/generated/jcompat_primes.cpp).
inline constexpr std::size_t kTrovePrimeCount = 190;
extern const std::int32_t TROVE_PRIME_CAPACITIES[kTrovePrimeCount];
}  // namespace jcompat_detail

// Java's Double.compare order (the IEEE-754 total order with every NaN as
// the one canonical NaN, last) as a signed key: -0.0 sorts before 0.0.
inline int64_t java_double_key(double v) noexcept {
  const int64_t bits = std::isnan(v) ? int64_t{0x7ff8000000000000} : std::bit_cast<int64_t>(v);
  return bits ^ ((bits >> 63) & std::numeric_limits<int64_t>::max());
}

// Java's Double.hashCode: the bits of doubleToLongBits (every NaN as the
// canonical one), high word XOR low word.
inline std::int32_t java_double_hash(double x) noexcept {
  const std::uint64_t bits =
      std::isnan(x) ? std::uint64_t{0x7ff8000000000000} : std::bit_cast<std::uint64_t>(x);
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(bits ^ (bits >> 32)));
}

// The smallest Trove capacity prime >= n. A fault ("hash table capacity
// beyond the prime table") when n exceeds 47,447,201.
std::int32_t next_prime(std::int64_t n);

// ---------------------------------------------------------------------------
// TroveIntSet

class TroveIntSet {
 public:
  // Trove's default set (for an expected 10 keys): 23 slots, grows past 11 keys.
  TroveIntSet() : TroveIntSet(10) {}
  // A set for an expected `expected_keys` keys: next_prime(ceil(n * 2)) slots,
  // the product taken in 32-bit float as Trove does. A fault when that
  // capacity lies beyond the prime table (more than about 23.7 million keys).
  explicit TroveIntSet(std::size_t expected_keys);

  std::size_t size() const noexcept { return size_; }
  std::int32_t capacity() const noexcept { return capacity_; }
  std::int32_t free_slots() const noexcept { return free_; }
  std::int32_t max_size() const noexcept { return max_size_; }

  // Calls f(key) for every key in Trove's iteration order: from the last slot
  // down to slot 0.
  template <class F>
  void for_each(F&& f) const {
    for (std::size_t i = keys_.size(); i-- > 0;) {
      if (full_[i]) f(keys_[i]);
    }
  }
  // The keys in iteration order.
  std::vector<std::int32_t> keys() const;

 private:
  friend bool trove_add(TroveIntSet& set, std::int32_t key);

  static constexpr float kLoadFactor = 0.5f;
  enum class Probe { kInserted, kPresent };
  // Trove's double-hashing slot search; stores the key in the first empty
  // slot of its probe sequence unless it is already present.
  Probe insert(std::int32_t key);
  // Grows (or rebuilds at the same capacity) after an insertion broke the
  // size limit or used the last free slot.
  void grow();
  void set_capacity(std::int32_t capacity);

  std::vector<std::int32_t> keys_;  // slot -> key (meaningful where full)
  std::vector<std::uint8_t> full_;  // slot -> 1 when it holds a key
  std::int32_t capacity_ = 0;
  std::size_t size_ = 0;
  std::int32_t free_ = 0;
  std::int32_t max_size_ = 0;
};

inline TroveIntSet::Probe TroveIntSet::insert(std::int32_t key) {
  const auto c = static_cast<std::uint32_t>(capacity_);
  const std::uint32_t h = static_cast<std::uint32_t>(key) & 0x7FFFFFFFu;
  std::uint32_t i = h % c;
  if (!full_[i]) {
    keys_[i] = key;
    full_[i] = 1;
    return Probe::kInserted;
  }
  if (keys_[i] == key) return Probe::kPresent;

  const std::uint32_t probe = h % (c - 2) + 1;
  const std::uint32_t first = i;
  do {
    i = i >= probe ? i - probe : i + c - probe;
    if (!full_[i]) {
      keys_[i] = key;
      full_[i] = 1;
      return Probe::kInserted;
    }
    if (keys_[i] == key) return Probe::kPresent;
  } while (i != first);
  // Unreachable while the size limit holds: a set never runs out of empty slots.
  internal_error("hash table full");
}

// Adds `key`; returns false (and changes nothing) when it is already present.
// Allocates only when the set grows.
inline bool trove_add(TroveIntSet& set, std::int32_t key) {
  if (set.insert(key) == TroveIntSet::Probe::kPresent) return false;
  --set.free_;
  ++set.size_;
  if (set.size_ > static_cast<std::size_t>(set.max_size_) || set.free_ == 0) set.grow();
  return true;
}

// ---------------------------------------------------------------------------
// MersenneTwister

class MersenneTwister {
 public:
  static constexpr int kN = 624;

 private:
  friend MersenneTwister mt_from_seed(std::uint64_t seed);
  friend std::int32_t mt_next_int(MersenneTwister& mt, std::int32_t bound);
  MersenneTwister() = default;
  // The next 31 random bits (Commons Math's next(31)).
  std::int32_t next31() noexcept;
  void regenerate() noexcept;

  std::array<std::uint32_t, kN> mt_{};
  int index_ = kN;
};

// A generator in the state of Commons Math's MersenneTwister.setSeed(long):
// MT19937 init_by_array with the key {seed >> 32, seed & 0xFFFFFFFF}.
MersenneTwister mt_from_seed(std::uint64_t seed);

// A draw in [0, bound) as Commons Math's nextInt(int). A fault ("nextInt bound
// must be positive") when bound < 1.
std::int32_t mt_next_int(MersenneTwister& mt, std::int32_t bound);

inline std::int32_t MersenneTwister::next31() noexcept {
  if (index_ >= kN) regenerate();
  std::uint32_t y = mt_[index_++];
  y ^= y >> 11;
  y ^= (y << 7) & 0x9D2C5680u;
  y ^= (y << 15) & 0xEFC60000u;
  y ^= y >> 18;
  return static_cast<std::int32_t>(y >> 1);
}

// ---------------------------------------------------------------------------
// JavaHashOrder

// Java's String.hashCode of a UTF-8 text: h = 31 h + unit over its UTF-16
// code units (a character above U+FFFF as its surrogate pair, high first),
// wrapping in 32 bits. Invalid UTF-8 counts as one U+FFFD per maximal invalid
// subpart, as everywhere in the library.
std::uint32_t java_string_hash(std::string_view utf8);

// Java's String.compareTo of two UTF-8 texts: their UTF-16 code units
// compared as unsigned 16-bit numbers, a proper prefix first. Negative, 0 or
// positive. Differs from byte order only where a character above U+FFFF (a
// surrogate pair, D800 to DFFF) meets one from U+E000 to U+FFFF. Invalid
// UTF-8 counts as one U+FFFD per maximal invalid subpart.
int java_string_compare(std::string_view a, std::string_view b);

// The text of the one failure of java_hash_order_insert.
inline constexpr std::string_view kHashBucketOverflowError =
    "more than 8 names fall in the same hash bucket, and the order of the entries "
    "cannot be determined";

// Names in the iteration order of a java.util.HashMap that received them in
// the same order. `Name` is std::string (JavaHashOrder) or
// std::optional<std::string> (OptionalJavaHashOrder, whose absent name has
// hash 0 and equals only another absent name, as Java's null key).
// Holds at most 2^32 - 2 entries.
template <class Name>
class BasicJavaHashOrder {
 public:
  std::size_t size() const noexcept { return entries_.size(); }
  const Name& name(std::size_t i) const { return entries_[i].name; }
  std::uint32_t hash(std::size_t i) const { return entries_[i].hash; }
  // 0 before the first insertion, then 16, 32, ...
  std::size_t bucket_count() const noexcept { return head_.size(); }

  // Entry indices in HashMap's iteration order: buckets from 0 upward, each
  // bucket in the order its entries reached it.
  std::vector<std::size_t> iteration_order() const {
    std::vector<std::size_t> out;
    out.reserve(entries_.size());
    for (std::uint32_t h : head_) {
      for (std::uint32_t e = h; e != kNone; e = entries_[e].next) out.push_back(e);
    }
    return out;
  }

  template <class N>
  friend Result<std::size_t, std::string> java_hash_order_insert(BasicJavaHashOrder<N>& order,
                                                                  N name, std::uint32_t hash);

 private:
  static constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
  static constexpr std::size_t kInitialBuckets = 16;
  // HashMap turns a bucket of more than this many entries into a tree,
  // once it has at least kTreeBuckets buckets; below that it doubles instead.
  static constexpr std::size_t kMaxBucketLength = 8;
  static constexpr std::size_t kTreeBuckets = 64;

  struct Entry {
    std::uint32_t hash;
    Name name;
    std::uint32_t next;  // next entry of the same bucket, or kNone
  };

  std::size_t bucket_of(std::uint32_t hash) const noexcept {
    return (hash ^ (hash >> 16)) & (head_.size() - 1);
  }
  void append_to_bucket(std::size_t b, std::uint32_t e) {
    entries_[e].next = kNone;
    if (head_[b] == kNone) {
      head_[b] = e;
    } else {
      entries_[tail_[b]].next = e;
    }
    tail_[b] = e;
  }
  // Doubles the buckets; entries keep their relative order within each new
  // bucket, as in HashMap's resize split.
  void double_buckets() {
    std::vector<std::uint32_t> old_head = std::move(head_);
    head_.assign(old_head.size() * 2, kNone);
    tail_.assign(old_head.size() * 2, kNone);
    for (std::uint32_t h : old_head) {
      for (std::uint32_t e = h; e != kNone;) {
        const std::uint32_t next = entries_[e].next;
        append_to_bucket(bucket_of(entries_[e].hash), e);
        e = next;
      }
    }
  }

  std::vector<Entry> entries_;     // in insertion order
  std::vector<std::uint32_t> head_;  // bucket -> first entry, or kNone
  std::vector<std::uint32_t> tail_;  // bucket -> last entry, or kNone
};

using JavaHashOrder = BasicJavaHashOrder<std::string>;
using OptionalJavaHashOrder = BasicJavaHashOrder<std::optional<std::string>>;

// Inserts `name` with its Java hash (java_string_hash; 0 for an absent
// name). Returns the index of the entry that holds the name: a new one, or
// the one already present (then `name` is dropped and nothing changes).
// Fails with kHashBucketOverflowError, leaving the order unchanged, when the
// name would be a 9th entry in one bucket of 64 or more buckets, where
// HashMap would switch that bucket to a tree of undetermined order.
template <class N>
Result<std::size_t, std::string> java_hash_order_insert(BasicJavaHashOrder<N>& order, N name,
                                                        std::uint32_t hash) {
  using Order = BasicJavaHashOrder<N>;
  if (order.head_.empty()) {
    order.head_.assign(Order::kInitialBuckets, Order::kNone);
    order.tail_.assign(Order::kInitialBuckets, Order::kNone);
  }
  const std::size_t b = order.bucket_of(hash);
  std::size_t length = 0;
  for (std::uint32_t e = order.head_[b]; e != Order::kNone; e = order.entries_[e].next) {
    if (order.entries_[e].hash == hash && order.entries_[e].name == name) return std::size_t{e};
    ++length;
  }
  if (length + 1 > Order::kMaxBucketLength && order.head_.size() >= Order::kTreeBuckets) {
    return err(std::string(kHashBucketOverflowError));
  }
  if (order.entries_.size() >= Order::kNone - 1) internal_error("hash order beyond 2^32 - 2 names");

  const auto k = static_cast<std::uint32_t>(order.entries_.size());
  order.entries_.push_back({hash, std::move(name), Order::kNone});
  order.append_to_bucket(b, k);
  if (length + 1 > Order::kMaxBucketLength) order.double_buckets();
  if (order.entries_.size() > order.head_.size() * 3 / 4) order.double_buckets();
  return std::size_t{k};
}

}  // namespace velkora
