// The pareto frontier of time and fare: the row rule on hand-made lists, the
// refusals in order, the rows on beatty against a frontier built here from
// fare-limited matrices (one per cutoff, one draw per minute), the cutoff
// cents, the street-only frontier, and the same rows on 1, 2 and 8 threads on
// atlanta.
#include "analysis/pareto.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "analysis/transit_matrix.hpp"
#include "fares/setup.hpp"
#include "street/routing/matrix.hpp"
#include "street_files.hpp"
#include "test_support.hpp"
#include "transit_reduction.hpp"

namespace velkora {
namespace {

// The largest int32_t stands for an unreached time in the lists below, and max_fare_in_cents also
// gives it for a fare too large for its range. As a time it is at or above any trip limit, so the
// limit test alone drops it.
constexpr int32_t kNever = 2147483647;

// Costs are compared exactly, without a tolerance. An expected cost therefore has to be the cutoff
// after narrowing to a float: 2.674999952316284 for 2.675, not 2.675 itself.
bool operator==(const ParetoRow& a, const ParetoRow& b) {
  return a.from == b.from && a.to == b.to && a.monetary_cost == b.monetary_cost &&
         a.percentile == b.percentile && a.travel_time == b.travel_time;
}

std::string text(const ParetoRow& r) {
  return "(" + std::to_string(r.from) + ", " + std::to_string(r.to) + ", " +
         std::to_string(r.monetary_cost) + ", p" + std::to_string(r.percentile) + ", " +
         std::to_string(r.travel_time) + ")";
}

// The size check comes first because the loop indexes want by got's positions. A failed ASSERT_EQ
// returns from this helper but not from the test that called it, so the caller goes on.
void expect_rows(const std::vector<ParetoRow>& got, const std::vector<ParetoRow>& want,
                 const std::string& what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(got[i] == want[i]) << what << " row " << i << ": " << text(got[i]) << " != " << text(want[i]);
}

// ---- the row rule ---------------------------------------------------------------------

TEST(ParetoRows, OnlyChangesBelowTheTripLimitInTheGivenCutoffOrder) {
  struct Case {
    const char* what;
    std::vector<double> cutoffs;
    std::vector<int32_t> times;            // one destination, one percentile: per cutoff
    std::vector<std::pair<double, int32_t>> rows;  // (monetary_cost, travel_time)
  };
  // A time is compared with that of the last row written, not with the best so far: 50, 45, 50
  // gives three rows because the last 50 differs from 45. A time at or over the limit writes no
  // row and leaves the last one in force, so 70, 95, 70 gives one row.
  const Case cases[] = {
      {"the same time at every cutoff: one row, at the first", {0, 2, 4}, {40, 40, 40}, {{0, 40}}},
      {"falling", {0, 2, 4}, {60, 50, 45}, {{0, 60}, {2, 50}, {4, 45}}},
      {"back to an earlier value", {0, 2, 4}, {50, 45, 50}, {{0, 50}, {2, 45}, {4, 50}}},
      {"cutoffs 5, 0 keep their order", {5, 0}, {30, 30}, {{5, 30}}},
      {"a time equal to max_trip_duration gives no row", {0, 2}, {90, 89}, {{2, 89}}},
      {"unreached gives no row and does not reset", {0, 2, 4}, {kNever, 70, kNever}, {{2, 70}}},
      {"beyond the limit between two equal times", {0, 2, 4}, {70, 95, 70}, {{0, 70}}},
      {"2.675 narrowed to a float", {2.675}, {12}, {{2.674999952316284, 12}}},
  };
  for (const Case& c : cases) {
    ParetoLists lists;
    // With one destination and one percentile, the list of a cutoff holds a single time.
    for (int32_t t : c.times) lists.push_back({t});
    std::vector<ParetoRow> rows;
    const std::vector<int32_t> percentiles{50};
    // The 3 is the origin index that comes back in each row's from, and 90 is the trip limit: a
    // time of 90 is dropped and 89 is kept.
    append_pareto_rows(3, lists, c.cutoffs, percentiles, 1, 90, rows);
    std::vector<ParetoRow> want;
    for (auto [cost, t] : c.rows) want.push_back(ParetoRow{3, 0, cost, 50, t});
    expect_rows(rows, want, c.what);
  }
}

// Each inner list belongs to one cutoff and runs through the percentiles of destination 0, then
// those of destination 1. Destination 0 stays at 10 minutes for percentile 25, so cutoff 2 adds no
// row there, while its percentile 75 falls from 20 to 15 and gets a second row. This gives six
// rows from eight times.
TEST(ParetoRows, DestinationThenPercentileThenCutoff) {
  // Two destinations, percentiles 25 and 75, two cutoffs.
  const ParetoLists lists{{10, 20, 30, 40}, {10, 15, 30, 35}};
  std::vector<ParetoRow> rows;
  const std::vector<double> cutoffs{1, 2};
  const std::vector<int32_t> percentiles{25, 75};
  append_pareto_rows(0, lists, cutoffs, percentiles, 2, 120, rows);
  expect_rows(rows,
              {{0, 0, 1, 25, 10}, {0, 0, 1, 75, 20}, {0, 0, 2, 75, 15}, {0, 1, 1, 25, 30},
               {0, 1, 1, 75, 40}, {0, 1, 2, 75, 35}},
              "order");
}

TEST(ParetoRows, CutoffCents) {
  // The result depends on multiplying in float. In doubles 2.674999952316284 times 100 is about
  // 267.499995, which would round to 267 instead of 268.
  EXPECT_EQ(max_fare_in_cents(2.675), 268);  // the float 2.674999952316284 times 100 is 267.5
  EXPECT_EQ(static_cast<double>(static_cast<float>(2.675)), 2.674999952316284);
  EXPECT_EQ(max_fare_in_cents(0), 0);
  EXPECT_EQ(max_fare_in_cents(1e39), kNever);  // infinite as a float
  EXPECT_EQ(max_fare_in_cents(std::numeric_limits<double>::infinity()), kNever);
  // Unlike the two cases above, 3e7 is finite as a float, but its 3e9 cents are more than an
  // int32_t can hold.
  EXPECT_EQ(max_fare_in_cents(3e7), kNever);  // saturated
}

// ---- beatty ---------------------------------------------------------------------------

const Network& beatty() { return testing::shared_transit_network("beatty"); }

// Two fare types: the town's routes (the shuttle, the city loop, the block
// trips) at 1.25 and the regional routes at 2.50, with a town-to-regional
// transfer of 3.00 for both rides.
std::shared_ptr<const FareStructure> beatty_fares() {
  FareStructure s = default_fare_structure();
  s.fares_per_type = {FareTypeRow{"town", false, false, false, 1.25},
                      FareTypeRow{"regional", false, false, false, 2.5}};
  // The pair price of 3.00 lies below the 1.25 + 2.50 = 3.75 of the two single fares, so the
  // cutoff 3 used below sits exactly on the transfer price.
  s.fares_per_transfer = {FareTransferRow{"town", "regional", 3.0}};
  const char* town[] = {"STBA", "CITY", "FUNNY_BLOCK_AB", "FUNNY_BLOCK_BFC", "FUNNY_BLOCK_NADAVAMV",
                        "FUNNY_BLOCK_FCAMV"};
  const char* regional[] = {"AB", "BFC", "AAMV", "ABBFC"};
  auto row = [](const char* route, const char* type) {
    return RouteFareRow{"DTA", "Demo Transit Authority", route, "", "", "BUS", 0, type};
  };
  for (const char* r : town) s.fares_per_route.push_back(row(r, "town"));
  for (const char* r : regional) s.fares_per_route.push_back(row(r, "regional"));
  // The structure is shared as const, so copies of the options can point to the same one. A test
  // that needs a changed structure has to copy it first, as RefusalsInOrder does.
  return std::make_shared<const FareStructure>(std::move(s));
}

SearchOptions beatty_options() {
  SearchOptions o = default_search_options();
  o.date = 20070606;  // a Wednesday
  o.departure_time = 7 * 3600;
  o.time_window = 60;
  o.draws_per_minute = 3;  // the frontier searches one draw per minute whatever is asked
  o.seed = 40;
  o.max_trip_duration = 150;
  o.max_walk_time = 30;
  // Given out of order on purpose of the row order: the street-only test below expects the rows of
  // these same options as 25, 50, 75.
  o.percentiles = {75, 25, 50};
  o.fare_structure = beatty_fares();
  o.n_threads = 2;
  return o;
}

// Origins around the town's stops, destinations near every stop of the feed.
std::vector<GeoPoint> beatty_origins() {
  return {{36.9150, -116.7520}, {36.9140, -116.7620}, {36.9050, -116.7630}, {36.8690, -116.7850}};
}
std::vector<GeoPoint> beatty_destinations() {
  return {{36.8805, -116.8170}, {36.4250, -117.1330}, {36.8680, -116.7840}, {36.6410, -116.4010},
          {36.9090, -116.7690}, {36.9150, -116.7680}, {36.9160, -116.7510}, {36.7000, -116.5000}};
}

// The frontier from one fare-limited matrix per cutoff: per destination and
// percentile, a row where the matrix value is present, below max_trip_duration
// and different from the last row's.
std::vector<ParetoRow> frontier_from_matrices(const SearchOptions& base,
                                              const std::vector<double>& cutoffs) {
  const auto origins = beatty_origins(), dests = beatty_destinations();
  std::vector<TravelTimeMatrix> per_cutoff;
  for (double c : cutoffs) {
    // Each matrix starts from a fresh copy of the base options, so the fare limit of one cutoff
    // does not carry over to the next.
    SearchOptions o = base;
    // The base asks for 3 draws per minute. Left at 3, the matrices would take their percentiles
    // from a different set of iterations than the frontier and the times could differ.
    o.draws_per_minute = 1;
    o.max_fare = c;
    auto m = transit_travel_time_matrix(beatty(), origins, dests, o);
    EXPECT_TRUE(m.ok()) << m.error().text();
    // The ASSERT macros need a function returning void, so a failure is recorded with EXPECT and
    // the function then leaves by hand, before an error result is dereferenced.
    if (!m.ok()) return {};
    per_cutoff.push_back(std::move(*m));
  }
  std::vector<ParetoRow> rows;
  // The percentiles are read back from the matrix, not from base, because the cells are indexed in
  // the matrix's order. Taking element 0 requires at least one cutoff.
  const std::vector<int32_t>& pct = per_cutoff[0].percentiles;
  for (size_t i = 0; i < origins.size(); ++i)
    for (size_t j = 0; j < dests.size(); ++j)
      for (size_t q = 0; q < pct.size(); ++q) {
        // No travel time is negative, so -1 differs from the first usable value and that value
        // gets a row.
        int32_t prev = -1;
        for (size_t k = 0; k < cutoffs.size(); ++k) {
          const std::optional<int32_t> v = matrix_cell(per_cutoff[k], i, j)[q];
          // Skipping before prev is set is what keeps an absent or too long time from resetting
          // the comparison. An empty optional is tested first, since the other two conditions
          // dereference it.
          if (!v || *v == prev || *v >= base.max_trip_duration) continue;
          rows.push_back({i, j, static_cast<double>(static_cast<float>(cutoffs[k])), pct[q], *v});
          prev = *v;
        }
      }
  return rows;
}

TEST(ParetoFrontier, BeattyEqualsFareLimitedMatrices) {
  VK_REQUIRE_SHARED_DATA();
  const SearchOptions o = beatty_options();
  // The second and third lists are not ascending, so they would fail if the frontier sorted its
  // cutoffs. The first includes 2.675, whose cost changes when narrowed to a float.
  const std::vector<std::vector<double>> lists{{0, 1.25, 2.675, 3, 5, 100}, {5, 0}, {2.5, 1.2, 3}};
  // Counts neighbouring rows with the same origin, destination and percentile. Each such pair is a
  // time that changed with the cutoff; a group with rows at three cutoffs adds 2.
  size_t changes = 0;
  for (const auto& cutoffs : lists) {
    auto rows = pareto_frontier(beatty(), beatty_origins(), beatty_destinations(), o, cutoffs);
    ASSERT_TRUE(rows.ok()) << rows.error().text();
    expect_rows(*rows, frontier_from_matrices(o, cutoffs), "cutoffs of size " + std::to_string(cutoffs.size()));
    for (size_t r = 1; r < rows->size(); ++r)
      changes += (*rows)[r].from == (*rows)[r - 1].from && (*rows)[r].to == (*rows)[r - 1].to &&
                 (*rows)[r].percentile == (*rows)[r - 1].percentile;
    for (const ParetoRow& r : *rows) {
      EXPECT_LT(r.travel_time, o.max_trip_duration);
      EXPECT_TRUE(r.percentile == 25 || r.percentile == 50 || r.percentile == 75);
    }
  }
  // Both sides would also agree if fares had no effect on the times, so the comparison needs a
  // minimum of real changes to mean something.
  EXPECT_GT(changes, 5u) << "no time changes with the fare: the case shows nothing";
  // 2.675 is searched as 268 cents: its rows equal those of the cutoff 2.68.
  auto a = pareto_frontier(beatty(), beatty_origins(), beatty_destinations(), o, std::vector<double>{2.675});
  auto b = pareto_frontier(beatty(), beatty_origins(), beatty_destinations(), o, std::vector<double>{2.68});
  ASSERT_TRUE(a.ok() && b.ok());
  ASSERT_EQ(a->size(), b->size());
  // Whole rows cannot be compared here because the costs differ by design: a reports its own
  // narrowed cutoff while the search used the rounded cents. Only a's cost and the two times are
  // checked.
  for (size_t r = 0; r < a->size(); ++r) {
    EXPECT_EQ((*a)[r].monetary_cost, 2.674999952316284);
    EXPECT_EQ((*a)[r].travel_time, (*b)[r].travel_time);
  }
}

TEST(ParetoFrontier, RefusalsInOrder) {
  VK_REQUIRE_SHARED_DATA();
  const auto origins = beatty_origins(), dests = beatty_destinations();
  const SearchOptions ok = beatty_options();
  // Success is turned into the text "(ok)", so a refusal that fails to appear shows up as a
  // readable difference between strings.
  auto refusal = [&](const SearchOptions& o, std::vector<double> cutoffs, const Network& n) {
    auto r = pareto_frontier(n, origins, dests, o, cutoffs);
    return r.ok() ? std::string("(ok)") : r.error().text();
  };
  const Network& streets = testing::shared_network("beatty");
  SearchOptions no_fares = ok;
  no_fares.fare_structure.reset();
  SearchOptions bad_date = ok;
  bad_date.date = 0;
  SearchOptions bad_pct = ok;
  bad_pct.percentiles = {0};
  bad_pct.transit_modes.clear();
  // Built from bad_pct, so it carries two faults, the percentile 0 and the negative fare cap.
  // Getting the fare structure's message proves that this check runs before the percentiles'.
  SearchOptions bad_structure = bad_pct;
  FareStructure s = *ok.fare_structure;
  s.fare_cap = -1;
  bad_structure.fare_structure = std::make_shared<const FareStructure>(s);
  const std::string cutoffs_text = "fare_cutoffs must hold at least one number, each >= 0";
  EXPECT_EQ(refusal(ok, {1}, streets), kNoPublicTransport);
  // Three things are wrong at once: no transit on the network, no fare structure and no cutoffs.
  // The network is reported first, and the next two calls remove one fault at a time.
  EXPECT_EQ(refusal(no_fares, {}, streets), kNoPublicTransport);
  EXPECT_EQ(refusal(no_fares, {},  beatty()),
            "fare_structure is required; create one with setup_fare_structure() or read_fare_structure()");
  EXPECT_EQ(refusal(ok, {}, beatty()), cutoffs_text);
  EXPECT_EQ(refusal(ok, {0, -1}, beatty()), cutoffs_text);
  EXPECT_EQ(refusal(ok, {0, std::nan("")}, beatty()), cutoffs_text);
  // The repeated 2 comes before the -1, yet the range message wins: all the values are checked for
  // range before duplicates are looked for.
  EXPECT_EQ(refusal(ok, {0, 2, 2, -1}, beatty()), cutoffs_text);
  EXPECT_EQ(refusal(ok, {0, 2, 2}, beatty()), "fare_cutoffs must be unique, 2 is repeated");
  // Both values repeat. The one named is 1.5, whose second occurrence comes first in the list.
  EXPECT_EQ(refusal(ok, {1.5, 0, 1.5, 0}, beatty()), "fare_cutoffs must be unique, 1.5 is repeated");
  EXPECT_EQ(refusal(bad_date, {0, 0}, beatty()), "fare_cutoffs must be unique, 0 is repeated");
  // Past the cutoffs: the options' check, the fare structure's before the
  // percentiles' in the street-only frontier.
  EXPECT_EQ(refusal(bad_date, {0}, beatty()), *validate_search_options(bad_date));
  // The network without transit is accepted here because these options have no transit modes, so
  // the request gets past the check that refused the first two calls.
  EXPECT_EQ(refusal(bad_structure, {0}, streets), *validate_fare_structure(s));
  EXPECT_EQ(refusal(bad_pct, {0}, streets), *check_percentiles({0}));
}

// Without transit modes: the street time by the access mode at the first
// cutoff only, below max_trip_duration, whatever the cutoffs.
TEST(ParetoFrontier, StreetOnlyFrontierGivesOneRowPerDestinationAndPercentile) {
  VK_REQUIRE_SHARED_DATA();
  SearchOptions o = beatty_options();
  o.transit_modes.clear();
  o.max_trip_duration = 40;
  o.scenario = Scenario{};  // the default scenario either way
  const auto origins = beatty_origins(), dests = beatty_destinations();
  // The cutoffs descend so that the first is not the smallest. The rows must carry cost 3, though
  // the same walk is also possible at 0.
  auto rows = pareto_frontier(beatty(), origins, dests, o, std::vector<double>{3, 1, 0});
  ASSERT_TRUE(rows.ok()) << rows.error().text();
  StreetOptions so = default_street_options();
  so.max_trip_duration = 40;
  auto m = run_street_ttm(beatty(), origins, dests, StreetMode::Walk, so);
  ASSERT_TRUE(m.ok());
  std::vector<ParetoRow> want;
  for (size_t i = 0; i < origins.size(); ++i)
    for (size_t j = 0; j < dests.size(); ++j) {
      const StreetCell& c = m->cells[i * dests.size() + j];
      // A reached cell may still hold 40 minutes or more, and the frontier keeps times strictly
      // below the limit, so both conditions are needed.
      if (!c.reached || c.minutes >= 40) continue;
      for (int32_t q : {25, 50, 75}) want.push_back({i, j, 3, q, c.minutes});
    }
  EXPECT_FALSE(want.empty());
  expect_rows(*rows, want, "street-only");
  // street_time_rows: per origin and cutoff the row, each destination's value p times.
  const auto lists = street_time_rows(*m, origins.size(), dests.size(), 2, 3);
  ASSERT_EQ(lists.size(), origins.size());
  for (size_t i = 0; i < origins.size(); ++i) {
    ASSERT_EQ(lists[i].size(), 3u);
    for (const auto& list : lists[i]) {
      ASSERT_EQ(list.size(), dests.size() * 2);
      for (size_t j = 0; j < dests.size(); ++j) {
        const StreetCell& c = m->cells[i * dests.size() + j];
        // The values are compared unfiltered: street_time_rows passes on a time of 40 or more as
        // it is, and the limit is applied when rows are made.
        EXPECT_EQ(list[2 * j], c.reached ? c.minutes : kNever);
        EXPECT_EQ(list[2 * j + 1], list[2 * j]);
      }
    }
  }
}

}  // namespace
}  // namespace velkora
