// The expanded and arrival matrices on the shared networks: the rows per
// minute and draw, their ranking and padding, the per-iteration destination
// times against those of the travel-time matrix's worker, the set-up
// refusals in their order, the arrival rule, thread counts and the error of
// the lowest failing origin.
#include "analysis/expanded_search.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <random>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "analysis/transit_matrix.hpp"
#include "base/saturating.hpp"
#include "fares/structure.hpp"
#include "network/network.hpp"
#include "raptor/context.hpp"
#include "raptor/range_raptor.hpp"
#include "street_files.hpp"
#include "test_support.hpp"

namespace velkora {
namespace {

const Network& area(const std::string& name) { return testing::shared_transit_network(name); }

SearchOptions options_of(int32_t window, int32_t draws) {
  // Fields not set below, such as the trip and walk limits, keep their defaults, so tests that
  // depend on a limit set it themselves.
  SearchOptions o = default_search_options();
  o.date = 20211013;  // a Wednesday within both areas' calendars
  o.departure_time = 7 * 3600;
  o.time_window = window;
  o.draws_per_minute = draws;
  // The fixed seed lets two searches prepared from the same options be compared iteration by
  // iteration.
  o.seed = 34;
  o.n_threads = 4;
  return o;
}

// Random points in the area's street box.
std::vector<GeoPoint> points_in(const Network& n, size_t count, uint32_t seed) {
  return testing::random_points_in_box(n.street_layer, count, seed);
}

// Points at (a few metres beside) linked stops of the area: origins that reach
// the timetable.
std::vector<GeoPoint> near_stops(const Network& n, size_t count, uint32_t seed) {
  const TransitLayer& t = *n.transit_layer;
  std::vector<size_t> linked;
  // A negative stop_vertex marks a stop without a street link. An origin beside such a stop could
  // fail to reach the timetable, so these stops are left out.
  for (size_t s = 0; s < t.stop_ids.size(); ++s)
    if (t.stop_vertex[s] >= 0) linked.push_back(s);
  std::mt19937 rng(seed);
  std::vector<GeoPoint> out;
  for (size_t i = 0; i < count; ++i) {
    // Stops are drawn with replacement, so origins can repeat. The area needs at least one linked
    // stop, since the remainder is taken by the list's size.
    const size_t s = linked[rng() % linked.size()];
    // 0.0002 degrees of latitude is about 22 m, so the origin has to walk to the stop instead of
    // standing on it.
    out.push_back({t.stop_lat[s] + 0.0002, t.stop_lon[s] - 0.0001});
  }
  return out;
}

// Accepts a successful result too, so a message can join the texts of two results when just one of
// them failed.
std::string error_text(const Result<ExpandedRows, CoreError>& r) {
  return r.ok() ? std::string("(no error)") : r.error().text();
}

// ---- the per-iteration times ------------------------------------------------------------

// Per destination, the iteration times of the travel-time matrix's worker
// (its search of the origin and destination_iteration_times) with the same
// options and seed; the access search's result left in `b.access`. Empty
// for an origin that cannot be linked.
std::vector<std::vector<int32_t>> matrix_times(const TransitSearchContext& m, const GeoPoint& origin,
                                               TransitOriginBuffers& b) {
  const auto search = search_transit_origin(m, origin, b);
  // An EXPECT is used because a fatal assertion cannot be placed in a function that returns a
  // value. A failed search is recorded here and then gives the same empty list as an unlinked
  // origin.
  EXPECT_TRUE(search.ok());
  std::vector<std::vector<int32_t>> out;
  if (!search.ok() || !search->linked) return out;
  for (size_t d = 0; d < m.egress_tables.size(); ++d) {
    const std::span<const int32_t> v = destination_iteration_times(m, d, *search, b);
    // The times are copied out of the span, so the list no longer depends on the buffers, which
    // the next destination and the next origin use again.
    out.emplace_back(v.begin(), v.end());
  }
  return out;
}

void check_iteration_times(const std::string& name, SearchOptions o, size_t origins) {
  SCOPED_TRACE(name);
  const Network& n = area(name);
  ASSERT_TRUE(n.has_transit());
  const std::vector<GeoPoint> dest = points_in(n, 400, 11);
  // Both searches are prepared from the same network, destinations and options, so differing times
  // can only come from the searches themselves.
  const auto expanded = prepare_expanded_search(n, dest, o);
  ASSERT_TRUE(expanded.ok()) << expanded.error().text();
  const Destinations d{dest};
  const auto matrix = prepare_transit_search(n.street_layer, *n.transit_layer, n.walk_transfers, d, o);
  ASSERT_TRUE(matrix.ok()) << matrix.error().text();
  const ExpandedSearchContext& c = *expanded;

  // Each search has its own buffers, reused from origin to origin. With shared ones, one search
  // could overwrite the access times or trips the other's checks still read.
  ExpandedBuffers b(*n.transit_layer);
  TransitOriginBuffers mb(*n.transit_layer);
  size_t searched = 0, chosen = 0, improved = 0;
  for (const GeoPoint& origin : near_stops(n, origins, 5)) {
    // Origins that end without a timetable search have no iterations to compare. The count after
    // the loop makes sure that these stay a minority.
    if (search_expanded_origin(c, origin.lat, origin.lon, b) != OriginReach::Searched) continue;
    ++searched;
    const auto want = matrix_times(*matrix, origin, mb);
    // Also guards want[k] below: matrix_times returns an empty list if its search failed or the
    // origin was not linked.
    ASSERT_EQ(want.size(), dest.size());
    for (size_t k = 0; k < dest.size(); ++k) {
      // Leaves the times, path indices and egress times of destination k in b.trips, one entry per
      // iteration; the checks below read them before the next call.
      const DestinationChoice choice = destination_trips(c, k, b);
      ASSERT_EQ(b.trips.time, want[k]) << "destination " << k;
      // A chosen path's parts add up to the destination time.
      for (size_t i = 0; i < b.trips.path.size(); ++i) {
        // Counts the iterations in which public transport beats the direct trip.
        improved += b.trips.time[i] < b.access.direct_times[k];
        // -1 stands for an iteration without a chosen path, so there are no legs to look up in the
        // pool.
        if (b.trips.path[i] == -1) continue;
        ++chosen;
        const auto legs = pooled_path(b.pool, static_cast<size_t>(b.trips.path[i]));
        ASSERT_FALSE(legs.empty());
        // Iterations run from the last departure minute back to the first. With a window of 10 and
        // 5 draws, iterations 0 to 4 belong to minute 9 and iterations 45 to 49 to minute 0.
        const uint64_t minute = b.origin.time_window - 1 - i / b.origin.draws_per_minute;
        const int32_t departure = o.departure_time + 60 * static_cast<int32_t>(minute);
        const int32_t arrival = legs.back().board_time + legs.back().ride_time;
        // The last leg's arrival less the departure, plus the egress, must equal the destination
        // time exactly. A path taken from another iteration or minute would break this sum.
        EXPECT_EQ(arrival - departure + b.trips.egress[i], b.trips.time[i]);
        // The stop where the path first boards must have been reached by the access search.
        EXPECT_GE(b.access_times[static_cast<size_t>(legs.front().board_stop)], 0);
      }
      EXPECT_EQ(choice.any_path, std::any_of(b.trips.path.begin(), b.trips.path.end(),
                                              [](int32_t p) { return p != -1; }));
    }
  }
  // These minimum counts keep the test from passing on nothing, for example if almost no origin
  // reached the timetable or no path was ever chosen.
  EXPECT_GT(searched, origins / 2);
  EXPECT_GT(chosen, 1000u);
  EXPECT_GT(improved, 1000u);
}

TEST(ExpandedSearch, IterationTimesEqualTheMatrixWorkers) {
  VK_REQUIRE_SHARED_DATA();
  check_iteration_times("atlanta", options_of(10, 5), 12);
  check_iteration_times("cobb-county", options_of(30, 5), 12);
  // Cycling at both ends uses other street searches for access and egress than the two runs above,
  // within a limit of 15 minutes.
  SearchOptions bike = options_of(10, 3);
  bike.access_mode = StreetMode::Bicycle;
  bike.egress_mode = StreetMode::Bicycle;
  bike.max_bike_time = 15;
  check_iteration_times("atlanta", bike, 6);
}

// ---- the rows ---------------------------------------------------------------------------

// The rows of one origin by destination.
std::map<uint32_t, std::vector<ExpandedRow>> by_destination(const std::vector<ExpandedRow>& rows) {
  std::map<uint32_t, std::vector<ExpandedRow>> out;
  // Appending keeps the rows of a destination in their original order, which the checks rely on
  // when they compute a row's position from its minute and draw.
  for (const ExpandedRow& r : rows) out[r.destination].push_back(r);
  return out;
}

// Rows of a departure search against the matrix's iteration times: per
// minute L rows, draws 1 to L; the minute's transit trips (iterations better
// than the direct trip) first, ascending by their times (each breakdown's
// total within 0.3 min of its time: five parts rounded to 0.1, their sum
// rounded again), then the direct trip; a destination reached in neither way
// gives no row.
void check_departure_rows(const std::string& name, const SearchOptions& o, uint64_t per_minute) {
  SCOPED_TRACE(name);
  const Network& n = area(name);
  const std::vector<GeoPoint> dest = points_in(n, 300, 21);
  // Five origins beside stops provide transit trips; three random ones are added for places that
  // may be off the streets or far from a stop.
  std::vector<GeoPoint> origins = near_stops(n, 5, 9);
  const auto random = points_in(n, 3, 10);
  origins.insert(origins.end(), random.begin(), random.end());
  const auto result = expanded_travel_time_matrix(n, origins, dest, o);
  ASSERT_TRUE(result.ok()) << error_text(result);
  ASSERT_EQ(result->size(), origins.size());

  const Destinations d{dest};
  const auto matrix = prepare_transit_search(n.street_layer, *n.transit_layer, n.walk_transfers, d, o);
  ASSERT_TRUE(matrix.ok());
  const int32_t limit_s = o.max_trip_duration * 60;
  size_t transit_rows = 0, direct_rows = 0, silent = 0, unlinked = 0, walk_only = 0;
  TransitOriginBuffers mb(*n.transit_layer);
  for (size_t i = 0; i < origins.size(); ++i) {
    const auto want = matrix_times(*matrix, origins[i], mb);
    // A reference into the buffers that matrix_times has just filled, so it describes the current
    // origin until the next pass of the loop.
    const AccessBuffers& access = mb.access;
    if (want.empty()) {
      EXPECT_TRUE((*result)[i].empty()) << i;  // an origin off the streets
      ++unlinked;
      continue;
    }
    auto rows = by_destination((*result)[i]);
    if (access.access_stops.empty()) {
      // Direct trips only, in whole minutes within the limit, the same in every draw.
      ++walk_only;
      for (size_t k = 0; k < dest.size(); ++k) {
        // Without stops the time is cut to whole minutes before it meets the limit: 1,859 s counts
        // as 30 minutes and still fits a limit of 30. The unreached marker is kept undivided.
        const int32_t x = access.direct_times[k] == kUnreached ? kUnreached : access.direct_times[k] / 60;
        const auto& got = rows[static_cast<uint32_t>(k)];
        // A walk within the limit gives a row for each minute and draw; a longer one gives no rows
        // at all, not rows without a breakdown.
        ASSERT_EQ(got.size(), x <= o.max_trip_duration ? per_minute * o.time_window : 0) << k;
        for (const ExpandedRow& r : got) {
          ASSERT_TRUE(r.breakdown);
          EXPECT_EQ(r.breakdown->total_time, static_cast<double>(x));
          EXPECT_EQ(r.breakdown->routes, "[WALK]");
        }
      }
      continue;
    }
    for (size_t k = 0; k < dest.size(); ++k) {
      const int32_t direct = access.direct_times[k];
      const std::vector<int32_t>& v = want[k];
      // The comparison is strict: an iteration that only equals the direct time counts as the
      // direct trip.
      const bool transit = std::any_of(v.begin(), v.end(), [&](int32_t t) { return t < direct; });
      const auto& got = rows[static_cast<uint32_t>(k)];
      if (!transit && direct == kUnreached) {
        EXPECT_TRUE(got.empty()) << k;
        silent += got.empty();
        continue;
      }
      // One iteration with a trip is enough to give the destination its full set of rows. With 10
      // minutes and 5 draws that is 50, some of which may lack a breakdown.
      ASSERT_EQ(got.size(), per_minute * o.time_window) << i << " " << k;
      // The direct trip: the fastest iteration without a transit trip.
      std::optional<BreakdownRow> walk;
      // An unreached direct time equals the time of an iteration that found nothing, so it must be
      // excluded or a trip of unreached length would be built. If walk stays empty, the padding
      // rows must have no breakdown.
      if (std::any_of(v.begin(), v.end(), [&](int32_t t) { return t == direct; }) &&
          direct != kUnreached)
        walk = breakdown_row(direct_trip_summary("[WALK]", seconds_to_minutes(direct)), o.max_trip_duration);
      for (int32_t minute = 0; minute < o.time_window; ++minute) {
        std::vector<int32_t> trips;  // this minute's transit times
        // Rows ascend by minute while iterations descend, so the minute's block is counted from
        // the end: with a window of 10 and 5 draws, minute 0 owns iterations 45 to 49.
        for (uint64_t m = per_minute * (o.time_window - 1 - minute); m < per_minute * (o.time_window - minute); ++m)
          if (v[m] < direct) trips.push_back(v[m]);
        // The rows of a minute are ranked by time, whereas the iterations come in draw order, so
        // they are sorted before being matched to draws.
        std::sort(trips.begin(), trips.end());
        for (uint64_t draw = 0; draw < per_minute; ++draw) {
          const ExpandedRow& r = got[minute * per_minute + draw];
          ASSERT_EQ(r.departure, o.departure_time + 60 * minute);
          ASSERT_EQ(r.draw, static_cast<int32_t>(draw + 1));
          if (draw < trips.size()) {
            ++transit_rows;
            if (!r.breakdown) {
              // A transit row may lack its breakdown only near the limit, where rounding the parts
              // can lift the total above it. The margin is 0.3 min, or 18 s: under a limit of
              // 1,800 s, trips of more than 1,782 s.
              EXPECT_GT(trips[draw], limit_s - 60 * 0.3) << k;
              continue;
            }
            const BreakdownRow& b = *r.breakdown;
            EXPECT_NEAR(b.total_time, trips[draw] / 60.0, 0.3) << i << " " << k << " " << minute;
            EXPECT_GE(b.n_rides, 1);
            // Route ids are joined by "|", so two rides show one separator.
            EXPECT_EQ(std::count(b.routes.begin(), b.routes.end(), '|') + 1, b.n_rides) << b.routes;
          } else {
            ++direct_rows;
            // Draws beyond the minute's transit trips are filled with the direct trip, or left
            // without a breakdown if there is none within the limit.
            EXPECT_EQ(r.breakdown.has_value(), walk.has_value()) << i << " " << k;
            if (r.breakdown && walk) {
              EXPECT_EQ(r.breakdown->routes, "[WALK]");
              // The direct trip does not depend on the minute, so its total repeats in every
              // padding row.
              EXPECT_EQ(r.breakdown->total_time, walk->total_time);
              EXPECT_EQ(r.breakdown->n_rides, 0);
            }
          }
        }
      }
    }
  }
  EXPECT_GT(transit_rows, 500u);
  EXPECT_GT(direct_rows, 500u);
  EXPECT_GT(silent, 0u);
}

TEST(ExpandedSearch, AtlantaGivesFiveRankedDrawsPerMinute) {
  VK_REQUIRE_SHARED_DATA();
  // This network has frequency-based trips, so the 5 draws count and each minute gives 5 rows.
  check_departure_rows("atlanta", options_of(10, 5), 5);
}

TEST(ExpandedSearch, CobbCountyGivesOneDrawPerMinute) {
  VK_REQUIRE_SHARED_DATA();
  // Five draws are requested, but the network has schedules only, so a single row per minute is
  // expected: 20 for a window of 20.
  check_departure_rows("cobb-county", options_of(20, 5), 1);
}

TEST(ExpandedSearch, RowsDoNotDependOnTheThreadCount) {
  VK_REQUIRE_SHARED_DATA();
  const Network& n = area("atlanta");
  const auto dest = points_in(n, 200, 31);
  auto origins = near_stops(n, 10, 32);
  const auto more = points_in(n, 6, 33);
  origins.insert(origins.end(), more.begin(), more.end());
  for (bool arrival : {false, true}) {
    SearchOptions o = options_of(30, 3);
    // Equal to the window, as the arrival search requires; the same options then serve both
    // searches.
    o.max_trip_duration = 30;
    std::optional<ExpandedRows> first;
    for (uint64_t threads : {1, 2, 8}) {
      o.n_threads = threads;
      auto r = arrival ? arrival_travel_time_matrix(n, origins, dest, o)
                       : expanded_travel_time_matrix(n, origins, dest, o);
      ASSERT_TRUE(r.ok()) << error_text(r);
      // The run on one thread becomes the reference for the runs on 2 and 8.
      if (!first) {
        first = std::move(r).value();
        // Identical empty results would prove nothing, so the reference must hold a fair number of
        // rows.
        EXPECT_GT(expanded_row_count(*first), 100u);
        continue;
      }
      ASSERT_EQ(r->size(), first->size());
      for (size_t i = 0; i < first->size(); ++i) {
        // The sizes are compared before the rows, since the loop below indexes both lists by the
        // reference's length.
        ASSERT_EQ((*r)[i].size(), (*first)[i].size()) << arrival << " " << threads << " " << i;
        for (size_t j = 0; j < (*first)[i].size(); ++j) {
          const ExpandedRow &a = (*r)[i][j], &b = (*first)[i][j];
          ASSERT_EQ(a.destination, b.destination);
          ASSERT_EQ(a.departure, b.departure);
          ASSERT_EQ(a.draw, b.draw);
          ASSERT_EQ(a.breakdown.has_value(), b.breakdown.has_value());
          // Both rows lack a breakdown at this point, so there is nothing further to compare.
          if (!a.breakdown) continue;
          ASSERT_EQ(a.breakdown->routes, b.breakdown->routes);
          // Times are compared without a tolerance: the thread count must not change even the last
          // bit.
          ASSERT_EQ(a.breakdown->total_time, b.breakdown->total_time);
          ASSERT_EQ(a.breakdown->wait_time, b.breakdown->wait_time);
        }
      }
    }
  }
}

TEST(ExpandedSearch, TheDirectTripNamesTheAccessMode) {
  VK_REQUIRE_SHARED_DATA();
  const Network& n = area("atlanta");
  const auto dest = points_in(n, 60, 71);
  const auto origins = near_stops(n, 3, 72);
  const std::pair<StreetMode, const char*> modes[] = {
      {StreetMode::Walk, "[WALK]"}, {StreetMode::Bicycle, "[BICYCLE]"}, {StreetMode::Car, "[CAR]"}};
  for (const auto& [mode, text] : modes) {
    SearchOptions o = options_of(3, 2);
    // Just the access mode changes, and the direct trip's text must follow it.
    o.access_mode = mode;
    // Both limits are set for every mode, so one set of options serves the whole loop.
    o.max_bike_time = o.max_car_time = 20;
    const auto r = expanded_travel_time_matrix(n, origins, dest, o);
    ASSERT_TRUE(r.ok()) << error_text(r);
    size_t direct = 0;
    for (const auto& list : *r)
      for (const ExpandedRow& row : list)
        if (row.breakdown && row.breakdown->n_rides == 0) {
          // A row with no rides is the direct trip. Counting them makes sure that the text was
          // really compared for this mode.
          ++direct;
          EXPECT_EQ(row.breakdown->routes, text);
        }
    EXPECT_GT(direct, 10u) << text;
  }
}

// ---- refusals ---------------------------------------------------------------------------

TEST(ExpandedSearch, RefusalsInTheirOrder) {
  VK_REQUIRE_SHARED_DATA();
  const Network& atlanta = area("atlanta");
  const Network& cobb = area("cobb-county");
  const size_t atlanta_stops = atlanta.transit_layer->stop_ids.size();
  const size_t cobb_stops = cobb.transit_layer->stop_ids.size();
  // The cases on the draw count depend on one network having frequency-based trips and the other
  // not, so this is settled before they run.
  ASSERT_TRUE(atlanta.transit_layer->has_frequencies);
  ASSERT_FALSE(cobb.transit_layer->has_frequencies);
  const std::vector<GeoPoint> many = points_in(atlanta, 5001, 41);
  // A view of the first 5,000 of the 5,001 points: the largest accepted count and the first
  // refused one come from the same list.
  const std::span<const GeoPoint> five_thousand(many.data(), 5000);
  const std::vector<GeoPoint> few = points_in(atlanta, 3, 42);
  const std::vector<GeoPoint> none;
  const Network streets_only;  // no feed

  SearchOptions no_date = options_of(10, 5);
  // An invalid date serves as a marker: a case that reports the date has passed the checks that
  // come before it.
  no_date.date = 0;
  // Copied from no_date, so it holds two faults, the bad date and a window unlike the trip limit.
  // An arrival search must name the window.
  SearchOptions unequal = no_date;
  unequal.time_window = 30;
  unequal.max_trip_duration = 60;
  // S x K x L at 2^28 and one draw per minute more.
  SearchOptions at_bound = options_of(1, static_cast<int32_t>(kMaxExpandedStopIterations / atlanta_stops));
  SearchOptions over_bound = at_bound;
  // The bound divided by the stops is rounded down, so one more draw takes the product past the
  // bound for whatever number of stops the network has.
  over_bound.draws_per_minute += 1;
  // Without frequency-based trips the draws do not count.
  SearchOptions cobb_draws = options_of(1, 2147483647);
  // One minute more than the bound allows, with a single draw, so the window alone makes the
  // request too large.
  SearchOptions cobb_window = options_of(static_cast<int32_t>(kMaxExpandedStopIterations / cobb_stops) + 1, 1);
  cobb_window.max_trip_duration = 60;
  SearchOptions bad_modes = options_of(10, 5);
  bad_modes.transit_modes.clear();

  const std::string too_many = "at most 5000 destinations are supported with paths";
  const std::string too_large = "time_window x draws_per_minute is too large for this network";
  const std::string arrival_text = "an arrival search needs time_window = max_trip_duration";
  const std::string date_text = "date must be a calendar date written yyyymmdd, got 0";
  struct Case {
    const char* name;
    const Network* network;
    std::span<const GeoPoint> destinations;
    const SearchOptions* options;
    bool arrival;
    std::string error;  // empty: accepted
  };
  const Case cases[] = {
      {"no feed first", &streets_only, many, &unequal, true,
       "the network has no public transport (no GTFS feed)"},
      {"no feed, departure", &streets_only, many, &no_date, false,
       "the network has no public transport (no GTFS feed)"},
      {"arrival window before everything", &atlanta, many, &unequal, true, arrival_text},
      {"5,001 destinations before the options", &atlanta, many, &no_date, false, too_many},
      {"5,000 destinations pass", &atlanta, five_thousand, &no_date, false, date_text},
      {"the options", &atlanta, few, &bad_modes, false,
       "transit_modes must hold at least one public transport mode"},
      {"stop-iterations at the bound", &atlanta, none, &at_bound, false, ""},
      {"one more draw", &atlanta, none, &over_bound, false, too_large},
      {"schedules only: draws do not count", &cobb, none, &cobb_draws, false, ""},
      {"schedules only: the window counts", &cobb, none, &cobb_window, false, too_large},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Departure cases pass no origins, so an accepted request at the bound ends after its set-up
    // instead of running a huge search. The arrival cases are all refused before their origins
    // matter.
    const auto r = c.arrival ? arrival_travel_time_matrix(*c.network, few, c.destinations, *c.options)
                             : expanded_travel_time_matrix(*c.network, none, c.destinations, *c.options);
    // An accepted case compares as an empty text, matching its empty expected error.
    EXPECT_EQ(r.ok() ? std::string() : r.error().text(), c.error);
  }

  // Cancelled before the set-up's linking: the cancelled error.
  SearchOptions cancelled = options_of(10, 5);
  cancelled.cancel.cancel();
  const auto stopped = expanded_travel_time_matrix(atlanta, few, few, cancelled);
  ASSERT_FALSE(stopped.ok());
  EXPECT_TRUE(stopped.error().is_cancelled());
}

// ---- single origins and destinations -------------------------------------------------------

// A point of the area that reaches no stop within `max_walk` minutes but
// walks to some other point in 10 to 11 minutes.
struct WalkOnly {
  GeoPoint origin;
  GeoPoint destination;
  // Between 600 and 659 s, which is 10 in whole minutes.
  int32_t seconds = 0;
};
std::optional<WalkOnly> walk_only(const Network& n, const SearchOptions& o) {
  // The same points serve as origins and as destinations, so direct_times[d] refers to
  // candidates[d].
  const std::vector<GeoPoint> candidates = points_in(n, 400, 51);
  const auto c = prepare_expanded_search(n, candidates, o);
  if (!c.ok()) return std::nullopt;
  AccessBuffers a;
  for (const GeoPoint& p : candidates) {
    // The order matters: access_stops is looked at only after the search has succeeded for this
    // point. Points that cannot be linked or that reach a stop are passed over.
    if (!origin_access_search(c->access_routers, c->street_layer(), *n.transit_layer, p.lat, p.lon,
                              c->access_links(), a) ||
        !a.access_stops.empty())
      continue;
    for (size_t d = 0; d < candidates.size(); ++d)
      if (a.direct_times[d] >= 600 && a.direct_times[d] < 660)
        return WalkOnly{p, candidates[d], a.direct_times[d]};
  }
  return std::nullopt;
}

TEST(ExpandedSearch, OriginsWithoutStopsAndUnreachedPoints) {
  VK_REQUIRE_SHARED_DATA();
  const Network& n = area("cobb-county");
  SearchOptions o = options_of(60, 5);
  // The arrival search demands a window equal to the trip limit, and the departure search below
  // reuses these options.
  o.max_trip_duration = 60;
  o.max_walk_time = 12;  // the access search walks at most 12 minutes
  const auto w = walk_only(n, o);
  ASSERT_TRUE(w) << "no origin of the area walks 10 minutes without reaching a stop";
  const GeoPoint far{34.5, -85.5};  // far outside the streets: never linked
  const std::vector<GeoPoint> origins = {w->origin, far};
  const std::vector<GeoPoint> dest = {w->destination, far};

  // The arrival search: minute index 50 is the latest whose 10 whole minutes
  // end by departure_time + 60 minutes.
  const auto arrival = arrival_travel_time_matrix(n, origins, dest, o);
  ASSERT_TRUE(arrival.ok()) << error_text(arrival);
  ASSERT_EQ(arrival->size(), 2u);
  ASSERT_EQ((*arrival)[0].size(), 1u);  // the far destination gives no row
  const ExpandedRow& r = (*arrival)[0][0];
  EXPECT_EQ(r.destination, 0u);
  // The latest minute m with m + 10 <= 60 is 50, so the trip leaves 3,000 s after 07:00, at 07:50,
  // and arrives at 08:00.
  EXPECT_EQ(r.departure, o.departure_time + 3000);
  EXPECT_EQ(r.draw, 1);
  ASSERT_TRUE(r.breakdown);
  EXPECT_EQ(r.breakdown->routes, "[WALK]");
  EXPECT_EQ(r.breakdown->total_time, 10.0);
  EXPECT_EQ(r.breakdown->n_rides, 0);
  EXPECT_TRUE((*arrival)[1].empty());  // the unlinked origin

  // The departure search: one row per minute (no frequency-based trips), the
  // walk in whole minutes.
  const auto departure = expanded_travel_time_matrix(n, origins, dest, o);
  ASSERT_TRUE(departure.ok()) << error_text(departure);
  // Five draws are requested, but without frequency-based trips each of the 60 minutes gives one
  // row.
  ASSERT_EQ((*departure)[0].size(), 60u);
  for (int32_t k = 0; k < 60; ++k) {
    const ExpandedRow& row = (*departure)[0][static_cast<size_t>(k)];
    EXPECT_EQ(row.destination, 0u);
    EXPECT_EQ(row.departure, o.departure_time + 60 * k);
    EXPECT_EQ(row.draw, 1);
    ASSERT_TRUE(row.breakdown);
    EXPECT_EQ(row.breakdown->total_time, 10.0);
    // A direct trip reports its time as the total alone; the access part stays 0 although the
    // whole trip is a walk.
    EXPECT_EQ(row.breakdown->access_time, 0.0);
  }
  EXPECT_TRUE((*departure)[1].empty());

  // A limit below the walk: no row in either search.
  o.time_window = o.max_trip_duration = 9;
  // The window was lowered along with the limit because an arrival search with unequal values is
  // refused and would have no rows to look at.
  EXPECT_TRUE((*arrival_travel_time_matrix(n, origins, dest, o))[0].empty());
  EXPECT_TRUE((*expanded_travel_time_matrix(n, origins, dest, o))[0].empty());
}

TEST(ExpandedSearch, FaresAreIgnored) {
  VK_REQUIRE_SHARED_DATA();
  const Network& n = area("atlanta");
  const auto dest = points_in(n, 100, 61);
  const auto origins = near_stops(n, 4, 62);
  SearchOptions plain = options_of(10, 2);
  SearchOptions fares = plain;
  fares.fare_structure = std::make_shared<const FareStructure>(default_fare_structure());
  // A low fare limit, so a search that did apply fares could be expected to lose or change trips.
  fares.max_fare = 1.0;
  const auto a = expanded_travel_time_matrix(n, origins, dest, plain);
  const auto b = expanded_travel_time_matrix(n, origins, dest, fares);
  ASSERT_TRUE(a.ok() && b.ok()) << error_text(a) << error_text(b);
  // The total row counts are compared before the loop, which walks both results by the lengths of
  // the first.
  ASSERT_EQ(expanded_row_count(*a), expanded_row_count(*b));
  EXPECT_GT(expanded_row_count(*a), 0u);
  for (size_t i = 0; i < a->size(); ++i)
    for (size_t j = 0; j < (*a)[i].size(); ++j) {
      const auto &x = (*a)[i][j], &y = (*b)[i][j];
      EXPECT_EQ(x.breakdown.has_value(), y.breakdown.has_value());
      if (x.breakdown && y.breakdown) EXPECT_EQ(x.breakdown->routes, y.breakdown->routes);
    }
}

// ---- the per-origin run -------------------------------------------------------------------

TEST(ExpandedSearch, TheLowestFailingOriginGivesTheError) {
  // Origin 7 fails at once, origin 3 only once origin 7 has failed: the error
  // is origin 3's on every thread count.
  for (size_t threads : {1, 2, 8}) {
    // Atomic because the callbacks for origins 3 and 7 may run on different threads.
    std::atomic<bool> seven{false};
    const auto r = gather_expanded_rows(
        threads, 12, CancelFlag(), [] { return 0; },
        [&](size_t i, int&) -> Result<std::vector<ExpandedRow>, CoreError> {
          if (i == 7) {
            // Set before the error is returned, so origin 3 can fail after origin 7 has started to
            // fail.
            seven = true;
            return err(CoreError::message("path with a negative wait"));
          }
          if (i == 3) {
            // Waits up to about 2 seconds for origin 7, so that the higher origin tends to fail
            // first. On one thread the wait is skipped, as origin 7 could not run meanwhile, and
            // the cap keeps the test from hanging.
            for (int spin = 0; spin < 2000 && !seven && threads > 1; ++spin)
              std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return err(CoreError::message("path without access to its first boarding stop"));
          }
          return std::vector<ExpandedRow>(i, ExpandedRow{});
        });
    ASSERT_FALSE(r.ok()) << threads;
    // The error is chosen by the lowest origin index, not by which failure came first, so the
    // message does not vary with thread timing.
    EXPECT_EQ(r.error().text(), "path without access to its first boarding stop") << threads;
  }
  const auto fine = gather_expanded_rows(
      3, 5, CancelFlag(), [] { return 0; },
      [](size_t i, int&) -> Result<std::vector<ExpandedRow>, CoreError> {
        // Origin i returns i rows that carry its own index, so both the length and the content of
        // a list show which origin filled it.
        return std::vector<ExpandedRow>(i, ExpandedRow{static_cast<uint32_t>(i)});
      });
  ASSERT_TRUE(fine.ok());
  ASSERT_EQ(fine->size(), 5u);
  for (size_t i = 0; i < 5; ++i) {
    // Origin 0 gives no rows but must still hold its place, otherwise the lists after it would
    // shift by one.
    EXPECT_EQ((*fine)[i].size(), i);
    for (const auto& row : (*fine)[i]) EXPECT_EQ(row.destination, i);
  }
}

}  // namespace
}  // namespace velkora
