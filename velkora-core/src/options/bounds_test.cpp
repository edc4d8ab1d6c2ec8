// The tables of a trip-options request (the day's trips of each pattern,
// the lower-bound graph) and the bounds of a pair: hand-made layers for the
// rules, a GTFS feed zipped here, and on random tiny layers a Bellman-Ford
// over the bound graph written out edge by edge, and the journeys of a
// brute force that the bounds may never exceed.
#include "options/bounds.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <string>
#include <vector>

#include "options_reference.hpp"
#include "raptor_reference.hpp"
#include "transit_fixture.hpp"

namespace velkora {
namespace {

using testing::hms;
using testing::PatternSpec;
using testing::TripSpec;

// Stands for "cannot be reached" in a bound and also fills the last ride entry of a pattern,
// because no ride leaves the last position.
constexpr int32_t kNone = std::numeric_limits<int32_t>::max();

// A speed of 1000 makes walking times easy to read: a transfer of 45000 takes 45 s. The walking
// limit of 7200000 is then 7200 s, the same as the longest trip duration.
OptionLimits limits_1000() {
  OptionLimits l;
  l.max_rides = 3;
  l.max_trip_duration = 7200;
  l.walk_speed = 1000;
  l.max_walk_distance = 7200000;
  l.time = l.transfers = l.walk = true;
  return l;
}

// Holds the inputs next to the tables built from them, so a test can change an input and call
// `build` again. The tables point back to `layer` and `walks`.
struct Tables {
  TransitLayer layer;
  WalkTransfers walks;
  PatternFlags modes;
  // Service 0 runs and service 1 does not, so a trip with service 1 stands for one that is out of
  // use on the date.
  ServiceFlags services{1, 0};
  // Starts as an error, so a test that forgets `build` fails its `ok()` check instead of reading
  // empty tables.
  Result<OptionSearchTables, std::string> tables = err(std::string("not built"));

