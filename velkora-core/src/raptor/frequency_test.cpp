// Frequency offsets against a Java replay (Objects.hash for the seed,
// commons-math3 MersenneTwister(long) and nextInt(int), GNU Trove's
// TIntHashSet order of the patterns), and the rules of the draw order.
#include "raptor/frequency.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <map>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "raptor/range_raptor.hpp"
#include "raptor_reference.hpp"
#include "test_support.hpp"
#include "transit_fixture.hpp"

namespace velkora {
namespace {

using testing::PatternSpec;
using testing::tiny_layer;
using testing::TripSpec;

struct Replay {
  double lat = 0, lon = 0;
  std::vector<std::pair<int32_t, int32_t>> seeds;  // (seed, Objects.hash)
  // (seed, draw) -> (pattern, trip, entry, headway, offset) in draw order
  std::map<std::pair<int32_t, int>, std::vector<std::array<int32_t, 5>>> draws;
};

Replay read_replay(const std::string& name) {
  Replay r;
  std::ifstream in(testing::reference_file("raptor/offsets-" + name + ".txt"));
  EXPECT_TRUE(in) << name;
  std::string kind;
  while (in >> kind) {
    if (kind == "S") {
      int32_t seed, hash;
      std::string lat, lon;
      in >> seed >> lat >> lon >> hash;
      r.lat = std::strtod(lat.c_str(), nullptr);
      r.lon = std::strtod(lon.c_str(), nullptr);
      r.seeds.emplace_back(seed, hash);
    } else {
      int32_t seed, draw;
      std::array<int32_t, 5> v;
      in >> seed >> draw >> v[0] >> v[1] >> v[2] >> v[3] >> v[4];
      r.draws[{seed, draw}].push_back(v);
    }
  }
  EXPECT_EQ(r.seeds.size(), 3u) << name;
  return r;
}

// The search's draws of every seed of the replay, value by value and in
// order, and the seed itself.
void expect_replay(const TransitLayer& layer, const std::string& name) {
  const Replay r = read_replay(name);
  for (const auto& [seed, hash] : r.seeds) {
    const uint64_t seed64 = raptor_seed(seed, r.lat, r.lon);
    EXPECT_EQ(seed64, static_cast<uint64_t>(static_cast<int64_t>(hash))) << name << " seed " << seed;
    FrequencyOffsets o = make_frequency_offsets(layer, mt_from_seed(seed64));
    for (int d = 0; d < 3; ++d) {
      randomize_offsets(o, layer);
      std::vector<std::array<int32_t, 5>> ours;
      for (PatternIdx p : o.frequency_patterns()) {
        const Pattern& pattern = layer.patterns[p];
        for (size_t t = 0; t < pattern.trips.size(); ++t)
          for (size_t e = 0; e < pattern.trips[t].frequencies.size(); ++e)
            ours.push_back({static_cast<int32_t>(p.value()), static_cast<int32_t>(t),
                            static_cast<int32_t>(e), pattern.trips[t].frequencies[e].headway_secs,
                            o.offset(p, TripIdx::at(t), e)});
      }
      const auto& want = r.draws.at({seed, d});
      ASSERT_EQ(ours.size(), want.size()) << name;
      for (size_t i = 0; i < want.size(); ++i)
        ASSERT_EQ(ours[i], want[i]) << name << " seed " << seed << " draw " << d << " value " << i;
    }
    // A search of one minute with three draws leaves the third draw's offsets.
    RaptorParams params = testing::test_params();
    params.seed = seed;
    params.origin_lat = r.lat;
    params.origin_lon = r.lon;
    params.time_window = 1;
    params.draws = 3;
    const ServiceFlags none(layer.services.size(), 0);
    const std::vector<TransitMode> modes(std::begin(kSelectableModes), std::end(kSelectableModes));
    auto tt = day_timetable(layer, none, modes);
    ASSERT_TRUE(tt.ok());
    RaptorWorkspace ws(layer);
    StopTravelTimes out;
    const StopTransfers no_transfers;
    range_raptor(layer, no_transfers, *tt, AccessStops{}, params, CancelFlag(), out, ws);
    ASSERT_EQ(out.iterations, 3u);
    for (const auto& v : r.draws.at({seed, 2}))
      ASSERT_EQ(ws.offsets().offset(PatternIdx(v[0]), TripIdx(v[1]), v[2]), v[4]);
  }
}

TEST(FrequencyOffsets, EqualTheJavaReplay) {
  VK_REQUIRE_SHARED_DATA();
  expect_replay(testing::build_shared_layer({"atlanta/atlanta-blue-green-line.gtfs.zip"}).layer,
                "atlanta");
  expect_replay(testing::build_shared_layer({"beatty/sample-feed.zip"}).layer, "beatty");
  // 41 patterns with frequency-based trips: the set grows twice, which
  // reorders them.
  std::vector<PatternSpec> patterns;
  for (int32_t p = 0; p <= 120; ++p) {
    if (p % 3 == 0)
      patterns.push_back(
          PatternSpec{{0, 1}, {TripSpec{{0, 60}, {}, {FrequencyEntry{3600, 7200, 600 + p, false}}}}});
    else
      patterns.push_back(PatternSpec{{0, 1}, {TripSpec{{3600, 3660}}}});
  }
  expect_replay(tiny_layer(2, patterns), "grown");
}

TEST(FrequencyOffsets, DrawOrder) {
  auto freq = [](int32_t headway) {
    return PatternSpec{{0, 1}, {TripSpec{{0, 60}, {}, {FrequencyEntry{0, 3600, headway, false}}}}};
  };
  const PatternSpec scheduled{{0, 1}, {TripSpec{{3600, 3660}}}};
  // Patterns 1, 2 and 30 sit in slots 1, 2 and 7 of the 23 and are visited
  // from the top slot down.
  std::vector<PatternSpec> specs(31, scheduled);
  specs[1] = specs[2] = specs[30] = freq(600);
  const TransitLayer layer = tiny_layer(2, specs);
  const FrequencyOffsets o = make_frequency_offsets(layer, mt_from_seed(5));
  EXPECT_EQ(std::vector<PatternIdx>(o.frequency_patterns().begin(), o.frequency_patterns().end()),
            (std::vector<PatternIdx>{PatternIdx(30), PatternIdx(2), PatternIdx(1)}));
  EXPECT_EQ(o.offset(PatternIdx(1), TripIdx(0), 0), -1) << "-1 until the first draw";
  EXPECT_EQ(o.entry_count(), 3u);

  // Without frequency-based trips nothing is drawn: the generator is left as
  // it was.
  const TransitLayer plain = tiny_layer(2, {scheduled});
  FrequencyOffsets none = make_frequency_offsets(plain, mt_from_seed(5));
  EXPECT_TRUE(none.frequency_patterns().empty());
  randomize_offsets(none, plain);
  MersenneTwister fresh = mt_from_seed(5);
  EXPECT_EQ(mt_next_int(none.generator(), 1000000), mt_next_int(fresh, 1000000));

  // A trip that does not run on the date (service 1) still draws, so the
  // other entries' offsets do not depend on the date; a scheduled trip of a
  // pattern with frequency-based trips has an empty list.
  PatternSpec mixed{{0, 1},
                    {TripSpec{{0, 60}, {}, {FrequencyEntry{0, 3600, 700, false}}, 1},
                     TripSpec{{3600, 3660}},
                     TripSpec{{0, 60}, {}, {FrequencyEntry{0, 3600, 900, false}, FrequencyEntry{3600, 7200, 800, false}}}}};
  PatternSpec mixed_on = mixed;
  mixed_on.trips[0].service = 0;
  const TransitLayer off_layer = tiny_layer(2, {mixed}), on_layer = tiny_layer(2, {mixed_on});
  FrequencyOffsets a = make_frequency_offsets(off_layer, mt_from_seed(9));
  FrequencyOffsets b = make_frequency_offsets(on_layer, mt_from_seed(9));
  randomize_offsets(a, off_layer);
  randomize_offsets(b, on_layer);
  EXPECT_TRUE(a.trip_offsets(PatternIdx(0), TripIdx(1)).empty());
  for (size_t e = 0; e < 2; ++e)
    EXPECT_EQ(a.offset(PatternIdx(0), TripIdx(2), e), b.offset(PatternIdx(0), TripIdx(2), e));
  MersenneTwister by_hand = mt_from_seed(9);
  EXPECT_EQ(a.offset(PatternIdx(0), TripIdx(0), 0), mt_next_int(by_hand, 700));
  EXPECT_EQ(a.offset(PatternIdx(0), TripIdx(2), 0), mt_next_int(by_hand, 900));
  EXPECT_EQ(a.offset(PatternIdx(0), TripIdx(2), 1), mt_next_int(by_hand, 800));

  // Seeds that differ give different offsets; the same seed the same ones,
  // also after a reseed of used offsets.
  FrequencyOffsets c = make_frequency_offsets(off_layer, mt_from_seed(10));
  randomize_offsets(c, off_layer);
  EXPECT_NE(std::vector<int32_t>(a.trip_offsets(PatternIdx(0), TripIdx(2)).begin(),
                                 a.trip_offsets(PatternIdx(0), TripIdx(2)).end()),
            std::vector<int32_t>(c.trip_offsets(PatternIdx(0), TripIdx(2)).begin(),
                                 c.trip_offsets(PatternIdx(0), TripIdx(2)).end()));
  reseed_frequency_offsets(c, mt_from_seed(9));
  EXPECT_EQ(c.offset(PatternIdx(0), TripIdx(2), 1), -1);
  randomize_offsets(c, off_layer);
  for (size_t e = 0; e < 2; ++e)
    EXPECT_EQ(c.offset(PatternIdx(0), TripIdx(2), e), a.offset(PatternIdx(0), TripIdx(2), e));
}

TEST(FrequencyOffsets, SeedOfASearch) {
  // Objects.hash(seed, lat, lon) = 29791 + 961 seed + 31 h(lat) + h(lon),
  // wrapping; every NaN hashes as Java's canonical NaN (0x7ff80000).
  EXPECT_EQ(raptor_seed(0, 0.0, 0.0), 29791u);
  EXPECT_EQ(raptor_seed(1, 0.0, 0.0), 29791u + 961u);
  // -0.0 hashes to -2^31, and 31 x -2^31 wraps to -2^31: a negative seed,
  // sign-extended.
  EXPECT_EQ(raptor_seed(0, -0.0, 0.0), static_cast<uint64_t>(int64_t{29791} - 2147483648));
  EXPECT_EQ(raptor_seed(-1, 0.0, 0.0), static_cast<uint64_t>(int64_t{29791 - 961}));
  EXPECT_EQ(raptor_seed(0, std::nan("1"), 0.0), raptor_seed(0, std::nan("2"), 0.0));
  EXPECT_EQ(raptor_seed(0, 0.0, std::nan("")), static_cast<uint64_t>(int64_t{29791 + 0x7ff80000}));
  EXPECT_EQ(raptor_seed(2147483647, 1.5, -84.0), raptor_seed(2147483647, 1.5, -84.0));
  // Without a seed: the clock in nanoseconds.
  const uint64_t clock = raptor_seed(std::nullopt, 0.0, 0.0);
  EXPECT_GT(clock, uint64_t{1700000000} * 1000000000u);
}

}  // namespace
}  // namespace velkora
