/*
 * Checks at compile time that strong indexes do not convert implicitly and stay four bytes, then
 * at run time their invalid default, ordering, hashing and use as IdxVec keys.
 */
#include "base/ids.hpp"

#include <gtest/gtest.h>

#include <type_traits>
#include <unordered_set>

namespace velkora {
namespace {

// An index of one entity must not stand where another's is expected.
static_assert(!std::is_convertible_v<StopIdx, PatternIdx>);
static_assert(!std::is_convertible_v<std::uint32_t, StopIdx>);
static_assert(!std::is_convertible_v<StopIdx, std::uint32_t>);
static_assert(sizeof(StopIdx) == 4);

TEST(StrongIndex, DefaultIsInvalidAndIndexesItsOwnColumns) {
  EXPECT_FALSE(StopIdx().valid());
  EXPECT_EQ(StopIdx(), StopIdx::invalid());
  EXPECT_TRUE(StopIdx(0).valid());
  EXPECT_LT(StopIdx(3), StopIdx(4));

  IdxVec<StopIdx, int> names{10, 20, 30};
  EXPECT_EQ(names[StopIdx(2)], 30);
  // A plain integer reaches the vector's own operator[], as StopIdx's constructor is explicit.
  EXPECT_EQ(names[1], 20);
  EXPECT_EQ(names.next_index(), StopIdx(3));

  // The repeated index collapses only if the hash agrees with equality.
  std::unordered_set<PatternIdx> seen{PatternIdx(1), PatternIdx(1), PatternIdx(2)};
  EXPECT_EQ(seen.size(), 2u);
}

}  // namespace
}  // namespace velkora
