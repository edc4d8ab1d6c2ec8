// TroveIntSet, MersenneTwister and JavaHashOrder against GNU Trove 3.0.3,
// commons-math3 3.6.1 and java.util.HashMap (reference values made by
// tests/reference/numerics/NumericsReference.java).
#include "numerics/jcompat.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <limits>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "numerics_reference.hpp"
#include "base/text.hpp"

namespace velkora {
namespace {

using testing::digest_mix;
using testing::fields;
using testing::kDigestStart;
using testing::SplitMix64;

// The file is read once, on the first call, and the lines then stay in a function-local static
// that all reference tests share. The reference returned stays valid until the program ends.
const std::vector<std::string>& reference_lines() {
  static const std::vector<std::string> lines =
      testing::read_reference_lines(testing::numerics_reference_path("jcompat.ref.gz"));
  return lines;
}

// The reference records of one kind, each with the lines that follow it up to
// the next record of a top-level kind.
std::vector<std::vector<std::vector<std::string>>> records(const std::string& kind) {
  // Words that open a new record. A line starting with any other word counts as a continuation, so
  // a new record kind in the reference file must be added here, or its lines would be attached to
  // the record before it.
  static const std::set<std::string> top = {"trove_capacity", "trove", "mt", "mt_digest", "hash", "hashmap"};
  std::vector<std::vector<std::vector<std::string>>> out;
  bool in = false;
  for (const auto& line : reference_lines()) {
    auto f = fields(line);
    if (top.count(f[0])) {
      in = f[0] == kind;
      // A header of another kind also ends the current record: `in` turns false and its
      // continuation lines are skipped along with it.
      if (in) out.push_back({});
    }
    if (in) out.back().push_back(std::move(f));
  }
  // Without this check a misspelt or missing kind would give an empty vector, and the callers'
  // loops would pass without comparing anything.
  EXPECT_FALSE(out.empty()) << "no reference records of kind " << kind;
  return out;
}

// Returns the message of the logic_error that f throws. "no fault" stands for a normal return, so
// a missing throw shows up as a text mismatch in the caller; exceptions of other types pass
// through.
std::string fault_text(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::logic_error& e) {
    return e.what();
  }
  return "no fault";
}

// Size, capacity, free slots and maximum size, in the field order of the reference records, so
// that one string comparison covers all four.
std::string state(const TroveIntSet& s) {
  return std::to_string(s.size()) + " " + std::to_string(s.capacity()) + " " +
         std::to_string(s.free_slots()) + " " + std::to_string(s.max_size());
}

// ---------------------------------------------------------------- TroveIntSet

TEST(TroveIntSet, CapacityOfNewSetsMatchesTrove) {
  for (const auto& rec : records("trove_capacity")) {
    const auto& f = rec[0];
    const TroveIntSet s(std::stoul(f[1]));
    EXPECT_EQ(state(s), f[2] + " " + f[3] + " " + f[4] + " " + f[5]) << "expected keys " << f[1];
  }
  // A default set has 23 slots and holds 11 keys, half the slots rounded down. For 100 expected
  // keys about 200 slots are needed, and the next capacity in the prime table is 277.
  EXPECT_EQ(state(TroveIntSet()), "0 23 23 11");
  EXPECT_EQ(TroveIntSet(100).capacity(), 277);
}

TEST(TroveIntSet, GrowthAndIterationOrderMatchTrove) {
  // A record has four lines: the header with the recipe for the keys, the final state, the growth
  // steps, and the iteration digest, which the keys themselves may follow.
  for (const auto& rec : records("trove")) {
    const auto& f = rec[0];
    SCOPED_TRACE("sequence " + f[1]);
    const long expected = std::stol(f[2]);
    const std::string gen = f[3];
    const std::size_t count = std::stoul(f[4]);
    const std::uint64_t seed = std::stoull(f[5]);
    // The limits are 64-bit so that hi - lo + 1 cannot overflow: for the whole int32 range it is
    // 4294967296.
    const std::int64_t lo = std::stoll(f[6]), hi = std::stoll(f[7]);

    // A negative expected size in the record selects the default constructor.
    TroveIntSet s = expected < 0 ? TroveIntSet() : TroveIntSet(static_cast<std::size_t>(expected));
    SplitMix64 r(seed);
    std::string growth = "growth";
    std::int32_t capacity = s.capacity();
    for (std::size_t i = 0; i < count; i++) {
      // "range" counts up from lo and draws nothing from r; other generators pick from lo to hi
      // inclusive. Random keys may repeat, so count is the number of insertions tried, not the
      // final size.
      const std::int64_t k = gen == "range" ? lo + static_cast<std::int64_t>(i)
                                            : lo + static_cast<std::int64_t>(r.next() % static_cast<std::uint64_t>(hi - lo + 1));
      trove_add(s, static_cast<std::int32_t>(k));
      if (s.capacity() != capacity) {
        capacity = s.capacity();
        // The size is taken after the insertion and so includes the key that caused the growth. A
        // default set filled with distinct keys logs "12:47" first.
        growth += " " + std::to_string(s.size()) + ":" + std::to_string(capacity);
      }
      // Nothing is removed here, so each slot is either free or holds a key, also right after a
      // rehash.
      ASSERT_EQ(static_cast<std::size_t>(s.free_slots()) + s.size(), static_cast<std::size_t>(s.capacity()));
    }
    // Must come before the accesses to rec[1] to rec[3]; a short record would otherwise be read
    // out of bounds.
    ASSERT_EQ(rec.size(), 4u);
    EXPECT_EQ(state(s), rec[1][1] + " " + rec[1][2] + " " + rec[1][3] + " " + rec[1][4]);
    std::string ref_growth = "growth";
    for (std::size_t i = 1; i < rec[2].size(); i++) ref_growth += " " + rec[2][i];
    EXPECT_EQ(growth, ref_growth);

    std::uint64_t h = kDigestStart;
    std::vector<std::string> keys;
    s.for_each([&](std::int32_t k) {
      // The key is sign-extended before mixing, so -1 enters the digest as 64 one bits. Casting
      // through uint32_t instead would change the digest of negative keys.
      h = digest_mix(h, static_cast<std::uint64_t>(static_cast<std::int64_t>(k)));
      keys.push_back(std::to_string(k));
    });
    EXPECT_EQ(h, std::stoull(rec[3][1], nullptr, 16)) << "iteration order";
    // The digest only tells that the order differs; where the record lists the keys, this
    // comparison shows which ones.
    if (rec[3].size() > 2) {
      EXPECT_EQ(keys, std::vector<std::string>(rec[3].begin() + 2, rec[3].end()));
    }
    EXPECT_EQ(s.keys().size(), s.size());
  }
}

TEST(TroveIntSet, DefaultSetGrowsAtTheTwelfthKey) {
  TroveIntSet s;
  for (int k = 0; k < 10; k++) EXPECT_TRUE(trove_add(s, k));
  // Key k sits in slot k; iteration runs from the last slot down.
  EXPECT_EQ(s.keys(), (std::vector<std::int32_t>{9, 8, 7, 6, 5, 4, 3, 2, 1, 0}));
  EXPECT_FALSE(trove_add(s, 3));
  EXPECT_EQ(s.size(), 10u);
  // The 11th key reaches the maximum size of 11 without growth. The 12th exceeds it: 47 slots, 35
  // of them free, and a new maximum of 23.
  trove_add(s, 10);
  EXPECT_EQ(state(s), "11 23 12 11");
  trove_add(s, 11);
  EXPECT_EQ(state(s), "12 47 35 23");
}

TEST(TroveIntSet, PrimeTableAndItsLimit) {
  // The result is the smallest table entry not below n, and at least 3. The table skips primes: 24
  // gives 31, not 29, and 198 gives 277, not 199.
  const std::pair<std::int64_t, std::int32_t> cases[] = {
      {-5, 3}, {0, 3}, {3, 3}, {4, 5}, {20, 23}, {23, 23}, {24, 31}, {198, 277}, {47447201, 47447201}};
  for (const auto& [n, p] : cases) EXPECT_EQ(next_prime(n), p) << n;
  const std::string beyond = "internal error: hash table capacity beyond the prime table";
  EXPECT_EQ(fault_text([] { next_prime(47447202); }), beyond);
  // 2 x 23,723,601 rounds to 47,447,200 in float and still fits.
  EXPECT_EQ(TroveIntSet(23723601).capacity(), 47447201);
  // Doubled, this is 47,447,206, which rounds to 47,447,208 in float and so passes the last table
  // entry, 47,447,201.
  EXPECT_EQ(fault_text([] { TroveIntSet s(23723603); }), beyond);
}

// ------------------------------------------------------------ MersenneTwister

TEST(MersenneTwister, DrawsMatchCommonsMath) {
  for (const auto& rec : records("mt")) {
    const auto& f = rec[0];
    const auto seed = static_cast<std::uint64_t>(std::stoll(f[1]));
    const auto bound = static_cast<std::int32_t>(std::stol(f[2]));
    const std::size_t count = std::stoul(f[3]);
    // The expected draws follow the four header fields on the same line, so the length is checked
    // before f[4 + i] is read.
    ASSERT_EQ(f.size(), 4 + count);
    MersenneTwister mt = mt_from_seed(seed);
    for (std::size_t i = 0; i < count; i++) {
      // Draws come from one running generator, so after a first mismatch the later ones say
      // little; ASSERT stops there.
      ASSERT_EQ(std::to_string(mt_next_int(mt, bound)), f[4 + i])
          << "seed " << f[1] << " bound " << bound << " draw " << i;
    }
  }
  // These records hold one digest over all draws, in order, instead of the draws themselves.
  for (const auto& rec : records("mt_digest")) {
    const auto& f = rec[0];
    MersenneTwister mt = mt_from_seed(static_cast<std::uint64_t>(std::stoll(f[1])));
    const auto bound = static_cast<std::int32_t>(std::stol(f[2]));
    std::uint64_t h = kDigestStart;
    for (std::size_t i = 0, n = std::stoul(f[3]); i < n; i++) {
      h = digest_mix(h, static_cast<std::uint64_t>(static_cast<std::int64_t>(mt_next_int(mt, bound))));
    }
    EXPECT_EQ(h, std::stoull(f[4], nullptr, 16)) << "seed " << f[1] << " bound " << bound;
  }
}

TEST(MersenneTwister, SmallBoundsAndFaults) {
  MersenneTwister mt = mt_from_seed(0);
  EXPECT_EQ(mt_next_int(mt, 1000), 836);
  EXPECT_EQ(mt_next_int(mt, 1000), 530);
  EXPECT_EQ(mt_next_int(mt, 1000), 802);
  for (int i = 0; i < 2000; i++) ASSERT_EQ(mt_next_int(mt, 1), 0);
  const std::string bad = "internal error: nextInt bound must be positive";
  EXPECT_EQ(fault_text([&] { mt_next_int(mt, 0); }), bad);
  EXPECT_EQ(fault_text([&] { mt_next_int(mt, -7); }), bad);
}

// -------------------------------------------------------------- JavaHashOrder

std::optional<std::string> decode_name(const std::string& hex) {
  // "-" is an absent name and "=" the empty text, whose hex form would have no characters at all.
  // Other names are two hex digits per byte: "4161" gives "Aa".
  if (hex == "-") return std::nullopt;
  if (hex == "=") return std::string();
  std::string s;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    s.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return s;
}

TEST(JavaStringHash, MatchesStringHashCode) {
  for (const auto& rec : records("hash")) {
    const auto& f = rec[0];
    const std::string text = decode_name(f[1]).value();
    // Java's hashCode is a signed int, so the unsigned hash is reinterpreted first: 0xFFFFFFFF has
    // to compare as -1.
    EXPECT_EQ(static_cast<std::int32_t>(java_string_hash(text)), std::stol(f[2])) << f[1];
  }
  // Invalid UTF-8 hashes as its repaired text (one U+FFFD per maximal subpart).
  for (std::string bad : {std::string("\xED\xA0\x80"), std::string("a\xC3"), std::string("\xF0\x80\x80\x80z")}) {
    EXPECT_EQ(java_string_hash(bad), java_string_hash(repair_utf8(bad)));
  }
  // A lone lead byte is repaired to a single U+FFFD, and the hash of a one-character string is
  // that character's code.
  EXPECT_EQ(java_string_hash("\xC3"), 0xFFFDu);
}

std::uint32_t hash_of(const std::string& n) { return java_string_hash(n); }
// HashMap gives a null key the hash 0. The empty text hashes to 0 too, so only the equality test
// keeps the two apart.
std::uint32_t hash_of(const std::optional<std::string>& n) { return n ? java_string_hash(*n) : 0; }

template <class Name>
std::vector<std::size_t> insert_all(BasicJavaHashOrder<Name>& order, const std::vector<Name>& names) {
  std::vector<std::size_t> got;
  for (const auto& n : names) {
    auto r = java_hash_order_insert(order, n, hash_of(n));
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
    // A failed insertion still adds an element, so got[i] keeps belonging to names[i].
    got.push_back(r.ok() ? *r : SIZE_MAX);
  }
  return got;
}

TEST(JavaHashOrder, IterationOrderMatchesHashMap) {
  for (const auto& rec : records("hashmap")) {
    SCOPED_TRACE("names " + rec[0][1]);
    ASSERT_EQ(rec.size(), 3u);
    std::vector<std::optional<std::string>> names;
    bool any_absent = false;
    for (std::size_t i = 1; i < rec[1].size(); i++) {
      names.push_back(decode_name(rec[1][i]));
      any_absent |= !names.back();
    }
    ASSERT_EQ(names.size(), std::stoul(rec[0][2]));
    std::vector<std::size_t> ref_order;
    for (std::size_t i = 1; i < rec[2].size(); i++) ref_order.push_back(std::stoul(rec[2][i]));

    // Entry indices count distinct names in order of first insertion, as the
    // reference's map values do.
    OptionalJavaHashOrder order;
    insert_all(order, names);
    EXPECT_EQ(order.iteration_order(), ref_order);
    // Plain names cannot be absent, so *n is valid only under this condition. Both key types must
    // then give the same order.
    if (!any_absent) {
      JavaHashOrder plain;
      std::vector<std::string> texts;
      for (const auto& n : names) texts.push_back(*n);
      insert_all(plain, texts);
      EXPECT_EQ(plain.iteration_order(), ref_order);
    }
  }
}

std::vector<std::string> same_hash_names(int n) {
  // Words over the blocks "Aa" and "BB", which share one String.hashCode.
  std::vector<std::string> out;
  for (int i = 0; i < n; i++) {
    std::string s;
    // Bits 3 to 0 of i choose the four blocks: i = 5 gives "AaBBAaBB". The hashes agree because 65
    // * 31 + 97 and 66 * 31 + 66 are both 2112. Names are distinct only for i below 16.
    for (int b = 3; b >= 0; b--) s += ((i >> b) & 1) ? "BB" : "Aa";
    out.push_back(s);
  }
  return out;
}

TEST(JavaHashOrder, OneBucketDoublesTwiceThenFails) {
  const auto names = same_hash_names(11);
  JavaHashOrder order;
  std::vector<std::size_t> buckets;
  for (int i = 0; i < 10; i++) {
    auto r = java_hash_order_insert(order, names[i], java_string_hash(names[i]));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, static_cast<std::size_t>(i));
    buckets.push_back(order.bucket_count());
  }
  // The 9th and 10th entry of one bucket double the buckets instead of making
  // a tree.
  EXPECT_EQ(buckets, (std::vector<std::size_t>{16, 16, 16, 16, 16, 16, 16, 16, 32, 64}));
  // Equal hashes stay together however often the buckets double, so the order within the bucket
  // remains that of insertion.
  EXPECT_EQ(order.iteration_order(), (std::vector<std::size_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));

