/*
 * Checks how itineraries are planned for lists of origin and destination pairs, from single helper
 * functions up to whole networks. Where only control flow matters, a stub builder replaces the
 * route search: it reads a script of via-way decisions from the recorder and writes back the
 * decisions it made, and plan_pair then replays the pair with other scripts to see whether the
 * result changes. The driver tests hand their own builders to detailed_itineraries to observe
 * refusals, cancellation, errors and pair order. The thread tests take a one-thread run as
 * reference and require equal results from more threads.
 */
#include "itinerary/detailed.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <tuple>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fares/structure.hpp"
#include "line_network.hpp"
#include "street_files.hpp"
#include "test_support.hpp"

namespace velkora {
namespace {

using Bytes = std::vector<uint8_t>;

// 08:00 in seconds, 28800. The stop times below are offsets from it, so A is at stop 0 at 28980,
// which is 08:03.
constexpr int32_t kStart = 8 * 3600;

ItineraryRequest bus_request() { return testing::line_bus_request(2); }

// The network is built on the first call and kept until the program ends, so the returned
// reference stays valid and later calls share one read-only object. A visits stops 0 to 3 in
// rising order while B runs from stop 4 down to stop 1, so stops 1 to 3 are served in both
// directions.
const Network& line_transit_network() {
  static const std::unique_ptr<Network> n = testing::line_network(
      testing::line_bus_stops(), {{"A", {{0, kStart + 180}, {1, kStart + 260}, {2, kStart + 360}, {3, kStart + 460}}},
                     {"B", {{4, kStart + 200}, {3, kStart + 300}, {2, kStart + 400}, {1, kStart + 500}}}});
  return *n;
}
// Built once like the transit network, but without a transit layer, which lets the refusal cases
// tell missing transit apart from bad options.
const Network& line_street_only() {
  static const std::unique_ptr<Network> n = testing::line_street_network();
  return *n;
}

// An alternative keeps the decisions before one position, flips that position and drops the rest.
// For {0, 1, 0} from position 0 this gives {1}, {0, 0} and {0, 1, 1}. Positions before the start
// are left alone, because the run that forced them has already had its siblings queued; a start at
// or past the end yields nothing.
TEST(ViaWayAlternatives, FlipOneDecisionFromTheStartOn) {
  struct Case {
    Bytes choices;
    size_t start;
    std::vector<Bytes> want;
  };
  const std::vector<Case> cases = {
      {{0, 1, 0}, 0, {{1}, {0, 0}, {0, 1, 1}}},
      {{0, 1, 0, 1}, 2, {{0, 1, 1}, {0, 1, 0, 0}}},
      {{0, 1, 0, 1}, 4, {}},
      {{0, 1, 0, 1}, 7, {}},
      {{}, 0, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(via_way_alternatives(c.start, c.choices), c.want);
}

TEST(RestrictionOrderWarning, CountsWordAndTenPairNumbers) {
  // The text opens with the bracket that closes the list of pair numbers, so it follows the count
  // and the numbers unchanged in each expected message.
  const std::string tail =
      ") have car searches that cross a turn restriction with two or more via ways, where the result of a backward "
      "car search depends on the order the via ways are checked in. velkora always returns the itineraries of a "
      "freshly built network for the pair alone with one thread, so they do not depend on the searches that ran "
      "before (other pairs, earlier calls, threads); check the itineraries of these pairs if the restriction "
      "matters to your analysis.";
  EXPECT_TRUE(restriction_order_warning({}, 4).empty());
  // The inputs are zero-based pair indexes while the message counts from 1: index 0 prints as pair
  // 1, and indexes 1 and 3 print as pairs 2 and 4. A single pair also switches the wording from
  // "pairs" to "pair".
  const std::vector<size_t> one{0}, two{1, 3};
  EXPECT_EQ(restriction_order_warning(one, 4), std::vector<std::string>{"1 of 4 pairs (pair 1" + tail});
  EXPECT_EQ(restriction_order_warning(two, 4), std::vector<std::string>{"2 of 4 pairs (pairs 2, 4" + tail});
  std::vector<size_t> twelve;
  // Indexes 0, 2, ..., 22 become pair numbers 1, 3, ..., 23. Ten are printed, ending at 19, and
  // the dots stand for the last two, while the leading count still says 12.
  for (size_t i = 0; i < 12; ++i) twelve.push_back(i * 2);
  EXPECT_EQ(restriction_order_warning(twelve, 30),
            std::vector<std::string>{"12 of 30 pairs (pairs 1, 3, 5, 7, 9, 11, 13, 15, 17, 19, ..." + tail});
}

// ---- replays with a stub builder ------------------------------------------------------------------------

// A builder that decides `length` via-way decisions per run (the script's,
// then 0), records them, and returns one itinerary whose wait is given by
// `wait_of` of the decisions and the multi-criteria flag by `mc_of`.
struct StubBuilder {
  // The least number of decisions in a run; a longer script is kept whole. Zero makes a run that
  // records nothing.
  size_t length = 3;
  std::function<int32_t(const Bytes&)> wait_of = [](const Bytes&) { return 0; };
  std::function<bool(const Bytes&)> mc_of = [](const Bytes&) { return false; };
  std::vector<Bytes> runs;  // decisions of every run, in order
  std::vector<bool> memo;   // per run: whether it had a memo

  Result<PairItineraries, CoreError> operator()(const PairContext&, ViaWayRecorder& rec) {
    // The first run has no script and starts from an empty string; a replay starts from the prefix
    // it was given.
    Bytes d = rec.script.value_or(Bytes{});
    // Padding with 0 turns a short prefix into a full run. With length 3, the script {0, 1}
    // becomes {0, 1, 0}.
    d.resize(std::max(d.size(), length), 0);
    // These recorded decisions are what plan_pair derives further replays from, so the full padded
    // string has to be reported and not just the script.
    rec.choices.insert(rec.choices.end(), d.begin(), d.end());
    runs.push_back(d);
    // The memo has to be looked at during the run, since the recorder is gone once plan_pair
    // returns.
    memo.push_back(rec.memo.has_value());
    rec.multi_criteria = mc_of(d);
    Itinerary it;
    it.option = 1;
    Segment s;
    s.mode = "CAR";
    s.wait_seconds = wait_of(d);
    it.segments.push_back(s);
    return PairItineraries{{it}, rec.multi_criteria};
  }
};

// Runs plan_pair directly for one pair, without worker threads or a network. The stub is captured
// by reference, so its runs and memo lists can be read afterwards. The shared state holds pointers
// to locals of this function, which is enough because plan_pair finishes before they go out of
// scope.
Result<PairResult, CoreError> plan_with(StubBuilder& stub, bool replay) {
  ItineraryBuilder builder = [&](const PairContext& p, ViaWayRecorder& r) { return stub(p, r); };
  ItineraryRequest request = default_itinerary_request();
  std::atomic<size_t> next{0};
  ItineraryWorkerShared shared;
  shared.next_pair = &next;
  shared.n_pairs = 1;
  shared.replay = replay;
  shared.request = &request;
  shared.builder = &builder;
  PairContext pair;
  pair.request = &request;
  return plan_pair(shared, pair);
}

// After {0, 0, 0} the alternatives are {1}, {0, 1} and {0, 0, 1}. The longest prefix is replayed
// first, and a replay branches only behind its own script, so the eight strings come out in
// counting order with no string run twice.
TEST(PairReplays, DepthFirstOverEveryDecisionString) {
  StubBuilder stub;
  auto r = plan_with(stub, true);
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->order_dependent);
  const std::vector<Bytes> order = {{0, 0, 0}, {0, 0, 1}, {0, 1, 0}, {0, 1, 1},
                                    {1, 0, 0}, {1, 0, 1}, {1, 1, 0}, {1, 1, 1}};
  EXPECT_EQ(stub.runs, order);
  // Only the first run gets a memo; the replays follow their scripts without one.
  EXPECT_EQ(stub.memo, (std::vector<bool>{true, false, false, false, false, false, false, false}));
  ASSERT_EQ(r->itineraries.size(), 1u);

  // Without replays: one run without memo.
  StubBuilder once;
  auto o = plan_with(once, false);
  ASSERT_TRUE(o);
  EXPECT_FALSE(o->order_dependent);
  EXPECT_EQ(once.runs.size(), 1u);
  EXPECT_EQ(once.memo, std::vector<bool>{false});

  // No decision recorded: planned once.
  StubBuilder none;
  // With no recorded decision there is no alternative to try, so one run is enough even with
  // replays switched on.
  none.length = 0;
  ASSERT_TRUE(plan_with(none, true));
  EXPECT_EQ(none.runs.size(), 1u);
}

// Replaying stops at the first run that differs from the first one, in the itineraries or in the
// multi-criteria flag. The pair is then flagged, but the itineraries of the first run are the ones
// returned.
TEST(PairReplays, ADifferentReplayFlagsThePairAndTheFirstRunStands) {
  struct Case {
    const char* name;
    std::function<int32_t(const Bytes&)> wait;
    std::function<bool(const Bytes&)> mc;
    size_t runs;
  };
  // This is the third string in depth-first order, after {0, 0, 0} and {0, 0, 1}, so the cases
  // that differ here expect 3 runs. In the last case the first run is the odd one out, so the
  // second run already differs and 2 are expected.
  const Bytes flip{0, 1, 0};
  const Case cases[] = {
      {"one wait differs", [&](const Bytes& d) { return d == flip ? 1 : 0; }, [](const Bytes&) { return false; }, 3},
      {"switch to the multi-criteria router", [](const Bytes&) { return 0; },
       [&](const Bytes& d) { return d == flip; }, 3},
      {"the first run on the multi-criteria router", [](const Bytes&) { return 0; },
       [](const Bytes& d) { return d == Bytes{0, 0, 0}; }, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StubBuilder stub;
    stub.wait_of = c.wait;
    stub.mc_of = c.mc;
    auto r = plan_with(stub, true);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->order_dependent);
    EXPECT_EQ(stub.runs.size(), c.runs);
    ASSERT_EQ(r->itineraries.size(), 1u);
    // A replay may have waited 1 second, but the result keeps the 0 of the first run.
    EXPECT_EQ(r->itineraries[0].segments[0].wait_seconds, 0);
  }
}

// Running out of runs also flags the pair, even though all the runs agree here: the untried
// strings might have given something else.
TEST(PairReplays, StopAfter256RunsAndFlag) {
  StubBuilder stub;
  stub.length = 9;  // 512 decision strings
  stub.wait_of = [](const Bytes&) { return 7; };
  auto r = plan_with(stub, true);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->order_dependent);
  EXPECT_EQ(stub.runs.size(), kMaxPairRuns);
  EXPECT_EQ(r->itineraries[0].segments[0].wait_seconds, 7);

  // 8 decisions (256 strings) fit exactly: not flagged.
  StubBuilder fits;
  // 2 to the power of 8 is 256, so the last string is reached just as the limit is, and the search
  // counts as complete.
  fits.length = 8;
  auto f = plan_with(fits, true);
  ASSERT_TRUE(f);
  EXPECT_FALSE(f->order_dependent);
  EXPECT_EQ(fits.runs.size(), 256u);
}

TEST(PairReplays, AnErrorOfAReplayFailsThePair) {
  int calls = 0;
  ItineraryBuilder builder = [&](const PairContext&, ViaWayRecorder& rec) -> Result<PairItineraries, CoreError> {
    // The third call is the second replay. The first call records two decisions, which queue {1}
    // and {0, 1}; {0, 1} runs next and adds nothing, then {1} fails. The good first result does
    // not hide that error.
    if (++calls == 3) return err(CoreError::message("boom"));
    rec.choices.assign({0, 0});
    return PairItineraries{};
  };
  ItineraryRequest request = default_itinerary_request();
  std::atomic<size_t> next{0};
  // The values are positional, so they have to follow the order in which the struct declares its
  // fields.
  ItineraryWorkerShared shared{&next, 1, true, nullptr, nullptr, &request, {}, {}, &builder};
  PairContext pair;
  auto r = plan_pair(shared, pair);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "boom");
}

// ---- the driver ---------------------------------------------------------------------------------------

const std::vector<PairPoint> kOne{{45.0, 7.0015}};
const std::vector<PairPoint> kOneDest{{45.0, 7.0105}};

// Several cases break more than one rule at once, and the expected text shows which check comes
// first. The first case has both a negative suboptimal_minutes and 3 origins for 2 destinations,
// and the option is the one reported.
TEST(DetailedItineraries, RefusalsInOrder) {
  VK_REQUIRE_SHARED_DATA();
  const Network& transit = line_transit_network();
  const Network& street = line_street_only();
  const std::vector<PairPoint> three(3, {45.0, 7.0015}), two(2, {45.0, 7.0105});
  auto bad_fares = std::make_shared<FareStructure>();
  bad_fares->fare_cap = -1;
  auto wide_fares = std::make_shared<FareStructure>();
  // The value 1e12 passes as a number but exceeds 2147483647, the largest 32-bit integer. It is
  // refused only when a fare calculator is made, so the same structure succeeds in the case that
  // has no transit modes.
  wide_fares->max_discounted_transfers = 1e12;  // valid, but beyond a calculator
  struct Case {
    const char* name;
    const Network* network;
    std::function<void(ItineraryRequest&)> set;
    bool pairs_mismatch;
    // A question mark stands for a failure with whatever text, as used by the bad date, whose
    // month would be 13 and day 40.
    std::string text;  // "" for success
  };
  const Case cases[] = {
      {"options first", &transit, [](ItineraryRequest& r) { r.suboptimal_minutes = -1; }, true,
       "suboptimal_minutes must be 0 or more, got -1"},
      {"pairing", &transit, [](ItineraryRequest&) {}, true, "origins and destinations must pair up: 3 origins, 2 destinations"},
      {"fare validation", &street, [&](ItineraryRequest& r) { r.transit_modes.clear(); r.fare_structure = bad_fares; },
       false, "fare_structure$fare_cap must be a number >= 0, got -1"},
      {"fares only validated without a transit layer", &street,
       [&](ItineraryRequest& r) { r.transit_modes.clear(); r.fare_structure = wide_fares; }, false, ""},
      {"fare calculator", &transit, [&](ItineraryRequest& r) { r.fare_structure = wide_fares; }, false,
       "max_discounted_transfers (1.00000000000000e12) is out of the range of a 32-bit integer"},
      {"no transit layer", &street, [](ItineraryRequest&) {}, false,
       "public transport itineraries need the network's transit layer"},
      {"no transit layer, valid fares", &street,
       [&](ItineraryRequest& r) { r.fare_structure = std::make_shared<FareStructure>(); }, false,
       "public transport itineraries need the network's transit layer"},
      {"bad date", &transit, [](ItineraryRequest& r) { r.date = 20191340; }, false, "?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a fresh request, so a change made by one setter cannot leak into the
    // next case.
    ItineraryRequest r = bus_request();
    c.set(r);
    auto out = c.pairs_mismatch ? detailed_itineraries(*c.network, three, two, r)
                                : detailed_itineraries(*c.network, kOne, kOneDest, r);
    if (c.text.empty()) {
      // The error text is read only if the expectation fails, which matters because a successful
      // result holds no error.
      EXPECT_TRUE(out) << out.error().text();
    } else if (c.text == "?") {
      EXPECT_FALSE(out);
    } else {
      ASSERT_FALSE(out);
      EXPECT_EQ(out.error().text(), c.text);
    }
  }
  // Atlanta's feed runs trips by frequency.
  const Network& atlanta = testing::shared_transit_network("atlanta");
  ItineraryRequest r = bus_request();
  r.date = 20190715;
  auto out = detailed_itineraries(atlanta, kOne, kOneDest, r);
  ASSERT_FALSE(out);
  // Searching backwards from position 0 can match only at the start, so this tests that the
  // message begins with the refusal and lets details follow.
  EXPECT_EQ(out.error().text().rfind(kFrequenciesRefusal, 0), 0u) << out.error().text();
}

TEST(DetailedItineraries, NoPairsAndCancelledBeforeTheCall) {
  const Network& n = line_transit_network();
  ItineraryRequest r = bus_request();
  // Atomic because the driver may call the builder from worker threads.
  std::atomic<int> calls{0};
  ItineraryBuilder counting = [&](const PairContext& p, ViaWayRecorder& rec) {
    ++calls;
    return build_fastest_itinerary(p, rec);
  };
  auto none = detailed_itineraries(n, {}, {}, r, counting);
  ASSERT_TRUE(none) << none.error().text();
  EXPECT_TRUE(none->itineraries.empty());
  EXPECT_TRUE(none->order_dependent_pairs.empty());

  // The flag stays set for the rest of the test, so the last call meets both a cancelled request
  // and a bad option.
  r.cancel_flag.cancel();
  auto c = detailed_itineraries(n, kOne, kOneDest, r, counting);
  ASSERT_FALSE(c);
  EXPECT_TRUE(c.error().is_cancelled());
  // The count covers both calls so far: neither the empty list nor the cancelled request reached
  // the builder.
  EXPECT_EQ(calls.load(), 0);
  // The preparation still runs first: a refusal wins over the flag.
  r.suboptimal_minutes = -1;
  auto refused = detailed_itineraries(n, kOne, kOneDest, r, counting);
  ASSERT_FALSE(refused);
  EXPECT_FALSE(refused.error().is_cancelled());
}

TEST(DetailedItineraries, FirstStartedWorkersErrorAndPairOrder) {
  const Network& n = line_transit_network();
  ItineraryRequest r = bus_request();
  // A single worker makes the outcome predictable: of the two failing pairs, 13 is met before 17,
  // and its error is the one returned.
  r.n_threads = 1;
  std::vector<PairPoint> from(20, {45.0, 7.0015}), to(20, {45.0, 7.0105});
  ItineraryBuilder numbered = [&](const PairContext& p, ViaWayRecorder&) -> Result<PairItineraries, CoreError> {
    if (p.pair == 13 || p.pair == 17) return err(CoreError::message("pair " + std::to_string(p.pair)));
    Itinerary it;
    it.departure = static_cast<int32_t>(p.pair);
    return PairItineraries{{it}, false};
  };
  auto out = detailed_itineraries(n, from, to, r, numbered);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().text(), "pair 13");
  ItineraryBuilder fine = [&](const PairContext& p, ViaWayRecorder&) -> Result<PairItineraries, CoreError> {
    Itinerary it;
    // The departure is used as a label for the pair index, so a result stored in the wrong slot
    // shows up below.
    it.departure = static_cast<int32_t>(p.pair);
    return PairItineraries{{it}, false};
  };
  // With several workers the pairs can finish in a different order than they started, yet slot i
  // must still hold pair i.
  for (const size_t threads : {1u, 3u, 8u}) {
    r.n_threads = threads;
    auto ok = detailed_itineraries(n, from, to, r, fine);
    ASSERT_TRUE(ok);
    ASSERT_EQ(ok->itineraries.size(), 20u);
    for (size_t i = 0; i < 20; ++i) EXPECT_EQ(ok->itineraries[i].at(0).departure, static_cast<int32_t>(i));
  }
}

// Many pairs of the line network on 1, 2 and 8 threads: the same records.
TEST(DetailedItineraries, ResultsDoNotDependOnThreads) {
  const Network& n = line_transit_network();
  std::vector<PairPoint> from, to;
  // The offsets repeat with periods 3, 7, 2 and 5, so no two of the 24 pairs are alike: pairs 0
  // and 21 share an origin, but their destinations differ.
  for (int i = 0; i < 24; ++i) {
    from.emplace_back(45.0 + 0.0001 * (i % 3), 7.001 + 0.0007 * (i % 7));
    to.emplace_back(45.0 - 0.0001 * (i % 2), 7.012 + 0.0009 * (i % 5));
  }
  // In build_fastest_itinerary this switches between the range RAPTOR branch and the
  // multi-criteria branch, so both are compared across thread counts.
  for (const bool shortest : {true, false}) {
    ItineraryRequest r = bus_request();
    r.shortest_path = shortest;
    r.n_threads = 1;
    auto one = detailed_itineraries(n, from, to, r);
    ASSERT_TRUE(one) << one.error().text();
    size_t transit = 0;
    for (const auto& list : one->itineraries)
      for (const Itinerary& it : list) transit += it.segments.size() > 1;
    // Guards against an empty comparison: if nearly all trips were a single street segment, equal
    // results would say little about the transit search.
    EXPECT_GT(transit, 5u);
    for (const size_t threads : {2u, 8u}) {
      r.n_threads = threads;
      auto many = detailed_itineraries(n, from, to, r);
      ASSERT_TRUE(many);
      EXPECT_EQ(many->itineraries, one->itineraries);
    }
  }
}

// cobb-county, 200 pairs, the fastest trip: the same records byte for byte on
// 1, 2 and 8 threads.
TEST(DetailedItineraries, CobbCountyRecordsDoNotDependOnThreads) {
  VK_REQUIRE_SHARED_DATA();
  const Network& n = testing::shared_transit_network("cobb-county");
  // The layer is dereferenced two lines below, so the test has to stop here if it is missing.
  ASSERT_TRUE(n.transit_layer);
  ItineraryRequest r = testing::shared_feed_request();
  const auto [from, to] = testing::pattern_stop_pairs(*n.transit_layer, 200, 5);
  r.n_threads = 1;
  auto one = detailed_itineraries(n, from, to, r);
  ASSERT_TRUE(one) << one.error().text();
  ASSERT_EQ(one->itineraries.size(), 200u);
  size_t transit = 0;
  for (const auto& list : one->itineraries) {
    EXPECT_LE(list.size(), 1u);
    for (const Itinerary& it : list) transit += it.segments.size() > 1;
  }
  // As in the line network test, enough trips must have several segments for the comparison to
  // cover transit.
  EXPECT_GT(transit, 30u);
  EXPECT_TRUE(one->order_dependent_pairs.empty());
  for (const size_t threads : {2u, 8u}) {
    r.n_threads = threads;
    auto many = detailed_itineraries(n, from, to, r);
    ASSERT_TRUE(many) << many.error().text();
    EXPECT_EQ(many->itineraries, one->itineraries);
  }
}

// Car egress through a "no" restriction over two via ways
// (two_via_car_network): the first run records its decisions and the pair is
// replayed, alike on 1 and 8 threads.
TEST(DetailedItineraries, CarEgressPairsAreReplayed) {
  const Network n = testing::two_via_car_network();
  ItineraryRequest r = bus_request();
  r.mode = StreetMode::Car;
  r.egress_mode = StreetMode::Car;
  std::vector<PairPoint> from(12, {45.0005, 7.0}), to(12, {45.0055, 7.0});
  // Atomic counters, since a builder may be called by several workers at once.
  std::atomic<size_t> runs{0}, first_with_choices{0};
  ItineraryBuilder counting = [&](const PairContext& p, ViaWayRecorder& rec) {
    // With replays on, only the first run of a pair carries a memo, so this tells first runs from
    // replays.
    const bool first = rec.memo.has_value();
    ++runs;
    auto out = build_fastest_itinerary(p, rec);
    // The decisions are known only after the builder has returned, hence the check comes last.
    if (first && !rec.choices.empty()) ++first_with_choices;
    return out;
  };
  r.n_threads = 1;
  auto one = detailed_itineraries(n, from, to, r, counting);
  ASSERT_TRUE(one) << one.error().text();
  // Each of the 12 pairs recorded at least one decision in its first run, and more than 12 runs in
  // total show that replays followed.
  EXPECT_EQ(first_with_choices.load(), 12u);
  EXPECT_GT(runs.load(), 12u);
  r.n_threads = 8;
  auto eight = detailed_itineraries(n, from, to, r);
  ASSERT_TRUE(eight) << eight.error().text();
  EXPECT_EQ(eight->itineraries, one->itineraries);
  EXPECT_EQ(eight->order_dependent_pairs, one->order_dependent_pairs);
  // Without transit modes car egress does not replay.
  r.transit_modes.clear();
  // Access changes to walking but egress_mode is still car. With no transit modes there is no
  // egress search, so one run per pair is enough: 12 runs for 12 pairs.
  r.mode = StreetMode::Walk;
  runs = 0;
  auto street_only = detailed_itineraries(n, from, to, r, counting);
  ASSERT_TRUE(street_only);
  EXPECT_EQ(runs.load(), 12u);
}

}  // namespace
}  // namespace velkora
