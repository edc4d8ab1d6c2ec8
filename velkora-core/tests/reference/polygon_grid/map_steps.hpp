// Random step sequences over a hash map keyed by isoband grid points: insert
// (of an absent key), erase (present or not) and clear, with keys of a small
// domain, keys whose whole hashes collide, and keys that share buckets. After
// every step the map's state (bucket count, size, keys in iteration order)
// is folded into a running digest; the digest is reported every
// kCheckpointEvery steps and after the last step of a sequence.
//
// Standard C++ only (with the header-only SplitMix64 of the test support):
// it is included by the reference maker, built against libstdc++ or libc++,
// and by the core's tests, which replay the same steps on the polygon grid.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "../../support/split_mix.hpp"

namespace map_steps {

struct Key {
  int32_t row;
  int32_t col;
  uint8_t kind;
  friend bool operator==(const Key&, const Key&) = default;
};

// The polygon grid's hash: (row << 30) ^ (col * 8) ^ kind in 64 bits.
inline uint64_t key_hash(const Key& k) noexcept {
  return (static_cast<uint64_t>(static_cast<int64_t>(k.row)) << 30) ^
         (static_cast<uint64_t>(static_cast<int64_t>(k.col)) * 8) ^ k.kind;
}
struct KeyHash {
  size_t operator()(const Key& k) const noexcept { return static_cast<size_t>(key_hash(k)); }
};

using Random = velkora::testing::SplitMix64;

inline constexpr uint64_t kDigestStart = 0xcbf29ce484222325ULL;
inline uint64_t mix(uint64_t h, uint64_t v) { return (h ^ v) * 0x100000001b3ULL; }
inline constexpr int kCheckpointEvery = 64;

struct Sequence {
  uint64_t seed;
  int steps;
  int32_t rows, cols;  // key domain
  int insert_percent;  // of the steps that are not clears
  int clear_per_mille;
};

// Short ones pass many growth steps from few keys, long ones reach 10273
// buckets (5597 keys); every one mixes in colliding keys.
inline constexpr Sequence kSequences[] = {
    {1, 300, 4, 4, 70, 20},       {2, 2000, 10, 12, 75, 2},    {3, 4000, 40, 40, 80, 1},
    {4, 6000, 60, 70, 70, 0},     {5, 8000, 80, 90, 85, 1},    {6, 4000, 3, 200, 60, 5},
    {7, 4000, 200, 3, 60, 5},     {8, 6000, 2000, 2000, 90, 0}, {9, 1500, 6, 6, 55, 30},
    {10, 8000, 300, 300, 65, 0},
};

// A key of the sequence's domain; one in eight is the twin of a domain key
// whose hash equals that key's: (row, col + 2^27) hashes as (row ^ 1, col).
inline Key draw_key(Random& rnd, const Sequence& s) {
  static constexpr uint8_t kinds[3] = {0, 2, 4};
  Key k{static_cast<int32_t>(rnd.below(static_cast<uint32_t>(s.rows))),
        static_cast<int32_t>(rnd.below(static_cast<uint32_t>(s.cols))), kinds[rnd.below(3)]};
  if (rnd.below(8) == 0) {
    k.row ^= 1;
    k.col += 1 << 27;
  }
  return k;
}

// Map: contains(Key), insert(Key), erase(Key), clear(), bucket_count(),
// size(), and for_each_key(f) in iteration order. `step(index, op, map)` is
// called after every step (op 'i', 'e', 'c', or 'f' for an insert of a
// present key, which only looks it up); `checkpoint(index, digest)` as above.
template <class Map, class Step, class Checkpoint>
void run_sequence(const Sequence& s, Map& map, Step&& step, Checkpoint&& checkpoint) {
  Random rnd(s.seed);
  uint64_t digest = kDigestStart;
  for (int i = 0; i < s.steps; ++i) {
    char op;
    if (static_cast<int>(rnd.below(1000)) < s.clear_per_mille) {
      map.clear();
      op = 'c';
    } else if (static_cast<int>(rnd.below(100)) < s.insert_percent) {
      const Key k = draw_key(rnd, s);
      if (map.contains(k)) {
        op = 'f';
      } else {
        map.insert(k);
        op = 'i';
      }
    } else {
      map.erase(draw_key(rnd, s));
      op = 'e';
    }
    step(i, op, map);
    digest = mix(mix(digest, map.bucket_count()), map.size());
    map.for_each_key([&](const Key& k) { digest = mix(digest, key_hash(k) ^ (uint64_t{k.kind} << 56)); });
    if ((i + 1) % kCheckpointEvery == 0 || i + 1 == s.steps) checkpoint(i, digest);
  }
}

// The text of a checkpoint line: "SEED STEP BUCKETS SIZE DIGEST".
inline std::string checkpoint_line(uint64_t seed, int step, size_t buckets, size_t size, uint64_t digest) {
  static const char* hexd = "0123456789abcdef";
  std::string d(16, '0');
  for (int i = 15; i >= 0; --i, digest >>= 4) d[static_cast<size_t>(i)] = hexd[digest & 15];
  return std::to_string(seed) + " " + std::to_string(step) + " " + std::to_string(buckets) + " " +
         std::to_string(size) + " " + d;
}

}  // namespace map_steps