  void build(const OptionLimits& l = limits_1000()) {
    // A test that wants a pattern left out sets `modes` before building; otherwise all patterns
    // count as requested. The filled list stays for a second `build`, so the number of patterns
    // must not change in between.
    if (modes.empty()) modes.assign(layer.patterns.size(), 1);
    // Gives each stop a transfer list, empty unless the test has set one; lists already present
    // are kept.
    walks.transfers.resize(layer.stop_ids.size());
    tables = build_option_bounds(layer, walks, modes, services, std::nullopt, l);
  }
  // Needs a successful build, so check `tables.ok()` first wherever a refusal is possible.
  const OptionSearchTables& t() const { return tables.value(); }
};

Tables tables_of(size_t stops, const std::vector<PatternSpec>& specs) {
  Tables t;
  t.layer = testing::tiny_layer(stops, specs);
  t.build();
  return t;
}

// With `arr` left empty, the expected values below count the arrivals as equal to the departures,
// which makes each dwell 0.
TripSpec trip(std::vector<int32_t> dep, std::vector<int32_t> arr = {}, uint32_t service = 0) {
  TripSpec t;
  t.departures = std::move(dep);
  t.arrivals = std::move(arr);
  t.service = service;
  return t;
}

TripSpec freq_trip(std::vector<int32_t> dep) {
  TripSpec t = trip(std::move(dep));
  t.frequencies.push_back(FrequencyEntry{hms(7, 0), hms(9, 0), 600, false});
  return t;
}

// The faulty trip is tried with its service on and off and its mode requested or not. All four
// combinations must be refused, which shows that the headway check does not depend on whether the
// trip could be used.
TEST(BuildOptionBounds, HeadwayBelowOneIsRefusedOnEveryTrip) {
  for (uint32_t service : {0u, 1u}) {
    for (uint8_t mode : {uint8_t{0}, uint8_t{1}}) {
      TripSpec bad = freq_trip({0, 300});
      bad.frequencies[0].headway_secs = 0;
      bad.service = service;  // 1 never runs
      Tables t;
      t.layer = testing::tiny_layer(2, {{{0, 1}, {trip({hms(8, 0), hms(8, 5)})}}, {{0, 1}, {bad}}});
      // Replaces the fixture's generated id, so the message is seen to carry the trip's own id.
      // The second part below keeps the generated one, `p0t0`.
      t.layer.patterns[PatternIdx(1)].trips[0].trip_id = "T1";
      t.modes = {1, mode};
      t.build();
      ASSERT_FALSE(t.tables.ok());
      EXPECT_EQ(t.tables.error(), "trip 'T1' runs by frequency with a headway_secs of 0, which cannot be boarded");
    }
  }
  // The first entry, with a headway of 600, is valid and the added one is not, so a check that
  // stopped at the first entry would miss it.
  TripSpec neg = freq_trip({0, 300});
  neg.frequencies.push_back(FrequencyEntry{hms(9, 0), hms(10, 0), -5, true});
  Tables t = tables_of(2, {{{0, 1}, {neg}}});
  ASSERT_FALSE(t.tables.ok());
  EXPECT_EQ(t.tables.error(), "trip 'p0t0' runs by frequency with a headway_secs of -5, which cannot be boarded");
}

// Checks which trips count as usable, that their indices still refer to the pattern's full trip
// list, and when a day is in order.
TEST(BuildOptionBounds, PatternDays) {
  const int32_t a = hms(8, 0), b = hms(8, 10);
  // Order is judged at each position on arrivals and departures alike. In "overtaking arrival" the
  // second trip leaves 60 s later but arrives 1 s earlier. In "overtaking departure" both its
  // arrivals are later, and only the departure at a - 1 breaks the order. Equal times do not break
  // it. In "not running left out" the trip at index 1 would overtake the one at index 0, but that
  // one does not run, so the day is in order and still lists index 1.
  const struct {
    const char* what;
    std::vector<TripSpec> trips;
    bool has_day;
    std::vector<uint32_t> scheduled, frequency;
    bool in_order;
  } cases[] = {
      {"one scheduled", {trip({a, b})}, true, {0}, {}, true},
      {"one frequency", {freq_trip({0, 600})}, true, {}, {0}, true},
      {"two frequency", {freq_trip({0, 600}), freq_trip({0, 500})}, true, {}, {0, 1}, false},
      {"mixed", {freq_trip({0, 600}), trip({a, b})}, true, {1}, {0}, false},
      {"equal schedules", {trip({a, b}), trip({a, b})}, true, {0, 1}, {}, true},
      {"later and slower", {trip({a, b}), trip({a + 60, b + 120})}, true, {0, 1}, {}, true},
      {"overtaking arrival", {trip({a, b}), trip({a + 60, b - 1})}, true, {0, 1}, {}, false},
      {"overtaking departure", {trip({a, b}, {a, b}), trip({a - 1, b + 60}, {a + 10, b + 60})}, true, {0, 1}, {},
       false},
      {"not running", {trip({a, b}, {}, 1)}, false, {}, {}, false},
      {"not running left out", {trip({a, b}, {}, 1), trip({a + 60, b - 60})}, true, {1}, {}, true},
      {"one time more", {trip({a, b, b + 60}), trip({a, b})}, true, {1}, {}, true},
      {"one time less", {trip({a}), trip({a, b})}, true, {1}, {}, true},
      {"no usable trip", {trip({a})}, false, {}, {}, false},
  };
  for (const auto& c : cases) {
    Tables t = tables_of(2, {{{0, 1}, c.trips}});
    ASSERT_TRUE(t.tables.ok()) << c.what << ": " << t.tables.error();
    const auto& day = t.t().pattern_days[PatternIdx(0)];
    // Has to stop the test on a mismatch, since the checks below read through `day`.
    ASSERT_EQ(day.has_value(), c.has_day) << c.what;
    if (!day) {
      // The bounds can be read here because a pattern without usable trips has no impossible times
      // that would drop them. "overtaking departure" does drop them, as its departure a - 1 lies
      // before its arrival a + 10, but it has a day and skips this branch.
      EXPECT_EQ(t.t().lower_bounds->pattern_first_node[PatternIdx(0)], -1) << c.what;
      continue;
    }
    EXPECT_EQ(day->scheduled, c.scheduled) << c.what;
    EXPECT_EQ(day->frequency, c.frequency) << c.what;
    EXPECT_EQ(day->in_order, c.in_order) << c.what;
  }
}

// Leaves out the middle one of three patterns, so that a gap in the node numbering would show.
TEST(BuildOptionBounds, ModeNotRequestedHasNoDayNorNodes) {
  Tables t;
  t.layer = testing::tiny_layer(3, {{{0, 1}, {trip({hms(8, 0), hms(8, 5)})}},
                                    {{1, 2}, {trip({hms(8, 0), hms(8, 5)})}},
                                    {{2, 0, 1}, {trip({hms(8, 0), hms(8, 5), hms(8, 9)})}}});
  t.modes = {1, 0, 1};
  t.build();
  ASSERT_TRUE(t.tables.ok());
  const OptionSearchTables& s = t.t();
  EXPECT_TRUE(s.pattern_days[PatternIdx(0)]);
  EXPECT_FALSE(s.pattern_days[PatternIdx(1)]);
  const LowerBoundTables& lb = *s.lower_bounds;
  // Three stops take nodes 0 to 5, so the first position node is 6. Pattern 0 uses 6 and 7,
  // pattern 1 none, and pattern 2 uses 8 to 10, which gives 11 nodes in all.
  EXPECT_EQ(lb.pattern_first_node[PatternIdx(0)], 6);
  EXPECT_EQ(lb.pattern_first_node[PatternIdx(1)], -1);
  EXPECT_EQ(lb.pattern_first_node[PatternIdx(2)], 8);
  EXPECT_EQ(lb.node_count, 11u);
  // Indexed from the first position node: entry 0 belongs to node 6 and entry 4 to node 10.
  EXPECT_EQ(lb.node_pattern, (std::vector<uint32_t>{0, 0, 2, 2, 2}));
  using SP = std::vector<std::pair<uint32_t, uint32_t>>;
  // Stop 0 is the first stop of pattern 0 and the second of pattern 2, whose stops are 2, 0, 1.
  // The stops of pattern 1 do not appear in these lists.
  EXPECT_EQ(lb.stop_positions[0], (SP{{0, 0}, {2, 1}}));
  EXPECT_EQ(lb.stop_positions[1], (SP{{0, 1}, {2, 2}}));
  EXPECT_EQ(lb.stop_positions[2], (SP{{2, 0}}));
  EXPECT_TRUE(lb.min_ride_times[PatternIdx(1)].empty());
  EXPECT_TRUE(lb.min_dwell_times[PatternIdx(1)].empty());
  EXPECT_EQ(s.limits.walk_speed, 1000);
  EXPECT_EQ(s.transit_layer, &t.layer);
  EXPECT_EQ(s.walk_transfers, &t.walks);
  EXPECT_FALSE(s.incremental_fares);
}

TEST(BuildOptionBounds, RideAndDwellMinima) {
  // One usable trip: its own times, the last ride entry unset.
  Tables one = tables_of(3, {{{0, 1, 2}, {trip({100, 230, 400}, {100, 200, 390})}}});
  ASSERT_TRUE(one.tables.ok());
  const LowerBoundTables& a = *one.t().lower_bounds;
  // The rides are 200 - 100 and 390 - 230, from a departure to the next arrival. The dwells below
  // are departure minus arrival at the same position: 0, 230 - 200 and 400 - 390.
  EXPECT_EQ(a.min_ride_times[PatternIdx(0)], (std::vector<int32_t>{100, 160, kNone}));
  EXPECT_EQ(a.min_dwell_times[PatternIdx(0)], (std::vector<int32_t>{0, 30, 10}));
  // Minima over the usable trips, scheduled and by frequency; a trip that
  // does not run is left out.
  Tables many = tables_of(3, {{{0, 1, 2},
                               {freq_trip({0, 50, 500}), trip({100, 230, 400}, {100, 200, 390}),
                                trip({0, 10, 20}, {}, 1), trip({500, 800, 900}, {500, 600, 880})}}});
  ASSERT_TRUE(many.tables.ok());
  const LowerBoundTables& b = *many.t().lower_bounds;
  // The minima are taken position by position and may come from different trips: 50 from the
  // frequency trip, 80 from the last trip (880 - 800). The trip that does not run would have given
  // 10 for both.
  EXPECT_EQ(b.min_ride_times[PatternIdx(0)], (std::vector<int32_t>{50, 80, kNone}));
  EXPECT_EQ(b.min_dwell_times[PatternIdx(0)], (std::vector<int32_t>{0, 0, 0}));
}

// A bad time removes the bounds of the whole request, while the pattern's day keeps both trips, so
// the search can still ride them.
TEST(BuildOptionBounds, ImpossibleTimesDropOnlyTheBounds) {
  const struct {
    const char* what;
    TripSpec bad;
  } cases[] = {
      {"departure a second before arrival", trip({100, 199, 400}, {100, 200, 400})},
      {"arrival before the departure before it", trip({100, 230, 400}, {100, 99, 400})},
      {"overflowing dwell", trip({100, kNone, kNone}, {100, std::numeric_limits<int32_t>::min(), kNone})},
  };
  // The first case has a dwell of 199 - 200 = -1, the second a ride of 99 - 100 = -1. In the third
  // the dwell is 2147483647 + 2147483648 = 4294967295, too large for 32 bits.
  for (const auto& c : cases) {
    Tables t = tables_of(3, {{{0, 1, 2}, {trip({0, 60, 120}), c.bad}}});
    ASSERT_TRUE(t.tables.ok()) << c.what;
    EXPECT_FALSE(t.t().lower_bounds) << c.what;
    ASSERT_TRUE(t.t().pattern_days[PatternIdx(0)]) << c.what;
    EXPECT_EQ(t.t().pattern_days[PatternIdx(0)]->scheduled, (std::vector<uint32_t>{0, 1})) << c.what;
  }
  // The same times on a trip that does not run leave the bounds alone.
  Tables off = tables_of(3, {{{0, 1, 2}, {trip({0, 60, 120}), trip({100, 199, 400}, {100, 200, 400}, 1)}}});
  EXPECT_TRUE(off.t().lower_bounds);
}

// The input lists transfers by the stop they leave; the table turns them round and lists them by
// the stop they enter.
TEST(BuildOptionBounds, IncomingTransfers) {
  Tables t;
  t.layer = testing::tiny_layer(3, {{{0, 1}, {trip({0, 60})}}});
  t.walks.transfers = {{{1, 1999}, {2, 7200000}}, {{2, 7199999}, {0, 0}}, {{0, 2500}}};
  t.build();
  ASSERT_TRUE(t.tables.ok());
  using IT = std::vector<std::pair<uint32_t, int32_t>>;
  const LowerBoundTables& lb = *t.t().lower_bounds;
  // Distances become whole seconds rounded down: 2500 gives 2 and 1999 gives 1. Rounding up could
  // make a bound larger than the real walk. A transfer of length 0 is kept.
  EXPECT_EQ(lb.incoming_transfers[0], (IT{{1, 0}, {2, 2}}));
  EXPECT_EQ(lb.incoming_transfers[1], (IT{{0, 1}}));
  EXPECT_EQ(lb.incoming_transfers[2], (IT{{1, 7199}}));  // exactly the walking limit is left out
}

// A feed zipped here: route r runs a-b-c (pickup forbidden at c, drop-off
// at a), route q runs c-b on a service of another weekday.
TEST(BuildOptionBounds, FromAFeed) {
  // R1 is faster from b to c and R2 is faster from a to b with a shorter stay at b, so the minima
  // have to mix the two trips.
  const testing::FeedTables tables = {
      {"agency.txt", "agency_id,agency_name,agency_url,agency_timezone\nA,A,http://a,UTC\n"},
      {"stops.txt",
       "stop_id,stop_name,stop_lat,stop_lon\na,a,33.75,-84.39\nb,b,33.76,-84.39\nc,c,33.77,-84.39\n"},
      {"routes.txt", "route_id,agency_id,route_short_name,route_type\nr,A,r,3\nq,A,q,3\n"},
      {"trips.txt", "route_id,service_id,trip_id\nr,wk,R1\nr,wk,R2\nq,sun,Q1\n"},
      {"calendar.txt",
       "service_id,monday,tuesday,wednesday,thursday,friday,saturday,sunday,start_date,end_date\n"
       "wk,1,1,1,1,1,0,0,20240101,20241231\nsun,0,0,0,0,0,0,1,20240101,20241231\n"},
      {"stop_times.txt",
       "trip_id,arrival_time,departure_time,stop_id,stop_sequence,pickup_type,drop_off_type\n"
       "R1,08:00:00,08:00:00,a,1,0,1\nR1,08:04:00,08:05:00,b,2,0,0\nR1,08:10:00,08:10:00,c,3,1,0\n"
       "R2,08:30:00,08:30:00,a,1,0,1\nR2,08:33:00,08:33:30,b,2,0,0\nR2,08:40:00,08:40:00,c,3,1,0\n"
       "Q1,09:00:00,09:00:00,c,1,0,0\nQ1,09:05:00,09:05:00,b,2,0,0\n"},
  };
  const GtfsFeed feed = testing::feed_of(tables);
  testing::LayerBuild build = testing::build_layer({{"f", &feed}});
  ASSERT_FALSE(build.error) << *build.error;
  const TransitLayer& layer = build.layer;
  ASSERT_EQ(layer.patterns.size(), 2u);
  // 20240506 is a Monday, so `wk` is active and `sun` is not.
  const ServiceFlags monday = active_services(layer, 20240506, 0);
  const std::vector<TransitMode> bus = {TransitMode::BUS};
  auto modes = pattern_modes(layer, monday, bus);
  ASSERT_TRUE(modes.ok());
  WalkTransfers walks;
  walks.transfers.resize(layer.stop_ids.size());
  auto t = build_option_bounds(layer, walks, *modes, monday, std::nullopt, limits_1000());
  ASSERT_TRUE(t.ok()) << t.error();
  // r (a, b, c) runs; q does not run on a Monday.
  const PatternIdx pr(layer.patterns[PatternIdx(0)].route_id == "r" ? 0 : 1), pq(1 - pr.value());
  const Pattern& r = layer.patterns[pr];
  ASSERT_EQ(r.route_id, "r");
  ASSERT_TRUE(t->pattern_days[pr]);
  EXPECT_EQ(t->pattern_days[pr]->scheduled, (std::vector<uint32_t>{0, 1}));
  EXPECT_TRUE(t->pattern_days[pr]->in_order);
  EXPECT_FALSE(t->pattern_days[pq]);
  const LowerBoundTables& lb = *t->lower_bounds;
  // From a to b R1 takes 240 s and R2 180 s; from b to c they take 300 s and 390 s. With the dwell
  // of 30 s at b this adds up to 510 s, less than the 600 s either trip needs: a bound, not a real
  // journey.
  EXPECT_EQ(lb.min_ride_times[pr], (std::vector<int32_t>{180, 300, kNone}));
  EXPECT_EQ(lb.min_dwell_times[pr], (std::vector<int32_t>{0, 30, 0}));
  // Holds whichever pattern comes first in the layer: q gets no nodes, so r starts directly after
  // the 2 * 3 stop nodes.
  EXPECT_EQ(lb.pattern_first_node[pr], 6);
  EXPECT_EQ(lb.pattern_first_node[pq], -1);
  EXPECT_EQ(lb.node_count, 9u);
  // From a to c: board at a (180 + 60), stay on at b (30 + 300); egress at c.
  const uint32_t a = r.stops[0], b = r.stops[1], c = r.stops[2];
  const std::vector<StopReach> egress = {{c, 100, 100}};
  const StopBounds sb = pair_option_bounds(egress, t->lower_bounds, layer);
  // 670 s in all, with one vehicle and the 100 s of egress walking. The 60 s is added once on
  // boarding and not again for staying on at b.
  EXPECT_EQ(sb.boarding[a], (StopBound{240 + 330 + 100, 1, 100}));
  EXPECT_EQ(sb.boarding[b], (StopBound{300 + 60 + 100, 1, 100}));
  // A traveller who has alighted at b must board again to get on, which is the edge of weight 0
  // from the arrived to the boarding node.
  EXPECT_EQ(sb.arrived[b], sb.boarding[b]);
  EXPECT_EQ(sb.arrived[c], (StopBound{100, 0, 100}));
  // Boarding leads to the destination only through a ride, and nobody
  // boards at c.
  EXPECT_EQ(sb.boarding[c], (StopBound{kNone, kNone, kNone}));
  // Nobody alights at a, but its arrived node leads on through its boarding
  // node.
  EXPECT_EQ(sb.arrived[a], sb.boarding[a]);
}

TEST(PairOptionBounds, EdgeCases) {
  // Stop 2 is served only where alighting is forbidden and stop 3 by no
  // pattern.
  PatternSpec p{{0, 1, 2}, {trip({hms(8, 0), hms(8, 5), hms(8, 9)})}};
  // Drop-off is forbidden at stop 2, the last position of this pattern, while the second pattern
  // starts there and leads to stop 1.
  p.drop_off = {true, true, false};
  Tables t = tables_of(4, {p, {{2, 1}, {trip({hms(8, 0), hms(8, 5)})}}});
  ASSERT_TRUE(t.tables.ok());
  const TransitLayer& layer = t.layer;
  // No egress: nothing can be reached.
  const StopBounds none = pair_option_bounds({}, t.t().lower_bounds, layer);
  for (size_t s = 0; s < 4; ++s) {
    EXPECT_EQ(none.arrived[s], (StopBound{kNone, kNone, kNone}));
    EXPECT_EQ(none.boarding[s], (StopBound{kNone, kNone, kNone}));
  }
  // No tables: every bound is 0.
  const std::vector<StopReach> egress = {{1, 30, 0}};
  // A bound of 0 cannot exceed any real remainder, so a search that uses it discards nothing
  // because of it.
  const StopBounds zero = pair_option_bounds(egress, std::nullopt, layer);
  for (size_t s = 0; s < 4; ++s) {
    EXPECT_EQ(zero.arrived[s], StopBound{});
    EXPECT_EQ(zero.boarding[s], StopBound{});
  }
  const StopBounds b = pair_option_bounds(egress, t.t().lower_bounds, layer);
  EXPECT_EQ(b.arrived[1], (StopBound{30, 0, 0}));  // the egress stop, bicycle egress: no walk
  // Boarding at the egress stop leads nowhere (no ride from 1 reaches 1).
  EXPECT_EQ(b.boarding[1], (StopBound{kNone, kNone, kNone}));
  // A ride of 300 s, 60 s for boarding and 30 s of egress, hence 390.
  EXPECT_EQ(b.boarding[0], (StopBound{300 + 60 + 30, 1, 0}));
  // Nobody alights at 2, yet its arrived node is reached from its boarding
  // node: a valid bound of a label there.
  EXPECT_EQ(b.boarding[2], (StopBound{300 + 60 + 30, 1, 0}));
  EXPECT_EQ(b.arrived[2], b.boarding[2]);
  EXPECT_EQ(b.arrived[3].time, kNone);
  EXPECT_EQ(b.boarding[3].transfers, kNone);
  // A walking transfer into stop 0 gives stop 3 a way on, with its walk.
  t.walks.transfers[3] = {{0, 45000}};
  // Needed because the incoming transfers are worked out when the tables are built; without it the
  // new transfer would not count. Stop 3 then reaches boarding at stop 0 in 45 s. Its own boarding
  // node stays unreachable, as transfers start from arrived nodes and no pattern serves the stop.
  t.build();
  const StopBounds w = pair_option_bounds(egress, t.t().lower_bounds, layer);
  EXPECT_EQ(w.arrived[3], (StopBound{45 + 390, 1, 45}));
  EXPECT_EQ(w.boarding[3].time, kNone);
  // Values stop at 2147483646.
  const std::vector<StopReach> far = {{1, kNone, kNone}};
  // An egress time of 2147483647 must not be mistaken for "cannot be reached", so it is cut by
  // one. Boarding at stop 0 would add another 360 s and overflow 32 bits, but ends at the same
  // cap, with the vehicles still counted as 1.
  const StopBounds f = pair_option_bounds(far, t.t().lower_bounds, layer);
  EXPECT_EQ(f.arrived[1], (StopBound{kNone - 1, 0, kNone - 1}));
  EXPECT_EQ(f.boarding[0], (StopBound{kNone - 1, 1, kNone - 1}));
}

// The bound graph as an edge list, searched by Bellman-Ford per quantity.
struct Edge {
  size_t from, to;
  // Weights for time in seconds, vehicles and walking in seconds, in this order; `q` in the search
  // picks one of them.
  int64_t w[3];
};

// Rebuilds the graph from the tables and searches it in the simplest way, as a check on
// `pair_option_bounds`. The result holds the arrived nodes of the n stops first, then their
// boarding nodes.
std::vector<StopBound> bellman_ford(const testing::OptionsCase& c, const LowerBoundTables& lb,
                                    std::span<const StopReach> egress) {
  const size_t n = c.layer.stop_ids.size();
  // One node more than the tables have, numbered after all of them; the egress edges lead into it.
  const size_t dest = lb.node_count;
  std::vector<Edge> edges;
  for (size_t pi = 0; pi < c.layer.patterns.size(); ++pi) {
    const PatternIdx p = PatternIdx::at(pi);
    const int32_t first = lb.pattern_first_node[p];
    if (first < 0) continue;
    const Pattern& pattern = c.layer.patterns[p];
    const auto pos = [&](size_t k) { return static_cast<size_t>(first) + k; };
    for (size_t k = 0; k < pattern.stops.size(); ++k) {
      if (k + 1 < pattern.stops.size()) {
        const int64_t ride = lb.min_ride_times[p][k], dwell = lb.min_dwell_times[p][k];
        // A position node means having arrived there on board. Boarding therefore goes straight to
        // position k + 1 and pays the ride, 60 s and one vehicle, but no dwell at k.
        if (pattern.pickup_allowed[k]) edges.push_back({n + pattern.stops[k], pos(k + 1), {ride + 60, 1, 0}});
        // Staying on pays the dwell at k before the ride, whether or not boarding or alighting is
        // allowed there.
        edges.push_back({pos(k), pos(k + 1), {dwell + ride, 0, 0}});
      }
      if (pattern.drop_off_allowed[k]) edges.push_back({pos(k), pattern.stops[k], {0, 0, 0}});
    }
  }
  for (size_t s = 0; s < n; ++s) {
    edges.push_back({s, n + s, {0, 0, 0}});
    // A walk ends at the boarding node, so two transfers cannot follow each other without a ride
    // between them. Its seconds count as time and as walking.
    for (const auto& [x, secs] : lb.incoming_transfers[s]) edges.push_back({x, n + s, {secs, 0, secs}});
  }
  for (const StopReach& e : egress) edges.push_back({e.stop, dest, {e.time, 0, e.walk}});
  std::vector<StopBound> out(2 * n);
  // The three quantities are minimised separately, so the values in one `StopBound` may belong to
  // different ways through the graph.
  for (int q = 0; q < 3; ++q) {
    std::vector<int64_t> d(dest + 1, kNone);
    d[dest] = 0;
    // Repeats until a full pass changes nothing. Distances spread backwards, from an edge's end to
    // its start, since all of them are measured to the destination.
    for (bool changed = true; changed;) {
      changed = false;
      for (const Edge& e : edges)
        if (d[e.to] < kNone && d[e.to] + e.w[q] < d[e.from]) {
          d[e.from] = d[e.to] + e.w[q];
          changed = true;
        }
    }
    for (size_t v = 0; v < 2 * n; ++v) {
      const int32_t x = d[v] >= kNone ? kNone : static_cast<int32_t>(std::min<int64_t>(d[v], kNone - 1));
      (q == 0 ? out[v].time : q == 1 ? out[v].transfers : out[v].walk) = x;
    }
  }
  return out;
}

// Two checks with different strength: the bounds must equal the reference search of the same
// graph, and must not exceed what the brute-force journeys really need from any of their states.
TEST(PairOptionBounds, RandomLayersAgainstBellmanFordAndBruteForce) {
  std::mt19937_64 rng(38);
  int with_tables = 0, journeys = 0;
  for (int it = 0; it < 1000; ++it) {
    auto c = testing::random_options_case(rng, {.fares = false});
    c->limits.max_rides = 3;
    const OptionSearchTables tables = testing::case_tables(*c);
    const StopBounds b = pair_option_bounds(c->egress, tables.lower_bounds, c->layer);
    const size_t n = c->layer.stop_ids.size();
    // Cases with impossible times have no graph to compare with. They still go through
    // `pair_option_bounds` above.
    if (!tables.lower_bounds) continue;
    ++with_tables;
    const std::vector<StopBound> bf = bellman_ford(*c, *tables.lower_bounds, c->egress);
    for (size_t s = 0; s < n; ++s) {
      ASSERT_EQ(b.arrived[s], bf[s]) << "case " << it << " arrived " << s;
      ASSERT_EQ(b.boarding[s], bf[n + s]) << "case " << it << " boarding " << s;
    }
    const testing::BruteForce brute = testing::brute_force_options(*c);
    const std::vector<StopBound> rem = testing::least_remaining(*c, brute);
    for (size_t u = 0; u < brute.states.size(); ++u) {
      const testing::BruteState& st = brute.states[u];
      // After a ride the traveller stands at the arrived node and may still walk; the other states
      // are compared with the boarding node.
      const StopBound& bound = st.kind == LabelKind::Ride ? b.arrived[st.stop] : b.boarding[st.stop];
      // Where the brute force finds no way on, there is nothing to compare. A finite bound is
      // allowed there, because the graph leaves out departure times.
      if (rem[u].time == kNone) continue;
      ++journeys;
      ASSERT_LE(bound.time, rem[u].time) << "case " << it << " state " << u;
      ASSERT_LE(bound.transfers, rem[u].transfers) << "case " << it << " state " << u;
      ASSERT_LE(bound.walk, rem[u].walk) << "case " << it << " state " << u;
    }
  }
  // Guards against a generator that yields mostly skipped cases, which would let the loop pass
  // while checking almost nothing.
  EXPECT_GT(with_tables, 900);
  EXPECT_GT(journeys, 1000);
}

}  // namespace
}  // namespace velkora
