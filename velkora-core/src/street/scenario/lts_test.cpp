// New levels of traffic stress on a scenario's copy: by way, and by the
// nearest line.
#include "street/scenario/lts.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "street/scenario/layer.hpp"
#include "street_fixture.hpp"

namespace velkora {
namespace {

using testing::StreetFixture;
namespace ff = testing::fixture_flags;

constexpr uint32_t kLtsBits = edge_flags::kLtsMask | edge_flags::kLtsFromTag;

TEST(LtsFlagBits, ValuesToBits) {
  const std::pair<int32_t, uint32_t> cases[] = {{-2147483647 - 1, 0x880}, {-3, 0x880}, {0, 0x880}, {1, 0x880},
                                                {2, 0x900}, {3, 0xA00}, {4, 0xC00}, {7, 0xC00}, {2147483647, 0xC00}};
  for (auto [v, bits] : cases) EXPECT_EQ(lts_flag_bits(v), bits) << v;
  // Only the LTS bits change.
  EXPECT_EQ(with_lts(0xFFFFFFFFu, 3), (0xFFFFFFFFu & ~kLtsBits) | 0xA00u);
  EXPECT_EQ(with_lts(ff::kAll | edge_flags::kLts2 | edge_flags::kRestrictionStart, 1),
            ff::kAll | edge_flags::kRestrictionStart | 0x880u);
}

// Pairs on ways 10, 20 and 30 and a connector pair, all at LTS 2 (derived),
// pair 2 closed to bicycles.
StreetLayer ways_at_lts2() {
  StreetFixture f;
  const uint32_t a = f.vertex(0, 0), b = f.vertex(0, 0.01), c = f.vertex(0, 0.02), d = f.vertex(0, 0.03),
                 e = f.vertex(0.001, 0.03);
  const uint32_t lts2 = ff::kAll | edge_flags::kLts2;
  f.pair(a, b, {.forward = lts2, .backward = lts2, .osm_id = 10});
  f.pair(b, c, {.forward = lts2, .backward = lts2, .osm_id = 20});
  f.pair(c, d, {.forward = ff::kCarOnly | edge_flags::kLts2, .backward = ff::kCarOnly | edge_flags::kLts2,
                .osm_id = 30});
  f.pair(d, e, {.forward = edge_flags::kConnectorFlags | edge_flags::kLts2,
                .backward = edge_flags::kConnectorFlags | edge_flags::kLts2, .osm_id = -4});
  return f.build();
}

std::vector<uint32_t> lts_bits(const StreetLayer& l) {
  std::vector<uint32_t> v;
  for (uint32_t f : l.edge_flags) v.push_back(f & kLtsBits);
  return v;
}

TEST(LtsByWay, ValuesOfListedWays) {
  const StreetLayer l = ways_at_lts2();
  const uint32_t k2 = edge_flags::kLts2;
  struct Case {
    const char* what;
    std::vector<WayLts> ways;
    std::vector<uint32_t> bits;
  };
  const Case cases[] = {
      {"3 sets LTS 3 given, on both directions; 0 leaves a way", {{10, 3}, {20, 0}},
       {0xA00, 0xA00, k2, k2, k2, k2, k2, k2}},
      {"7 is LTS 4 and -1 LTS 1; an edge closed to bicycles gets it too", {{20, 7}, {30, -1}},
       {k2, k2, 0xC00, 0xC00, 0x880, 0x880, k2, k2}},
      {"the later entry of a way wins", {{10, 4}, {10, 1}}, {0x880, 0x880, k2, k2, k2, k2, k2, k2}},
      {"way -1 names every connector edge", {{-1, 4}, {-4, 1}}, {k2, k2, k2, k2, k2, k2, 0xC00, 0xC00}},
      {"no entry, no change", {}, {k2, k2, k2, k2, k2, k2, k2, k2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StreetLayer copy = l;
    apply_lts_by_way(copy, c.ways);
    EXPECT_EQ(lts_bits(copy), c.bits);
    for (size_t e = 0; e < l.edge_count(); ++e)
      EXPECT_EQ(copy.edge_flags[e] & ~kLtsBits, l.edge_flags[e] & ~kLtsBits);
  }
}

// A row of separate pairs along the equator, pair k from longitude 0.002 k
// to 0.002 k + 0.001 (way 100 + k), and one pair far to the north.
StreetLayer row_of_pairs(int n) {
  StreetFixture f;
  const uint32_t lts2 = ff::kAll | edge_flags::kLts2;
  for (int k = 0; k < n; ++k)
    f.pair(f.vertex(0, k * 0.002), f.vertex(0, k * 0.002 + 0.001),
           {.forward = lts2, .backward = lts2, .osm_id = 100 + k});
  f.pair(f.vertex(1, 0), f.vertex(1, 0.001), {.forward = lts2, .backward = lts2});
  return f.build();
}

LtsLine line(std::vector<Point> p, int32_t lts) { return {std::move(p), lts}; }

TEST(LtsByLine, TheNearestLineInTheEnvelopeWins) {
  const StreetLayer l = row_of_pairs(5);
  const uint32_t k2 = edge_flags::kLts2;
  struct Case {
    const char* what;
    std::vector<LtsLine> lines;
    std::vector<uint32_t> pair_bits;  // per pair, both directions alike
  };
  const Case cases[] = {
      // The first line has pair 1's envelope too, but bends 0.0004 degree
      // north; it is met first and loses.
      {"a line on an edge's geometry wins at distance 0",
       {line({{0.002, 0}, {0.0025, 0.0004}, {0.003, 0}}, 4), line({{0.002, 0}, {0.003, 0}}, 3)},
       {k2, 0xA00, k2, k2, k2, k2}},
      // Its envelope covers every pair of the row, however far a pair is from
      // the line itself; the northern pair stays.
      {"a long diagonal sets every pair in its envelope",
       {line({{-0.001, -0.5}, {0.010, 0.5}}, 3)},
       {0xA00, 0xA00, 0xA00, 0xA00, 0xA00, k2}},
      {"LTS 0 on a line gives LTS 1", {line({{0.0, 0}, {0.001, 0}}, 0)}, {0x880, k2, k2, k2, k2, k2}},
      {"of two identical lines the first met wins",
       {line({{0.006, 0}, {0.007, 0}}, 4), line({{0.006, 0}, {0.007, 0}}, 1)},
       {k2, k2, k2, 0xC00, k2, k2}},
      // Pair 2 meets both envelopes and is nearer the second line (0.0025
      // against 0.004); pair 4 lies beyond both.
      {"each pair takes its own nearest line",
       {line({{0.0, 0}, {0.0045, 0}}, 4), line({{0.0035, 0}, {0.0075, 0}}, 1)},
       {0xC00, 0xC00, 0x880, 0x880, k2, k2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StreetLayer copy = l;
    apply_lts_by_line(copy, c.lines);
    ASSERT_EQ(copy.pair_count(), c.pair_bits.size());
    for (size_t k = 0; k < copy.pair_count(); ++k) {
      EXPECT_EQ(copy.edge_flags[2 * k] & kLtsBits, c.pair_bits[k]) << "pair " << k;
      EXPECT_EQ(copy.edge_flags[2 * k + 1] & kLtsBits, c.pair_bits[k]) << "pair " << k;
    }
  }
}

TEST(LtsByLine, AppliedAfterCarSpeedsInTheCopy) {
  const StreetLayer l = row_of_pairs(3);
  Scenario s;
  s.carspeed_scale = 0.5f;
  s.new_lts = NewLts::by_lines({line({{0.002, 0}, {0.003, 0}}, 4)});
  auto r = scenario_street_layer(l, s);
  ASSERT_TRUE(r.ok() && r.value());
  const StreetLayer& copy = *r.value()->layer;
  EXPECT_EQ(copy.edge_flags[2] & kLtsBits, 0xC00u);
  EXPECT_EQ(copy.edge_flags[0] & kLtsBits, edge_flags::kLts2);
  EXPECT_EQ(copy.car_speed_cms[2], 670);
  EXPECT_EQ(l.edge_flags[2] & kLtsBits, edge_flags::kLts2);
}

}  // namespace
}  // namespace velkora
