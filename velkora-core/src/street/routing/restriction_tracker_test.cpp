#include "street/routing/restriction_tracker.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "street_fixture.hpp"

namespace velkora {
namespace {

using testing::StreetFixture;
namespace ff = testing::fixture_flags;

// Four one-way car streets in a line, v0 -a-> v1 -x-> v2 -y-> v3 -z-> v4.
struct Line {
  StreetFixture f;
  uint32_t a, x, y, z;
  Line() {
    uint32_t v[5];
    for (uint32_t i = 0; i < 5; ++i) v[i] = f.vertex(45 + 0.001 * i, 7);
    auto street = [&](uint32_t from, uint32_t to) {
      return 2 * f.pair(from, to, {.length_mm = 100'000, .forward = ff::kAll, .backward = 0,
                                   .forward_cms = 1000, .bearing_in = 0, .bearing_out = 0});
    };
    a = street(v[0], v[1]);
    x = street(v[1], v[2]);
    y = street(v[2], v[3]);
    z = street(v[3], v[4]);
  }
};

TEST(RestrictionTracker, ForwardStartAndAdvance) {
  Line n;
  uint32_t a = n.a, x = n.x, y = n.y, z = n.z;
  n.f.restriction({.from = a, .via = {x, y}, .to = z});            // 0
  n.f.restriction({.from = x, .to = y, .is_only = true});          // 1
  n.f.restriction({.from = a, .via = {x}, .to = y, .is_only = true});  // 2
  StreetLayer l = n.f.build();
  const RestrictionTracker tracker = RestrictionTracker::forward(l);

  RestrictionStates st = {{0, 3}, {1, 2}};
  tracker.start(st, EdgeIdx(a));  // restarts 0, adds 2
  RestrictionStates want = {{0, 1}, {1, 2}, {2, 1}};
  EXPECT_EQ(st, want);
  RestrictionStates none;
  tracker.start(none, EdgeIdx(z));  // z starts nothing
  EXPECT_TRUE(none.empty());

  struct Case {
    RestrictionStates in;
    uint32_t next;
    std::optional<RestrictionStates> out;
  } cases[] = {
      {{{0, 1}}, x, RestrictionStates{{0, 2}}},  // on the via path
      {{{0, 1}}, z, RestrictionStates{}},        // "no" left early: dropped
      {{{0, 3}}, z, std::nullopt},               // "no" completed onto its to edge
      {{{0, 3}}, y, RestrictionStates{}},        // "no" completed elsewhere: dropped
      {{{2, 1}}, y, std::nullopt},               // "only" left early
      {{{2, 2}}, z, std::nullopt},               // "only" not onto its to edge
      {{{2, 2}}, y, RestrictionStates{}},        // "only" onto its to edge
      {{{0, 1}, {2, 1}}, x, RestrictionStates{{0, 2}, {2, 2}}},
      {{{0, 2}, {2, 2}}, z, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(tracker.advance(c.in, EdgeIdx(c.next)), c.out);
}

// Backward, a "no" record starts on its to edge, meets its via edges last to
// first and forbids its from edge; the via positions can be chosen.
TEST(RestrictionTracker, BackwardMeetsTheViaEdgesLastToFirst) {
  Line n;
  n.f.restriction({.from = n.a, .via = {n.x, n.y}, .to = n.z});
  StreetLayer l = n.f.build();
  ASSERT_EQ(l.no_turn_restrictions.size(), 1u);
  const RestrictionTracker tracker = RestrictionTracker::backward(l);
  EXPECT_TRUE(tracker.is_backward());
  EXPECT_EQ(tracker.record(0).decision(), EdgeIdx(n.a));
  EXPECT_EQ(tracker.record(0).via(0), EdgeIdx(n.y));

  RestrictionStates st;
  tracker.start(st, EdgeIdx(n.a));  // the from edge starts nothing backward
  EXPECT_TRUE(st.empty());
  tracker.start(st, EdgeIdx(n.z));
  EXPECT_EQ(st, (RestrictionStates{{0, 1}}));
  EXPECT_EQ(tracker.advance(st, EdgeIdx(n.y)), (RestrictionStates{{0, 2}}));
  EXPECT_EQ(tracker.advance(st, EdgeIdx(n.x)), RestrictionStates{});  // left early: dropped
  EXPECT_EQ(tracker.advance(RestrictionStates{{0, 3}}, EdgeIdx(n.a)), std::nullopt);   // onto the from edge
  EXPECT_EQ(tracker.advance(RestrictionStates{{0, 3}}, EdgeIdx(n.z)), RestrictionStates{});
  // A chosen position: the mirror of position 0 is the first via edge x.
  const auto mirrored = tracker.advance(st, EdgeIdx(n.x), [](uint32_t, const RestrictionRecord& r, size_t l) {
    return r.via_count() - 1 - l;
  });
  EXPECT_EQ(mirrored, (RestrictionStates{{0, 2}}));
}

}  // namespace
}  // namespace velkora
