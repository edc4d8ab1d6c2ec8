/*
 * Checks the path from a recorded departure to a ranked trip option. The record helper computes a
 * key signature for a path and passes it with a summary to record_option, which fills an
 * OptionMap; rank_options then consumes the map and returns the options in order. Tests of labels,
 * signatures and keys call those functions directly, while the tie and cut tests skip recording
 * and build groups by hand under keys that fix the map order. Fixture supplies the layer, request
 * and context that these calls share.
 */
#include "options/record.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "options/rank.hpp"

namespace velkora {
namespace {

// A layer of five routes, each with one pattern over stops 10, 11, 12.
struct Labelled {
  const char* route_id;
  // Absent and empty are separate inputs: R-7 has no short name and E has an empty one, and the
  // labels expected below fall back to the route_id for both.
  std::optional<std::string> short_name;
  // Both the short codes (2, 3) and the extended ones (109, 1100) occur, so that the labels are
  // tested with each kind.
  int32_t route_type;
};
// The position of a row matters: row i becomes both route i and pattern i, so OptionLeg::ride(3,
// ...) rides B7, labelled "7". Inserting a row in the middle would shift the expected labels and
// signatures below.
const Labelled kRoutes[] = {
    {"B42", "42", 3}, {"R-7", std::nullopt, 2}, {"S", "S1", 109}, {"B7", "7", 3}, {"E", "", 1100},
};

TransitLayer labelled_layer() {
  TransitLayer t;
  for (const Labelled& r : kRoutes) {
    Route route;
    route.route_id = r.route_id;
    route.route_short_name = r.short_name;
    route.route_type = r.route_type;
    // The index has to be read before the push on the next line, while it still names the slot
    // that this route is about to take.
    t.pattern_route.push_back(t.routes.next_index());
    t.routes.push_back(route);
    Pattern p;
    p.route_id = r.route_id;
    p.route_type = r.route_type;
    p.stops = {10, 11, 12};
    t.patterns.push_back(p);
  }
  return t;
}

// The context holds pointers to the fixture's own members, so a change to f.request is visible
// through it at once. A copied Fixture would still point into the object it was copied from, which
// is why the helpers take it by reference.
struct Fixture {
  TransitLayer layer = labelled_layer();
  TripOptionsRequest request = default_trip_options_request();
  TripOptionsContext context;
  Fixture() {
    context.request = &request;
    context.transit = &layer;
  }
};

OptionPath path_of(std::vector<OptionLeg> legs) {
  OptionPath p;
  p.legs = std::move(legs);
  return p;
}

TEST(OptionDescription, ModesAndRouteLabels) {
  Fixture f;
  // A null path stands for the direct trip, which shows the access mode only. No route label is
  // needed then, so two lines further down the layer is null as well.
  EXPECT_EQ(option_description(&f.layer, f.request, nullptr), "WALK");
  f.request.mode = StreetMode::Bicycle;
  EXPECT_EQ(option_description(nullptr, f.request, nullptr), "BICYCLE");
  f.request.mode = StreetMode::Walk;
  // The arguments of ride start with the pattern, the boarding and alighting positions within it
  // and the boarding time. Here pattern 0 is ridden from position 0 to position 2.
  const OptionPath bus = path_of({OptionLeg::ride(0, 0, 2, 100, 200, 5)});
  EXPECT_EQ(option_description(&f.layer, f.request, &bus), "WALK > BUS 42 > WALK");
  const OptionPath rail = path_of({OptionLeg::ride(1, 0, 1, 100, 200, 5)});
  EXPECT_EQ(option_description(&f.layer, f.request, &rail), "WALK > RAIL R-7 > WALK");
  const OptionPath air = path_of({OptionLeg::ride(4, 0, 1, 100, 200, 5)});
  EXPECT_EQ(option_description(&f.layer, f.request, &air), "WALK > AIR E > WALK");  // empty short name
  f.request.mode = StreetMode::Bicycle;
  f.request.egress_mode = StreetMode::Car;
  // Two rides with a walk between them: the transfer adds nothing to the text, and the differing
  // access and egress modes show which end each one labels.
  const OptionPath two = path_of({OptionLeg::ride(2, 0, 1, 100, 200, 0), OptionLeg::transfer(11, 12, 60),
                                  OptionLeg::ride(3, 2, 2, 300, 400, 40)});
  EXPECT_EQ(option_description(&f.layer, f.request, &two), "BICYCLE > RAIL S1 > BUS 7 > CAR");
  // No ride: the two street modes alone.
  const OptionPath none = path_of({OptionLeg::transfer(10, 11, 60)});
  EXPECT_EQ(option_description(&f.layer, f.request, &none), "BICYCLE > CAR");
}

TEST(OptionDescription, ModeNameByRouteType) {
  // The extended codes are tested at both ends of their ranges, such as 100 and 199 for RAIL, so a
  // bound that is off by one fails. Codes outside the ranges (13, 99, 1500 and the negative ones)
  // give AIR. The smallest int32_t is written as a difference because 2147483648 does not fit in
  // an int before the minus sign is applied.
  const std::pair<int32_t, const char*> cases[] = {
      {0, "TRAM"},     {1, "SUBWAY"},     {2, "RAIL"},       {3, "BUS"},       {4, "FERRY"},     {5, "CABLE_CAR"},
      {6, "GONDOLA"},  {7, "FUNICULAR"},  {8, "AIR"},        {9, "AIR"},       {10, "AIR"},      {11, "BUS"},
      {12, "TRAM"},    {13, "AIR"},       {99, "AIR"},       {100, "RAIL"},    {199, "RAIL"},    {200, "BUS"},
      {299, "BUS"},    {300, "RAIL"},     {499, "RAIL"},     {500, "SUBWAY"},  {699, "SUBWAY"},  {700, "BUS"},
      {899, "BUS"},    {900, "TRAM"},     {999, "TRAM"},     {1000, "FERRY"},  {1099, "FERRY"},  {1100, "AIR"},
      {1199, "AIR"},   {1200, "FERRY"},   {1299, "FERRY"},   {1300, "GONDOLA"}, {1399, "GONDOLA"}, {1400, "FUNICULAR"},
      {1499, "FUNICULAR"}, {1500, "AIR"}, {-1, "AIR"},       {-2147483647 - 1, "AIR"},
  };
  // The code is streamed into the message because a failure inside a loop would not otherwise say
  // which pair it came from.
  for (const auto& [type, name] : cases) EXPECT_EQ(option_mode_name(type), name) << type;
}

TEST(RideSignature, RoutesAndStopsOfRidesOnly) {
  Fixture f;
  f.request.mode = StreetMode::Bicycle;
  f.request.egress_mode = StreetMode::Car;
  const std::vector<OptionLeg> legs{OptionLeg::ride(2, 0, 1, 100, 200, 0), OptionLeg::transfer(11, 12, 60),
                                    OptionLeg::ride(3, 2, 2, 300, 400, 40)};
  // The last six numbers are two triples, (2, 10, 11) and (3, 12, 12): the route, then the stops
  // found at the boarding and alighting positions. The transfer from 11 to 12 leaves no trace, nor
  // do the boarding times.
  EXPECT_EQ(ride_signature(f.layer, f.request, legs), (std::vector<uint32_t>{1, 1, 2, 2, 10, 11, 3, 12, 12}));
  const std::vector<FareRide> rides = option_fare_rides(legs);
  ASSERT_EQ(rides.size(), 2u);
  EXPECT_EQ(rides[0].pattern, PatternIdx(2));
  EXPECT_EQ(rides[0].boarding_time, 100);
  EXPECT_EQ(rides[1].pattern, PatternIdx(3));
  EXPECT_EQ(rides[1].boarding_time, 300);
}

TEST(OptionKey, OrderIsSignatureFareTransfersWalk) {
  // The fare of 5 is higher than the -1 of the keys it is compared with, so the next two checks
  // hold only if the signature is compared before the fare.
  const OptionKey a{{0, 0}, 5, 0, 0};
  EXPECT_LT(a, (OptionKey{{0, 0, 0}, -1, 0, 0}));  // a prefix first
  EXPECT_LT(a, (OptionKey{{1}, -1, 0, 0}));         // direct [0, ..] before transit [1, ..]
  EXPECT_LT((OptionKey{{1}, -1, 0, 0}), (OptionKey{{1}, 0, 0, 0}));
  // Read as a signed number, 0xFFFFFFFF would be -1 and would sort before 0, so this check fails
  // if the transfers are compared as signed.
  EXPECT_LT((OptionKey{{1}, 0, 0, 0}), (OptionKey{{1}, 0, 0xFFFFFFFFu, 0}));  // transfers unsigned
  EXPECT_LT((OptionKey{{1}, 0, 0, -5}), (OptionKey{{1}, 0, 0, 0}));           // walk signed
  EXPECT_LT((OptionKey{{0x7FFFFFFFu}}), (OptionKey{{0x80000000u}}));          // signature unsigned
}

const OptionPath kBus = path_of({OptionLeg::ride(0, 0, 2, 100, 200, 5)});

// A default argument is evaluated anew at each call, so each recording gets its own copy of kBus
// and can move from it.
void record(OptionMap& map, const Fixture& f, int32_t t0, int32_t total, int32_t walk,
            std::optional<OptionPath> path = kBus, int32_t fare = -1, int32_t transfers = 0) {
  // The signature is computed while the path is still whole; the call below moves the path away.
  // Without a path the signature is {0, mode}, and its leading 0 sorts the direct trip before
  // transit signatures, which start with 1.
  std::vector<uint32_t> signature = path ? ride_signature(f.layer, f.request, path->legs)
                                         : std::vector<uint32_t>{0, static_cast<uint32_t>(f.request.mode)};
  record_option(map, f.context, OptionSummary{total, fare, transfers, walk, t0}, t0, std::move(path),
                std::move(signature));
}

TEST(RecordOption, GroupsByKeyAndKeepsTheFirstFastest) {
  Fixture f;
  OptionMap map;
  record(map, f, 8 * 3600, 1500, 300);
  // Pattern and positions equal those of kBus and only the times differ. Times are not part of the
  // signature, so this recording joins the first group, and its 1440 s replaces the best of 1500
  // s.
  record(map, f, 8 * 3600 + 60, 1440, 300, path_of({OptionLeg::ride(0, 0, 2, 160, 260, 5)}));
  ASSERT_EQ(map.size(), 1u);
  const OptionGroup& g = map.begin()->second;
  EXPECT_EQ(g.departures, (std::vector<int32_t>{28800, 28860}));
  EXPECT_EQ(g.total_times, (std::vector<int32_t>{1500, 1440}));
  EXPECT_EQ(g.description, "WALK > BUS 42 > WALK");
  EXPECT_EQ(g.best_departure, 28860);
  EXPECT_EQ(g.best.total_time, 1440);
  EXPECT_EQ(g.best_path->legs[0].board_time(), 160);  // the faster path replaced the first
  // An equal total later does not replace the best.
  record(map, f, 8 * 3600 + 120, 1440, 300, path_of({OptionLeg::ride(0, 0, 2, 999, 1099, 5)}));
  EXPECT_EQ(map.begin()->second.best_departure, 28860);
  EXPECT_EQ(map.begin()->second.best_path->legs[0].board_time(), 160);
  EXPECT_EQ(map.begin()->second.departures.size(), 3u);

  // Differing only in walk seconds: another group.
  record(map, f, 8 * 3600, 1500, 301);
  EXPECT_EQ(map.size(), 2u);
  // The direct trip's group comes before every transit group.
  record(map, f, 8 * 3600, 2000, 2000, std::nullopt);
  ASSERT_EQ(map.size(), 3u);
  EXPECT_EQ(map.begin()->second.description, "WALK");
  EXPECT_FALSE(map.begin()->second.best_path);
}

// ---- ranking ----------------------------------------------------------------

OptionGroup group(int32_t total, int32_t fare, int32_t transfers, int32_t walk, int32_t departure,
                  std::string description) {
  OptionGroup g;
  g.departures = {departure};
  g.total_times = {total};
  g.description = std::move(description);
  // Only the first four members of the summary are given. The departure goes into best_departure
  // below, which is where the tie test puts the value it varies.
  g.best = {total, fare, transfers, walk};
  g.best_departure = departure;
  return g;
}

// A map whose key order is the order of `groups` (keys by position).
OptionMap map_of(std::vector<OptionGroup> groups) {
  OptionMap m;
  // The keys {1, 0}, {1, 1} and so on rise with the position, so iterating the map meets the
  // groups in argument order. Being distinct, they also stop emplace from dropping a group that
  // equals an earlier one.
  for (size_t i = 0; i < groups.size(); ++i) m.emplace(OptionKey{{1, static_cast<uint32_t>(i)}}, std::move(groups[i]));
  return m;
}

std::vector<std::string> ranked(const Fixture& f, std::vector<OptionGroup> groups) {
  // The 3 is the pair number, which none of the callers look at. RankInputs{} brings no plan for
  // an itinerary, so callers switch request.itineraries off first.
  auto r = rank_options(map_of(std::move(groups)), f.context, 3, RankInputs{});
  // EXPECT is used since the ASSERT macros return without a value and so compile only in functions
  // returning void.
  EXPECT_TRUE(r.ok());
  std::vector<std::string> out;
  for (const TripOption& o : r.value()) out.push_back(o.description);
  return out;
}

TEST(RankOptions, TiesBrokenInOrder) {
  Fixture f;
  f.request.itineraries = false;
  struct Case {
    const char* what;
    std::vector<OptionGroup> groups;  // in key order
    std::vector<std::string> expected;
  };
  // In the first five cases the expected winner comes second in key order and is worse on every
  // later criterion. In "then fare", b wins with 250 against 300 although it has more transfers,
  // more walking and a later departure. Skipping or swapping a criterion therefore changes the
  // result.
  const Case cases[] = {
      {"total time first", {group(1000, 9, 9, 9, 9, "a"), group(999, 10, 10, 10, 10, "b")}, {"b", "a"}},
      {"then fare", {group(1000, 300, 0, 0, 0, "a"), group(1000, 250, 1, 9, 9, "b")}, {"b", "a"}},
      {"then transfers", {group(1000, 250, 2, 0, 0, "a"), group(1000, 250, 1, 9, 9, "b")}, {"b", "a"}},
      {"then walk", {group(1000, 250, 1, 61, 0, "a"), group(1000, 250, 1, 60, 9, "b")}, {"b", "a"}},
      {"then best departure", {group(1000, 250, 1, 60, 28860, "a"), group(1000, 250, 1, 60, 28800, "b")}, {"b", "a"}},
      {"then description bytes", {group(1000, 250, 1, 60, 0, "WALK > BUS 7 > WALK"), group(1000, 250, 1, 60, 0, "WALK")},
       {"WALK", "WALK > BUS 7 > WALK"}},
      {"capitals before lower case", {group(1, 0, 0, 0, 0, "b"), group(1, 0, 0, 0, 0, "B")}, {"B", "b"}},
      {"equal in all: key order", {group(5, 0, 0, 0, 0, "x"), group(5, 0, 0, 0, 0, "x"), group(4, 0, 0, 0, 0, "y")},
       {"y", "x", "x"}},
      {"no fare structure: fares all -1", {group(1000, -1, 1, 0, 0, "a"), group(1000, -1, 0, 0, 0, "b")}, {"b", "a"}},
  };
  for (const Case& c : cases) EXPECT_EQ(ranked(f, c.groups), c.expected) << c.what;

  // Beyond 20 groups (the merge-based sort): stable too.
  // The groups are told apart by their departure lists, which are no key.
  std::vector<OptionGroup> many;
  // Holds departure numbers in the order in which the ranking must return the groups.
  std::vector<int32_t> expected;
  for (int i = 0; i < 45; ++i) {
    // The totals cycle through 100, 99 and 98, which leaves 15 groups tied on each value.
    many.push_back(group(100 - i % 3, 0, 0, 0, 0, "x"));
    many.back().departures = {i};
  }
  // The smallest total, 98, belongs to i % 3 == 2, so r runs downwards. Within one total the
  // numbers rise as in key order: 2, 5, 8 and so on, then 1, 4, 7, then 0, 3, 6.
  for (int r = 2; r >= 0; --r)
    for (int i = 0; i < 45; ++i)
      if (i % 3 == r) expected.push_back(i);
  auto r = rank_options(map_of(std::move(many)), f.context, 0, RankInputs{});
  ASSERT_TRUE(r.ok());
  std::vector<int32_t> order;
  for (const TripOption& o : r.value()) order.push_back(o.departures[0]);
  EXPECT_EQ(order, expected);
}

TEST(RankOptions, MaxOptionsCuts) {
  Fixture f;
  f.request.itineraries = false;
  auto three = [] { return std::vector<OptionGroup>{group(3, 0, 0, 0, 0, "c"), group(1, 0, 0, 0, 0, "a"), group(2, 0, 0, 0, 0, "b")}; };
  // The limits cover 0, which keeps all options, values below and equal to the number of groups,
  // and 4, which exceeds it and must change nothing.
  const std::pair<size_t, std::vector<std::string>> cases[] = {
      {0, {"a", "b", "c"}}, {1, {"a"}}, {2, {"a", "b"}}, {3, {"a", "b", "c"}}, {4, {"a", "b", "c"}}};
  for (const auto& [m, expected] : cases) {
    f.request.max_options = m;
    EXPECT_EQ(ranked(f, three()), expected) << m;
  }
  f.request.max_options = 1;
  // An empty map is a success with no options, not an error, even when a limit is set.
  EXPECT_TRUE(ranked(f, {}).empty());
}

TEST(RankOptions, FieldsOfATripOption) {
  Fixture f;
  f.request.itineraries = false;
  OptionMap map;
  // The fare is recorded in cents: 250 here is the 2.5 expected of the option below.
  record(map, f, 7 * 3600, 1800, 89, kBus, 250, 0);
  record(map, f, 7 * 3600 + 60, 1740, 89, kBus, 250, 0);
  // Two rides give another signature and so a second group. Its best total of 2000 s ranks behind
  // the 1740 s of the bus. The fare of -1 means that there is none and comes out as an absent
  // value.
  record(map, f, 7 * 3600, 2000, 86, path_of({OptionLeg::ride(1, 0, 1, 100, 200, 5), OptionLeg::ride(0, 1, 2, 300, 400, 5)}),
         -1, 1);
  auto r = rank_options(std::move(map), f.context, 7, RankInputs{});
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r.value().size(), 2u);
  const TripOption& o = r.value()[0];
  EXPECT_EQ(o.description, "WALK > BUS 42 > WALK");
  EXPECT_EQ(o.fare, 2.5);
  EXPECT_FALSE(o.itinerary);
  EXPECT_EQ(o.departures, (std::vector<int32_t>{25200, 25260}));
  EXPECT_EQ(o.departure_total_seconds, (std::vector<int32_t>{1800, 1740}));
  EXPECT_EQ(o.departure_total_times, (std::vector<double>{30.0, 29.0}));
  EXPECT_EQ(o.pair, 7u);
  EXPECT_EQ(o.total_time, 29.0);
  // 89 s are 1.483 minutes, rounded to one decimal place as 1.5; the 86 s of the second option are
  // 1.433 and give 1.4.
  EXPECT_EQ(o.walk_time, 1.5);  // 89 s
  // Options are numbered from 1 in ranked order.
  EXPECT_EQ(o.option, 1);
  EXPECT_EQ(o.total_seconds, 1740);
  EXPECT_EQ(o.transfers, 0);
  EXPECT_EQ(o.walk_seconds, 89);
  EXPECT_EQ(o.departure_time, 7 * 3600 + 60);
  // The arrival belongs to the fastest departure, not the first one: 25260 + 1740 = 27000 s.
  EXPECT_EQ(o.arrival_time, 7 * 3600 + 1800);  // 07:30:00
  const TripOption& second = r.value()[1];
  EXPECT_EQ(second.description, "WALK > RAIL R-7 > BUS 42 > WALK");
  EXPECT_FALSE(second.fare);
  EXPECT_EQ(second.walk_time, 1.4);  // 86 s
  EXPECT_EQ(second.option, 2);
  EXPECT_EQ(second.transfers, 1);
  EXPECT_EQ(second.departures, (std::vector<int32_t>{25200}));
}

// Builds the plan of a direct walk. The number of legs is stored apart from the list, so it is set
// by hand and must match it.
ItineraryPlan walking_plan(int32_t seconds) {
  ItineraryPlan p;
  LegPlan leg;
  leg.mode = "WALK";
  leg.points = {{7.0, 45.0}, {7.01, 45.0}};
  leg.duration = seconds;
  leg.distance = 790;
  p.legs.push_back(leg);
  p.leg_count = 1;
  p.departure = 7 * 3600;
  // The trip has a single leg and no waiting, so both durations equal that of the leg.
  p.travel_time = p.duration = seconds;
  p.street_only = true;
  return p;
}

TEST(RankOptions, DirectTripItineraryAndItsFares) {
  Fixture f;
  const std::optional<ItineraryPlan> direct = walking_plan(600);
  // The order matters: the fare structure, once set on the shared request, stays there, so the run
  // without fares has to come first.
  for (const bool fares : {false, true}) {
    if (fares) f.request.fare_structure = std::make_shared<FareStructure>(default_fare_structure());
    OptionMap map;
    record(map, f, 7 * 3600, 600, 600, std::nullopt, fares ? 0 : -1);
    record(map, f, 7 * 3600 + 60, 600, 600, std::nullopt, fares ? 0 : -1);
    // RankInputs receives the address of direct, which must outlive the call.
    auto r = rank_options(std::move(map), f.context, 0, RankInputs{&direct});
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(r.value().size(), 1u);
    const TripOption& o = r.value()[0];
    EXPECT_EQ(o.description, "WALK");
    EXPECT_EQ(o.departure_time, 7 * 3600);  // equal totals: the earlier departure
    ASSERT_TRUE(o.itinerary);
    EXPECT_EQ(o.itinerary->option, 1u);
    EXPECT_EQ(o.itinerary->duration, 600);
    ASSERT_EQ(o.itinerary->segments.size(), 1u);
    if (fares) {
      // A free trip is a fare of 0.0, which is present; without a fare structure the fare is
      // absent instead. The two must not be merged into one value.
      EXPECT_EQ(o.fare, 0.0);
      EXPECT_EQ(o.itinerary->total_fare, 0.0);
      EXPECT_EQ(o.itinerary->segments[0].cumulative_fare, 0.0);
    } else {
      EXPECT_FALSE(o.fare);
      EXPECT_FALSE(o.itinerary->total_fare);
      EXPECT_FALSE(o.itinerary->segments[0].cumulative_fare);
    }
  }
}

}  // namespace
}  // namespace velkora