  // With 64 buckets HashMap would now turn the bucket into a tree, so doubling is no longer the
  // answer and the insertion reports an error.
  auto r = java_hash_order_insert(order, names[10], java_string_hash(names[10]));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(),
            "more than 8 names fall in the same hash bucket, and the order of the entries cannot be "
            "determined");
  EXPECT_EQ(order.size(), 10u);  // the failed insertion left no trace
  EXPECT_EQ(order.iteration_order().size(), 10u);
  // A name already present is still found.
  auto again = java_hash_order_insert(order, names[4], java_string_hash(names[4]));
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, 4u);
}

TEST(JavaHashOrder, BucketsDoubleAtThreeQuartersAndDuplicatesKeepTheirIndex) {
  JavaHashOrder order;
  EXPECT_EQ(order.bucket_count(), 0u);
  for (int i = 0; i < 12; i++) {
    const std::string n = "stop" + std::to_string(i);
    ASSERT_TRUE(java_hash_order_insert(order, n, java_string_hash(n)).ok());
  }
  // 16 buckets carry 16 * 0.75 = 12 entries. The 13th distinct name, "stop12" below, doubles them
  // to 32.
  EXPECT_EQ(order.bucket_count(), 16u);
  const auto before = order.iteration_order();
  auto dup = java_hash_order_insert(order, std::string("stop3"), java_string_hash("stop3"));
  ASSERT_TRUE(dup.ok());
  EXPECT_EQ(*dup, 3u);
  EXPECT_EQ(order.size(), 12u);
  EXPECT_EQ(order.iteration_order(), before);
  ASSERT_TRUE(java_hash_order_insert(order, std::string("stop12"), java_string_hash("stop12")).ok());
  EXPECT_EQ(order.bucket_count(), 32u);

  // An absent name equals only another absent name, never the empty text.
  OptionalJavaHashOrder opt;
  EXPECT_EQ(*java_hash_order_insert(opt, std::optional<std::string>(), 0), 0u);
  // Both keys are passed with hash 0 and land in the same bucket, so this checks that equality,
  // not the hash, separates them.
  EXPECT_EQ(*java_hash_order_insert(opt, std::optional<std::string>(""), 0), 1u);
  EXPECT_EQ(*java_hash_order_insert(opt, std::optional<std::string>(), 0), 0u);
  EXPECT_EQ(opt.size(), 2u);
}

TEST(JavaDoubleKey, OrdersAsDoubleCompare) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Strictly ascending, so comparing neighbours is enough. Unlike operator<, the key must put -0.0
  // below 0.0 and NaN above infinity.
  const double in_order[] = {-std::numeric_limits<double>::infinity(), -1.5, -4.9e-324, -0.0, 0.0,
                             4.9e-324, 1.5, std::numeric_limits<double>::infinity(), nan};
  for (size_t i = 0; i + 1 < std::size(in_order); ++i)
    EXPECT_LT(java_double_key(in_order[i]), java_double_key(in_order[i + 1])) << i;
  // Every NaN is the one NaN.
  EXPECT_EQ(java_double_key(-nan), java_double_key(nan));
  // This NaN has other payload bits than quiet_NaN(). Keys made from the raw bits would differ, so
  // NaNs have to be mapped to one pattern first.
  EXPECT_EQ(java_double_key(std::bit_cast<double>(uint64_t{0x7ff0000000000001})), java_double_key(nan));
}

}  // namespace
}  // namespace velkora
