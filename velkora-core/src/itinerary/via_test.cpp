#include "itinerary/via.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "street/routing/router.hpp"
#include "street_fixture.hpp"

namespace velkora {
namespace {

using testing::StreetFixture;
namespace ff = testing::fixture_flags;
using Bytes = std::vector<uint8_t>;

P2pSpeeds speeds() { return {speed_mps(3.6), speed_mps(12), 2}; }

TEST(ViaWayRecorder, HandsTheUnusedScriptAndMovesTheMemo) {
  struct Case {
    const char* what;
    std::optional<Bytes> script;
    Bytes choices;
    std::optional<Bytes> replay;  // what the search gets
  } cases[] = {
      {"script 0 1 1, one choice made", Bytes{0, 1, 1}, {0}, Bytes{1, 1}},
      {"script 0 1 1, three made", Bytes{0, 1, 1}, {0, 1, 1}, Bytes{}},
      {"script 0 1 1, four made", Bytes{0, 1, 1}, {0, 1, 1, 0}, Bytes{}},
      {"script 0 1 1, none made", Bytes{0, 1, 1}, {}, Bytes{0, 1, 1}},
      {"no script", std::nullopt, {1, 0}, std::nullopt},
  };
  StreetFixture f;
  f.pair(f.vertex(45, 7), f.vertex(45.001, 7));
  const StreetLayer l = f.build();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (bool with_memo : {false, true}) {
      ViaWayRecorder r;
      r.script = c.script;
      r.choices = c.choices;
      if (with_memo) r.memo = ViaWayMemo{{77, 1}, {(uint64_t{1} << 63) | 3, 0}};
      P2pSearch s = new_p2p_search(l, StreetMode::Car, speeds(), true);
      s.replay_choices = Bytes{9};  // whatever a search held before is replaced
      hand_recorder_to_search(r, s);
      EXPECT_EQ(s.replay_choices, c.replay);
      EXPECT_EQ(r.choices, c.choices);
      EXPECT_EQ(s.choice_map.has_value(), with_memo);
      if (with_memo) EXPECT_EQ(*s.choice_map, (ViaWayMemo{{77, 1}, {(uint64_t{1} << 63) | 3, 0}}));
      take_back_from_search(r, s);  // no decisions made: nothing changes
      EXPECT_EQ(r.choices, c.choices);
      EXPECT_EQ(r.memo.has_value(), with_memo);
      if (with_memo) EXPECT_EQ(r.memo->size(), 2u);
    }
  }
}

TEST(ViaWayRecorder, TakingBackAppendsTheDecisionsAndKeepsAMemoTheSearchLacks) {
  StreetFixture f;
  f.pair(f.vertex(45, 7), f.vertex(45.001, 7));
  const StreetLayer l = f.build();
  ViaWayRecorder r;
  r.choices = {1};
  r.memo = ViaWayMemo{{5, 1}};
  P2pSearch without_memo = new_p2p_search(l, StreetMode::Car, speeds(), true);
  without_memo.recorded_choices = {0, 1};
  take_back_from_search(r, without_memo);
  EXPECT_EQ(r.choices, (Bytes{1, 0, 1}));
  EXPECT_EQ(r.memo, (ViaWayMemo{{5, 1}}));
  P2pSearch with_memo = new_p2p_search(l, StreetMode::Car, speeds(), true);
  with_memo.choice_map = ViaWayMemo{{5, 0}, {6, 1}};
  take_back_from_search(r, with_memo);
  EXPECT_EQ(r.choices, (Bytes{1, 0, 1}));
  EXPECT_EQ(r.memo, (ViaWayMemo{{5, 0}, {6, 1}}));
}

// One-way car streets north, 100 m at 10 m/s each: s -S-> a -F-> b -V1-> c
// -V2-> d -T-> e -Z-> g and the detour a -P1-> h -P2-> e (2 x 300 m), with
// "no" F, V1, V2, T (relation 77). A backward search from Z matches the via
// ways V2, V1 or V1, V2 first by its decisions.
struct ViaNet {
  StreetFixture f;
  uint32_t a = f.vertex(45.000, 7), b = f.vertex(45.001, 7), c = f.vertex(45.002, 7), d = f.vertex(45.003, 7),
           e = f.vertex(45.004, 7), g = f.vertex(45.005, 7), h = f.vertex(45.002, 7.001), s0 = f.vertex(44.999, 7);
  uint32_t street(uint32_t x, uint32_t y, int32_t mm = 100'000) {
    return f.pair(x, y, {.length_mm = mm, .forward = ff::kAll, .backward = 0, .forward_cms = 1000,
                         .bearing_in = 0, .bearing_out = 0});
  }
  uint32_t S = street(s0, a), F = street(a, b), V1 = street(b, c), V2 = street(c, d), T = street(d, e),
           Z = street(e, g), P1 = street(a, h, 300'000), P2 = street(h, e, 300'000);
  StreetLayer build() {
    f.restriction({.from = 2 * F, .via = {2 * V1, 2 * V2}, .to = 2 * T, .relation_id = 77});
    return f.build();
  }
};

// A run of backward searches from Z (at its from vertex e) under one
// recorder; each gives the seconds from a to e.
int32_t backward_run(const StreetLayer& l, const ViaNet& n, ViaWayRecorder& r, std::optional<std::string>* note) {
  P2pSearch s = new_p2p_search(l, StreetMode::Car, speeds(), true);
  hand_recorder_to_search(r, s);
  add_origin_edge(s, n.e, 2 * n.Z, 0, 0);
  run_p2p_search(s);
  take_back_from_search(r, s);
  if (note) *note = s.note;
  auto at = [&](uint32_t v) {
    auto best = best_label_at_vertex(s, v);
    return best ? s.labels[*best].time : kUnreached;
  };
  return at(n.a) - at(n.e);
}

TEST(ViaWayRecorder, SearchesOfOneRunFollowTheScriptInTurn) {
  ViaNet n;
  const StreetLayer l = n.build();
  struct Case {
    const char* what;
    std::optional<Bytes> script;
    bool memo;
    Bytes choices;       // after two searches
    int32_t first, second;  // seconds a -> e of each search (40 direct, 60 by the detour)
    bool note;
  } cases[] = {
      // Each search makes two decisions when it matches V2 first (0) and one
      // when it mirrors (1) and drops the state.
      {"script 0 0 1", Bytes{0, 0, 1}, false, {0, 0, 1}, 60, 40, false},
      {"script 1 0 0", Bytes{1, 0, 0}, false, {1, 0, 0}, 40, 60, false},
      {"script used up: the backward default 1", Bytes{}, false, {1, 1}, 40, 40, false},
      // A memo inverts its bit at every use; the second search goes on from
      // the first one's memo.
      {"memo", std::nullopt, true, {1, 1}, 40, 40, false},
      {"neither", std::nullopt, false, {}, 60, 60, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ViaWayRecorder r;
    r.script = c.script;
    if (c.memo) r.memo.emplace();
    std::optional<std::string> note;
    EXPECT_EQ(backward_run(l, n, r, &note), c.first);
    EXPECT_EQ(backward_run(l, n, r, &note), c.second);
    EXPECT_EQ(r.choices, c.choices);
    EXPECT_EQ(r.memo.has_value(), c.memo);
    EXPECT_EQ(note.has_value(), c.note);
    if (c.note) EXPECT_EQ(*note, kBackwardViaNote);
  }
}

}  // namespace
}  // namespace velkora
