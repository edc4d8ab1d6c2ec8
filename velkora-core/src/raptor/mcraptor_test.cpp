// The multi-criteria search's parts: the departure sampler against a Java
// replay (commons-math3 MersenneTwister(long) and nextInt(int), the seed
// from java.util.Objects.hash) and its refusals, the two bag rules as
// tables, the bounds of a label offer, and the results of a departure
// (best times, destination labels, fare limits) on hand-made layers.
#include "raptor/mcraptor.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "mc_fixture.hpp"
#include "raptor_reference.hpp"
#include "test_support.hpp"

namespace velkora {
namespace {

using testing::hms;
using testing::mc_inputs;
using testing::mc_state;
using testing::mc_test_params;
using testing::PatternSpec;
using testing::tiny_layer;
using testing::TripSpec;

// Works from the smallest piece outwards: sampled departure times, bag insertions on hand-written
// labels, single label offers, then whole departures on small layers. The tests that need a layer
// hand it to mc_inputs with this date and build a McRaptorState on the result; the state only
// refers to those inputs, so `in` has to outlive it. A state also carries its generator, labels
// and limits from call to call, which is why the cases make a new one instead of sharing. Results
// are read from the bags and records that a departure leaves in the state.
constexpr uint32_t kDate = 20240603;  // a Monday; service 0 of a tiny layer runs

// ---- sampler -----------------------------------------------------------------

struct SamplerCase {
  // Joins the two reference files: the first defines the case under this name, the second attaches
  // the expected values to it.
  std::string name;
  int32_t start = 0, end = 0, draws = 0;
  double lat = 0, lon = 0;
  std::optional<int32_t> seed;
  // Expected sampler seed, as the 32-bit value before it is widened.
  int32_t hash = 0;
  std::vector<int32_t> times;
  // The replay gave up on this case, so the sampler has to return its refusal and `times` is not
  // compared.
  bool failed = false;
  // Shows where the generator stands once sampling has ended, which equal times alone would not
  // prove.
  std::vector<int32_t> after;  // nextInt(1000) draws after the sampler
};

// Loads the inputs first and then the expected values, because every line of the second file looks
// up its case by name. A name that the first file lacks makes at.at throw.
std::vector<SamplerCase> read_sampler_replay() {
  // The map holds positions and not pointers, since the vector may move its elements as it grows.
  std::vector<SamplerCase> cases;
  std::map<std::string, size_t> at;
  std::ifstream in_cases(testing::reference_file("mcraptor/sampler-cases.txt"));
  EXPECT_TRUE(in_cases);
  std::string line;
  while (std::getline(in_cases, line)) {
    if (line.empty()) continue;
    std::istringstream f(line);
    SamplerCase c;
    std::string lat, lon, seed;
    f >> c.name >> c.start >> c.end >> c.draws >> lat >> lon >> seed;
    c.lat = std::strtod(lat.c_str(), nullptr);
    c.lon = std::strtod(lon.c_str(), nullptr);
    // The seed is read as a word because the column may hold "none", which leaves the optional
    // empty and selects the seedless hash.
    if (seed != "none") c.seed = std::stoi(seed);
    at[c.name] = cases.size();
    cases.push_back(c);
  }
  std::ifstream in(testing::reference_file("mcraptor/sampler.txt"));
  EXPECT_TRUE(in);
  std::string kind, name;
  // The file is read as a stream of words, so each branch must consume exactly the values of its
  // kind; otherwise the next kind and name would be read from the wrong place.
  while (in >> kind >> name) {
    SamplerCase& c = cases.at(at.at(name));
    if (kind == "C") {
      in >> c.hash;
    } else if (kind == "T") {
      size_t i;
      int32_t t;
      in >> i >> t;
      // Times are numbered from 0 within their case; comparing the number with the current size
      // catches a missing or reordered line.
      EXPECT_EQ(i, c.times.size());
      c.times.push_back(t);
    } else if (kind == "F") {
      // The attempt count is read only to move past it; no test compares it.
      int attempts;
      in >> attempts;
      c.failed = true;
    } else {
      int32_t v;
      in >> v;
      c.after.push_back(v);
    }
  }
  return cases;
}

TEST(McSampler, SeedsAreObjectsHashOfTheOrigin) {
  // Both hashes of 0.0 are 0, so only the constants remain: 31 x 29791 + 1 = 923522 with seed 0,
  // and 31 x 31 = 961 without a seed. A seed of 0 is therefore not the same as no seed.
  EXPECT_EQ(mc_sampler_seed(0, 0.0, 0.0), 923522);
  EXPECT_EQ(mc_sampler_seed(std::nullopt, 0.0, 0.0), 961);
  // Wrapping 32-bit arithmetic, sign-extended.
  EXPECT_EQ(mc_sampler_seed(2147483647, 36.9059, -116.7613), -281352878);
}

TEST(McSampler, TimesEqualTheJavaReplay) {
  const auto cases = read_sampler_replay();
  ASSERT_EQ(cases.size(), 9u);
  // The layer has stops but no patterns: sampling needs only the window, the number of draws and
  // the generator.
  auto in = mc_inputs(tiny_layer(2, {}), {}, kDate);
  for (const SamplerCase& c : cases) {
    // Checked apart from the times, so that a wrong seed is told from a wrong sampling loop.
    EXPECT_EQ(mc_sampler_seed(c.seed, c.lat, c.lon), c.hash) << c.name;
    McRaptorParams p = mc_test_params(false);
    p.has_seed = c.seed.has_value();
    p.seed = c.seed.value_or(0);
    p.lat = c.lat;
    p.lon = c.lon;
    p.window_start = c.start;
    p.window_end = c.end;
    p.draws = c.draws;
    McRaptorState st = mc_state(*in, p, false);
    auto times = sample_departure_times(st);
    if (c.failed) {
      ASSERT_FALSE(times.ok()) << c.name;
      EXPECT_EQ(times.error(), "the multi-criteria router cannot sample exactly " +
                                   std::to_string(c.draws) +
                                   " departure times in this window; use fewer draws per minute");
    } else {
      ASSERT_TRUE(times.ok()) << c.name << ": " << times.error();
      EXPECT_EQ(times.value(), c.times) << c.name;
      EXPECT_EQ(static_cast<int32_t>(times.value().size()), c.draws);
    }
    // The generator consumed exactly what Java's did.
    std::vector<int32_t> after;
    // Runs for refused cases too: a failed sampling must also leave the generator where Java's
    // stood. The vectors are compared whole, so the replay has to list five values per case.
    for (int i = 0; i < 5; ++i) after.push_back(mt_next_int(st.sampler_rng, 1000));
    EXPECT_EQ(after, c.after) << c.name;
  }
}

TEST(McSampler, WithoutASeedTheSampleDependsOnTheOriginOnly) {
  auto in = mc_inputs(tiny_layer(2, {}), {}, kDate);
  McRaptorParams p = mc_test_params(false);
  p.has_seed = false;
  p.draws = 50;
  McRaptorState a = mc_state(*in, p, false), b = mc_state(*in, p, false);
  auto ta = sample_departure_times(a), tb = sample_departure_times(b);
  ASSERT_TRUE(ta.ok() && tb.ok());
  EXPECT_EQ(ta.value(), tb.value());
  p.lat += 1e-9;
  McRaptorState c = mc_state(*in, p, false);
  EXPECT_NE(sample_departure_times(c).value(), ta.value());
}

// 300 draws in 600 s (step 2, gaps of 1 or 2 s: about 400 times fit, never
// exactly 300) fail after 10^6 attempts: the "tight" case of the replay.
TEST(McSampler, Refusals) {
  auto in = mc_inputs(tiny_layer(2, {}), {}, kDate);
  const std::string exactly_200 =
      "the multi-criteria router does not accept exactly 200 Monte Carlo draws; use a slightly "
      "different time window or number of draws per minute";
  const std::string none = "the multi-criteria router needs at least one Monte Carlo draw";
  struct Case {
    int32_t window, draws;
    std::optional<std::string> error;
  };
  // 199 and 201 surround the refused 200 to show that only that count is turned away, not a range.
  // 600 / 301 and 0 / 1 divide to steps of 1 and 0 s and are refused at once, while 300 draws in
  // 600 s still have a step of 2 and are tried.
  const std::vector<Case> cases = {
      {7200, 200, exactly_200},
      {7200, 199, std::nullopt},
      {7200, 201, std::nullopt},
      {600, 0, none},
      {600, -3, none},
      {600, 301,
       "the multi-criteria router cannot sample 301 departure times in a window of 600 s; use fewer "
       "draws per minute"},
      {0, 1,
       "the multi-criteria router cannot sample 1 departure times in a window of 0 s; use fewer draws "
       "per minute"},
  };
  for (const Case& c : cases) {
    McRaptorParams p = mc_test_params(false);
    p.window_end = p.window_start + c.window;
    p.draws = c.draws;
    McRaptorState st = mc_state(*in, p, false);
    auto r = sample_departure_times(st);
    const std::string what = std::to_string(c.draws) + " in " + std::to_string(c.window) + " s";
    if (c.error) {
      ASSERT_FALSE(r.ok()) << what;
      EXPECT_EQ(r.error(), *c.error) << what;
    } else {
      ASSERT_TRUE(r.ok()) << what << ": " << r.error();
      const std::vector<int32_t>& t = r.value();
      // Must stop the test on a mismatch, because front() and back() below need a non-empty
      // vector.
      ASSERT_EQ(static_cast<int32_t>(t.size()), c.draws);
      // Whole seconds, rounded down: 7200 / 199 gives 36, so the first time lies less than 36 s
      // into the window and the gaps run from 18 to 18 + 35 = 53 s. For 201 draws the step is 35
      // and the gaps run from 17 to 51 s.
      const int32_t step = c.window / c.draws;
      EXPECT_LT(t.front(), p.window_start + step);
      for (size_t i = 1; i < t.size(); ++i) {
        EXPECT_GE(t[i] - t[i - 1], step / 2) << what;
        EXPECT_LE(t[i] - t[i - 1], step / 2 + step - 1) << what;
      }
      // The window's end is exclusive.
      EXPECT_LT(t.back(), p.window_end);
    }
  }
}

// ---- bag rules -----------------------------------------------------------------

McLabel tl(int32_t record, int32_t time, int32_t rides) { return {record, time, rides, 0, 0, 0, 0, 0}; }

// Keeps the bag's order, so comparing the result checks both which labels survive and that they
// were not rearranged.
std::vector<int32_t> records_of(const std::vector<McLabel>& bag) {
  std::vector<int32_t> r;
  for (const McLabel& l : bag) r.push_back(l.record);
  return r;
}

// An existing label refuses the new one if it is earlier by more than the slack, or if it has
// fewer rides and is no later. So with 300 s of slack, 500 s and one ride still refuses 600 s and
// two rides. The same test turned round removes existing labels. Both happen in one pass through
// the bag: in the "refusal keeps earlier removals" row label 0 is already gone when label 2
// refuses, and label 3, never reached, stays.
TEST(McBags, TimeOnlyRule) {
  struct Case {
    std::string name;
    std::vector<McLabel> bag;
    McLabel label;
    // In minutes, while label times are in seconds: 5 allows 300 s.
    int32_t slack;
    bool inserted;
    std::vector<int32_t> after;  // records left, in order
  };
  const int32_t d = hms(8, 0);
  const std::vector<Case> cases = {
      {"equal time and rides: both kept", {tl(0, d + 600, 1)}, tl(1, d + 600, 1), 0, true, {0, 1}},
      {"fewer rides, same time refuses", {tl(0, d + 600, 1)}, tl(1, d + 600, 2), 0, false, {0}},
      {"fewer rides, same time removes", {tl(0, d + 600, 2)}, tl(1, d + 600, 1), 0, true, {1}},
      {"slack 0: earlier refuses whatever the rides", {tl(0, d + 599, 3)}, tl(1, d + 600, 1), 0, false, {0}},
      {"slack 0: later is removed", {tl(0, d + 601, 1), tl(2, d + 600, 1)}, tl(1, d + 600, 1), 0, true,
       {2, 1}},
      {"slack 5: within 300 s kept", {tl(0, d + 300, 3)}, tl(1, d + 600, 1), 5, true, {0, 1}},
      {"slack 5: 301 s later refused", {tl(0, d + 299, 3)}, tl(1, d + 600, 1), 5, false, {0}},
      {"slack 5: more rides but within slack kept", {tl(0, d + 500, 1)}, tl(1, d + 600, 2), 5, false, {0}},
      {"refusal keeps earlier removals",
       {tl(0, d + 900, 2), tl(2, d + 500, 1), tl(3, d + 950, 2)}, tl(1, d + 600, 1), 0, false, {2, 3}},
      {"removes several, survivors in order",
       {tl(0, d + 900, 2), tl(2, d + 600, 1), tl(3, d + 950, 2)}, tl(1, d + 600, 1), 0, true, {2, 1}},
  };
  for (const Case& c : cases) {
    std::vector<McLabel> bag = c.bag;
    // Starting at kUnreached leaves the bag rule as the sole ground for refusal; without the
    // tighten flag the limit must come back unchanged.
    int32_t limit = kUnreached;
    EXPECT_EQ(insert_into_bag(bag, c.label, c.slack, d, limit, false), c.inserted) << c.name;
    EXPECT_EQ(records_of(bag), c.after) << c.name;
    EXPECT_EQ(limit, kUnreached) << c.name;
  }
}

// The limit is a travel time counted from the departure, and reaching it exactly is allowed: 900 s
// passes, 901 s does not. Inserting the 700 s label lowers it to 700 but does not sweep the bag,
// so the 900 s label stays. The last label has no rides and is within the slack, so nothing but
// the new limit can refuse it.
TEST(McBags, TimeOnlyLimitAndTighten) {
  const int32_t d = hms(8, 0);
  std::vector<McLabel> bag;
  int32_t limit = 900;
  EXPECT_FALSE(insert_into_bag(bag, tl(0, d + 901, 1), 30, d, limit, true));
  EXPECT_TRUE(bag.empty());
  EXPECT_EQ(limit, 900);
  EXPECT_TRUE(insert_into_bag(bag, tl(1, d + 900, 1), 30, d, limit, false));
  EXPECT_EQ(limit, 900) << "no tightening without the flag";
  EXPECT_TRUE(insert_into_bag(bag, tl(2, d + 700, 2), 30, d, limit, true));
  EXPECT_EQ(limit, 700);
  EXPECT_FALSE(insert_into_bag(bag, tl(3, d + 800, 0), 30, d, limit, true)) << "beyond the new limit";
  EXPECT_EQ(records_of(bag), (std::vector<int32_t>{1, 2}));
}

// Derives the net fare from the other two, as the bag rule expects the three fare words to agree.
McLabel fl(int32_t record, int32_t time, int32_t cap, int32_t disc, int32_t exp, int32_t left) {
  return {record, time, 1, cap, cap - disc, disc, exp, left};
}

// Two comparisons decide, both only against a label that is no later. A label wins if its capped
// fare is at most the other's net fare: 250 refuses 300 less 50, but not 300 less 51, which may
// still fall to 249. It also wins if its capped fare is no higher and its discount, expiry and
// transfers left are all at least as good. With equal fares, 60 of discount against a later expiry
// leaves neither ahead, so both stay.
TEST(McBags, FareRule) {
  struct Case {
    std::string name;
    McLabel existing, label;
    bool inserted;
    std::vector<int32_t> after;
  };
  const int32_t t = hms(8, 30);
  const std::vector<Case> cases = {
      {"identical is refused", fl(0, t, 250, 50, 9000, 1), fl(1, t, 250, 50, 9000, 1), false, {0}},
      {"earlier and cheaper than the new one's best refuses", fl(0, t - 1, 200, 0, 0, 0),
       fl(1, t, 250, 50, 9000, 1), false, {0}},
      {"cheaper even at the best: removes", fl(0, t, 250, 50, 9000, 1), fl(1, t, 100, 0, 0, 0), true, {1}},
      {"later is no threat", fl(0, t + 1, 100, 0, 0, 0), fl(1, t, 250, 0, 0, 0), true, {0, 1}},
      {"more discount kept beside", fl(0, t, 250, 50, 9000, 1), fl(1, t, 250, 60, 9000, 1), true, {1}},
      {"longer expiry kept beside", fl(0, t, 250, 60, 9000, 1), fl(1, t, 250, 50, 9001, 1), true, {0, 1}},
      {"more transfers left kept beside", fl(0, t, 250, 60, 9000, 1), fl(1, t, 250, 50, 8000, 2), true,
       {0, 1}},
      {"dearer but its best is no dearer: refused", fl(0, t, 250, 0, 0, 0), fl(1, t, 300, 50, 9000, 1),
       false, {0}},
      {"dearer but its best is cheaper: kept", fl(0, t, 250, 0, 0, 0), fl(1, t, 300, 51, 9000, 1), true, {0, 1}},
  };
  for (const Case& c : cases) {
    std::vector<McLabel> bag{c.existing};
    EXPECT_EQ(insert_into_fare_bag(bag, c.label), c.inserted) << c.name;
    EXPECT_EQ(records_of(bag), c.after) << c.name;
  }
}

// ---- offering labels -------------------------------------------------------------

// Two stops, one pattern 0 -> 1 at 08:05 -> 08:20, fare 2.50.
std::unique_ptr<testing::McInputs> two_stop_inputs(bool fares) {
  TransitLayer layer = tiny_layer(2, {PatternSpec{{0, 1}, {TripSpec{{hms(8, 5), hms(8, 20)}}}}});
  // Has to come before the move below, while the layer is still held here.
  testing::add_pattern_routes(layer);
  const FareStructure s = testing::per_route_fares({2.5});
  return mc_inputs(std::move(layer), {}, kDate, fares ? &s : nullptr);
}

TEST(McAddLabel, TimeBoundsOfTheTwoModes) {
  auto in = two_stop_inputs(true);
  const int32_t d = hms(8, 3);
  {
    McRaptorState st = mc_state(*in, mc_test_params(true), true);
    st.departure = d;
    // Fare mode counts the duration from this departure; the wider bound from the window's end is
    // tested separately below, since it refuses before the stop is touched.
    const int32_t limit = d + st.params.max_duration;
    EXPECT_TRUE(mc_add_label(st, 0, -1, -1, limit, -1, -1, -1, -1, 0, McFareSource::initial()).value());
    EXPECT_FALSE(mc_add_label(st, 1, -1, -1, limit + 1, -1, -1, -1, -1, 0, McFareSource::initial()).value());
    EXPECT_EQ(st.touched_stops, (std::vector<uint32_t>{0, 1})) << "a refused label touches its stop too";
    // Beyond the window's end + max_duration the stop is not touched.
    McRaptorState st2 = mc_state(*in, mc_test_params(true), true);
    st2.departure = d;
    const int32_t window_limit = st2.params.window_end + st2.params.max_duration;
    EXPECT_FALSE(
        mc_add_label(st2, 1, -1, -1, window_limit + 1, -1, -1, -1, -1, 0, McFareSource::initial()).value());
    EXPECT_TRUE(st2.touched_stops.empty());
  }
  {
    // Time-only: the window's end + max_duration, and the TimeOnly limit.
    McRaptorState st = mc_state(*in, mc_test_params(false), false, false, std::nullopt, kUnreached);
    // With the TimeOnly limit at kUnreached only the window bound is left, and it counts from the
    // window's end and not from the departure.
    st.departure = d;
    const int32_t limit = st.params.window_end + st.params.max_duration;
    EXPECT_TRUE(mc_add_label(st, 0, -1, -1, limit, -1, -1, -1, -1, 0, McFareSource::initial()).value());
    EXPECT_FALSE(mc_add_label(st, 1, -1, -1, limit + 1, -1, -1, -1, -1, 0, McFareSource::initial()).value());
    McRaptorState lim = mc_state(*in, mc_test_params(false), false, false, std::nullopt, 600);
    lim.departure = d;
    EXPECT_TRUE(mc_add_label(lim, 0, -1, -1, d + 600, -1, -1, -1, -1, 0, McFareSource::initial()).value());
    EXPECT_FALSE(mc_add_label(lim, 1, -1, -1, d + 601, -1, -1, -1, -1, 0, McFareSource::initial()).value());
  }
  {
    McRaptorState st = mc_state(*in, mc_test_params(true), true);
    st.departure = d;
    ASSERT_TRUE(mc_add_label(st, 0, -1, -1, d + 10, -1, -1, -1, -1, 0, McFareSource::initial()).value());
    // The predecessor's time is passed in by the caller as d + 10. An arrival one second before it
    // is an error that ends the departure, not an ordinary refusal, which would return false.
    auto r = mc_add_label(st, 1, -1, -1, d + 9, -1, -1, -1, 0, d + 10, McFareSource::initial());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(),
              "internal error in the multi-criteria router: a state is earlier than the one it comes from");
  }
}

TEST(McAddLabel, NetFareAtTheLimitIsAccepted) {
  auto in = two_stop_inputs(true);
  McRaptorParams p = mc_test_params(true);
  p.max_fare = 250;
  McRaptorState st = mc_state(*in, p, true);
  st.departure = hms(8, 0);
  ASSERT_TRUE(mc_add_label(st, 0, -1, -1, hms(8, 1), -1, -1, -1, -1, 0, McFareSource::initial()).value());
  // Net fare = capped_fare - max_discount.
  EXPECT_TRUE(mc_add_label(st, 1, -1, -1, hms(8, 5), -1, -1, -1, 0, hms(8, 1),
                           McFareSource::given_allowance({300, 50, 1, 9000}))
                  .value());
  // 301 less 50 is 251, one cent over the limit. The offer is a minute earlier than the accepted
  // one, so the time cannot be what refuses it. It must not append a record either: the two
  // counted next are the access and the accepted transfer.
  EXPECT_FALSE(mc_add_label(st, 1, -1, -1, hms(8, 4), -1, -1, -1, 0, hms(8, 1),
                            McFareSource::given_allowance({301, 50, 1, 9000}))
                   .value());
  ASSERT_EQ(st.records.size(), 2u);
  EXPECT_EQ(st.records[1].allowance, (TransferAllowance{300, 50, 1, 9000}));
  EXPECT_EQ(st.fare_states[1], st.fare_states[0]) << "a transfer keeps its predecessor's fare";
  // The allowance lists transfers left before expiry, while the label has expiry first, so 1 and
  // 9000 change places here.
  const McLabel want{1, hms(8, 5), 0, 300, 250, 50, 9000, 1};
  ASSERT_EQ(st.all_labels[1].size(), 1u);
  EXPECT_EQ(st.all_labels[1][0], want);
  EXPECT_TRUE(st.ride_labels[1].empty()) << "not a ride";
}

// ---- departures ------------------------------------------------------------------

// Stops 0 to 3. Pattern 0: 0 -> 1 -> 2 fast and dear (08:05, 08:10, 08:15);
// pattern 1: 0 -> 2 slow and cheap (08:06 -> 08:40); pattern 2: 2 -> 3
// (08:50 -> 09:00). Walking: 1 -> 3 in 1388 m.
std::unique_ptr<testing::McInputs> fares_inputs(const FareStructure* s) {
  // Both rides to stop 2 arrive before pattern 2 leaves at 08:50, so stop 3 is reached at 09:00 by
  // either and the two journeys differ there only in fare.
  TransitLayer layer = tiny_layer(
      4, {PatternSpec{{0, 1, 2}, {TripSpec{{hms(8, 5), hms(8, 10), hms(8, 15)}}}},
          PatternSpec{{0, 2}, {TripSpec{{hms(8, 6), hms(8, 40)}}}},
          PatternSpec{{2, 3}, {TripSpec{{hms(8, 50), hms(9, 0)}}}}});
  testing::add_pattern_routes(layer);
  StopTransfers transfers(4);
  // The distance is in millimetres; the departure tests expect this walk to take 1000 s.
  transfers[1] = {{3, 1388000}};
  return mc_inputs(std::move(layer), std::move(transfers), kDate, s);
}

TEST(McRunDeparture, FareLimitChoosesTheCheaperRide) {
  const FareStructure s = testing::per_route_fares({4.0, 1.5, 1.0});
  auto in = fares_inputs(&s);
  const McStopSeconds access{{StopIdx(0), 60}};
  const int32_t d = hms(8, 0);
  struct Case {
    int32_t max_fare;
    std::vector<int32_t> best;  // per stop, s after the departure
  };
  const int32_t U = kUnreached;
  // The fares are 400, 150 and 100 cents. At 399 the fast ride is dropped, which loses stop 1 and
  // leaves stop 2 to the 08:40 arrival, 2400 s. Stop 3 then costs 150 + 100 = 250, so 249 loses
  // it, and 149 excludes even the cheap ride. Stop 0 has only its access label, which is not a
  // ride.
  const std::vector<Case> cases = {
      // No limit: the fast ride everywhere; stop 3 by pattern 2 (walks do not count).
      {2147483647, {U, 600, 900, 3600}},
      {500, {U, 600, 900, 3600}},
      // 4.00 + 1.00 is above 4.99: stop 3 only after the cheap ride.
      {499, {U, 600, 900, 3600}},
      {399, {U, U, 2400, 3600}},
      {250, {U, U, 2400, 3600}},
      {249, {U, U, 2400, U}},
      {149, {U, U, U, U}},
  };
  for (const Case& c : cases) {
    McRaptorParams p = mc_test_params(true);
    p.max_fare = c.max_fare;
    // Both scans are held to the same table, so a change to one that alters its results shows up
    // here.
    for (bool general : {false, true}) {
      McRaptorState st = mc_state(*in, p, true, general);
      ASSERT_TRUE(mc_run_departure(st, d, access).ok());
      std::vector<int32_t> best;
      mc_best_times(st, best);
      EXPECT_EQ(best, c.best) << "max_fare " << c.max_fare << (general ? ", general scan" : "");
    }
  }
}

TEST(McRunDeparture, RecordsFollowTheJourney) {
  const FareStructure s = testing::per_route_fares({4.0, 1.5, 1.0});
  auto in = fares_inputs(&s);
  McRaptorParams p = mc_test_params(true);
  McRaptorState st = mc_state(*in, p, true);
  ASSERT_TRUE(mc_run_departure(st, hms(8, 0), McStopSeconds{{StopIdx(0), 60}}).ok());
  // The journey to stop 3 that stays: access, the cheap pattern 1 to stop
  // 2, pattern 2 (the dear one arriving at the same time left the bag).
  ASSERT_EQ(st.ride_labels[3].size(), 1u);
  const McLabel& last = st.ride_labels[3][0];
  EXPECT_EQ(last.capped_fare, 250);
  const McStateRecord& end = st.records[static_cast<size_t>(last.record)];
  EXPECT_EQ(end.time, hms(9, 0));
  EXPECT_EQ(end.pattern, 2);
  EXPECT_EQ(end.trip, 0);
  EXPECT_EQ(end.board_time, hms(8, 50));
  EXPECT_EQ(end.board_pos, 0);
  EXPECT_EQ(end.alight_pos, 1);
  EXPECT_EQ(end.round, 2);
  EXPECT_EQ(st.fare_states[static_cast<size_t>(last.record)].fare, 250);
  const McStateRecord& mid = st.records[static_cast<size_t>(end.prev)];
  EXPECT_EQ(mid.pattern, 1);
  EXPECT_EQ(mid.stop, 2);
  EXPECT_EQ(mid.time, hms(8, 40));
  EXPECT_EQ(mid.round, 1);
  // Fares accumulate along the chain: 150 after the first ride, 250 after the second, and an
  // untouched FareState at the origin.
  EXPECT_EQ(st.fare_states[static_cast<size_t>(end.prev)].fare, 150);
  const McStateRecord& origin = st.records[static_cast<size_t>(mid.prev)];
  EXPECT_EQ(origin.prev, -1);
  EXPECT_EQ(origin.stop, 0);
  EXPECT_EQ(origin.time, hms(8, 1));
  EXPECT_EQ(origin.board_time, -1);
  EXPECT_EQ(origin.pattern, -1);
  EXPECT_EQ(st.fare_states[static_cast<size_t>(mid.prev)], FareState{});
  // Stop 3 is also reached on foot from stop 1 (at 08:10 + 1000 s), which
  // is a label but no best time.
  bool walked = false;
  for (const McLabel& l : st.all_labels[3]) walked |= l.time == hms(8, 10) + 1000;
  EXPECT_TRUE(walked);
}

// Stop 3 takes two rides, or one ride and the walk from stop 1, which sets no best time; with one
// round it stays unreached. The largest value shows that the loop ends by itself: no pattern
// leaves stop 3, so marking runs dry.
TEST(McRunDeparture, MaxRidesBoundsTheRounds) {
  auto in = fares_inputs(nullptr);
  for (uint64_t rides : {1u, 2u, 2147483647u}) {
    McRaptorParams p = mc_test_params(false);
    p.max_rides = rides;
    McRaptorState st = mc_state(*in, p, false);
    ASSERT_TRUE(mc_run_departure(st, hms(8, 0), McStopSeconds{{StopIdx(0), 60}}).ok());
    std::vector<int32_t> best;
    mc_best_times(st, best);
    EXPECT_EQ(best[3], rides == 1 ? kUnreached : 3600) << rides;
    EXPECT_LE(st.round, 4) << "the rounds end when nothing is marked";
  }
}

// The best arrival is 08:16:40. The slow ride's 08:41:40 is 1500 s later and fits in 30 minutes;
// 09:00:50 is 2650 s later and does not. Walking from stop 1 to stop 3 and on to the destination
// would give 08:27:30, inside the slack, yet it is not among the results: two walks are not joined
// at the end of a journey.
TEST(McDestinationLabels, TimeOnlyKeepsSlackAndTightens) {
  auto in = fares_inputs(nullptr);
  // The destination is 100 s from stop 2 and 50 s from stop 3.
  const McStopSeconds egress{{StopIdx(2), 100}, {StopIdx(3), 50}};
  for (int32_t slack : {0, 30}) {
    McRaptorParams p = mc_test_params(false);
    p.suboptimal_minutes = slack;
    McRaptorState st = mc_state(*in, p, false, false, egress, kUnreached, false);
    ASSERT_TRUE(mc_run_departure(st, hms(8, 0), McStopSeconds{{StopIdx(0), 60}}).ok());
    EXPECT_EQ(st.best_destination_time, hms(8, 15) + 100);
    std::vector<int32_t> out;
    mc_destination_labels(st, out);
    std::vector<int32_t> times;
    for (int32_t r : out) {
      const McStateRecord& rec = st.records[static_cast<size_t>(r)];
      // A destination record has no stop, and its board_time of 0 tells it from access and
      // transfer records, which hold -1.
      EXPECT_EQ(rec.stop, -1);
      EXPECT_EQ(rec.board_time, 0);
      EXPECT_EQ(rec.round, 0);
      times.push_back(rec.time);
    }
    if (slack == 0) {
      EXPECT_EQ(times, (std::vector<int32_t>{hms(8, 15) + 100}));
    } else {
      // 08:40 + 100 is within 30 minutes of the best; 09:00 + 50 is not
      // even offered (pruned against the best destination time).
      EXPECT_EQ(times, (std::vector<int32_t>{hms(8, 15) + 100, hms(8, 40) + 100}));
    }
  }
  // Tightening: a later departure keeps only journeys no longer than the
  // best travel time found so far.
  McRaptorParams p = mc_test_params(false);
  p.suboptimal_minutes = 60;
  McRaptorState st = mc_state(*in, p, false, false, egress, kUnreached, true);
  ASSERT_TRUE(mc_run_departure(st, hms(8, 0), McStopSeconds{{StopIdx(0), 60}}).ok());
  std::vector<int32_t> out;
  mc_destination_labels(st, out);
  // The limit becomes the best travel time, 1000 s, and not the best plus the slack. Being a
  // duration and not a clock time, it still makes sense for another departure.
  EXPECT_EQ(st.time_limit, 15 * 60 + 100);
}

// In fare mode a later arrival survives by being cheaper: 08:16:40 for 400 cents and 08:41:40 for
// 150 are both kept. The egress walk adds 100 s and no fare, so each destination record carries
// the fare state of the ride before it.
TEST(McDestinationLabels, FareModeKeepsTheFareFrontier) {
  const FareStructure s = testing::per_route_fares({4.0, 1.5, 1.0});
  auto in = fares_inputs(&s);
  const McStopSeconds egress{{StopIdx(2), 100}};
  McRaptorState st = mc_state(*in, mc_test_params(true), true, false, egress);
  ASSERT_TRUE(mc_run_departure(st, hms(8, 0), McStopSeconds{{StopIdx(0), 60}}).ok());
  std::vector<int32_t> out;
  mc_destination_labels(st, out);
  std::vector<std::pair<int32_t, int32_t>> got;  // (time, fare)
  for (int32_t r : out) {
    const McStateRecord& rec = st.records[static_cast<size_t>(r)];
    EXPECT_EQ(rec.has_fare, 1);
    got.emplace_back(rec.time, st.fare_states[static_cast<size_t>(r)].fare);
  }
  EXPECT_EQ(got, (std::vector<std::pair<int32_t, int32_t>>{{hms(8, 15) + 100, 400}, {hms(8, 40) + 100, 150}}));
}

}  // namespace
}  // namespace velkora
