// The frontier rows of two fixed requests, on beatty and on cobb-county, each
// with a hand-written fare structure of two types and a seed, kept in
// tests/reference/pareto_routine/: the R tests run the same requests through
// rs_pareto_frontier and compare its columns with these files.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "analysis/pareto.hpp"
#include "fares/structure.hpp"
#include "raptor/options.hpp"
#include "street_files.hpp"
#include "test_support.hpp"

namespace velkora {
namespace {

// The name also forms the reference file's name, and the area selects the shared network.
struct Request {
  const char* name;
  const char* area;
  std::vector<GeoPoint> origins, destinations;
  std::vector<double> cutoffs;
  SearchOptions options;
};

// Only agency, route and fare type vary. The initialiser is positional, so it depends on the field
// order of RouteFareRow.
RouteFareRow route_row(const char* agency, const char* route, const char* type) {
  return RouteFareRow{agency, "", route, "", "", "BUS", 0, type};
}

// The town's routes at 1.25 and the regional ones at 2.50; a town ride then
// a regional one cost 3.00 together.
std::shared_ptr<const FareStructure> beatty_fares() {
  FareStructure s = default_fare_structure();
  s.fares_per_type = {FareTypeRow{"town", false, false, false, 1.25},
                      FareTypeRow{"regional", false, false, false, 2.5}};
  // Transfer rows have a direction, and this one covers town to regional only. Paid separately the
  // two rides would come to 3.75, so the cutoff of 3 can buy the pair only through this row.
  s.fares_per_transfer = {FareTransferRow{"town", "regional", 3.0}};
  for (const char* r : {"STBA", "CITY", "FUNNY_BLOCK_AB", "FUNNY_BLOCK_BFC", "FUNNY_BLOCK_NADAVAMV",
                        "FUNNY_BLOCK_FCAMV"})
    s.fares_per_route.push_back(route_row("DTA", r, "town"));
  for (const char* r : {"AB", "BFC", "AAMV", "ABBFC"}) s.fares_per_route.push_back(route_row("DTA", r, "regional"));
  return std::make_shared<const FareStructure>(std::move(s));
}

// CobbLinc's two routes at 2.50, MARTA's at 2.50 with transfers between the
// two at 3.00, one discounted transfer within 90 minutes.
std::shared_ptr<const FareStructure> cobb_fares() {
  FareStructure s = default_fare_structure();
  s.transfer_time_allowance = 90;
  s.fares_per_type = {FareTypeRow{"cobblinc", false, false, false, 2.5},
                      FareTypeRow{"marta", true, false, false, 2.5}};
  // Both directions are listed, as one row does not stand for the reverse transfer.
  s.fares_per_transfer = {FareTransferRow{"cobblinc", "marta", 3.0}, FareTransferRow{"marta", "cobblinc", 3.0}};
  s.fares_per_route = {route_row("1", "10", "cobblinc"), route_row("1", "30", "cobblinc"),
                       route_row("MARTA", "15780", "marta"), route_row("MARTA", "15782", "marta")};
  return std::make_shared<const FareStructure>(std::move(s));
}

// The departure is in seconds after midnight, so 7 * 3600 is 07:00; the window is in minutes.
SearchOptions options_of(uint32_t date, int32_t departure, int32_t window, std::vector<int32_t> percentiles,
                         std::shared_ptr<const FareStructure> fares) {
  SearchOptions o = default_search_options();
  o.date = date;
  o.departure_time = departure;
  o.time_window = window;
  o.percentiles = std::move(percentiles);
  // pareto_frontier sets one draw per minute on its own copy anyway.
  o.draws_per_minute = 1;
  // The departures are drawn at random, so a fixed seed is needed for the rows to match a
  // committed file. Changing it means writing the files again.
  o.seed = 7;
  o.max_walk_time = 30;
  // Times of 150 minutes or more give no row.
  o.max_trip_duration = 150;
  o.n_threads = 2;
  o.fare_structure = std::move(fares);
  return o;
}

// The same requests stand in tests/testthat/test-pareto-frontier.R.
std::vector<Request> requests() {
  // Some inputs are deliberately out of order. The percentiles 75, 25, 50 come back as rows in the
  // order 25, 50, 75, while the cutoffs 2.5, 0, 3, 5.5 are walked as given, so a row at 0 can
  // follow one at 2.5 with a longer time. The beatty cutoffs include each of its fares: 1.25, 2.5
  // and the combined 3.
  return {
      {"beatty", "beatty",
       {{36.9150, -116.7520}, {36.9140, -116.7620}, {36.9050, -116.7630}, {36.8690, -116.7850}},
       {{36.8805, -116.8170}, {36.4250, -117.1330}, {36.8680, -116.7840}, {36.6410, -116.4010},
        {36.9090, -116.7690}, {36.9160, -116.7510}},
       {0, 1.25, 2.5, 3, 10},
       options_of(20070606, 7 * 3600, 60, {75, 25, 50}, beatty_fares())},
      {"cobb-county", "cobb-county",
       {{33.9462, -84.5476}, {33.9184, -84.5502}, {33.8313, -84.5760}, {33.7525, -84.4672}},
       {{33.7640, -84.5096}, {33.7558, -84.4817}, {33.8123, -84.5720}, {33.7499, -84.4552},
        {33.9317, -84.5101}},
       {2.5, 0, 3, 5.5},
       options_of(20211103, 7 * 3600, 30, {50, 90}, cobb_fares())},
  };
}

// One line per row, in the order from, to, percentile, minutes, cost, which is not the field order
// of ParetoRow. The cost is printed with %a, in hexadecimal, so no digit is lost to decimal
// rounding and equal text means equal doubles. The longest possible line is under 100 characters,
// well within the buffer.
std::string rows_text(const std::vector<ParetoRow>& rows) {
  std::string s;
  char buf[160];
  for (const ParetoRow& r : rows) {
    std::snprintf(buf, sizeof buf, "%llu %llu %d %d %a\n", static_cast<unsigned long long>(r.from),
                  static_cast<unsigned long long>(r.to), r.percentile, r.travel_time, r.monetary_cost);
    s += buf;
  }
  return s;
}

TEST(ParetoRequests, RowsOfTwoRequestsAsCommitted) {
  VK_REQUIRE_SHARED_DATA();
  const std::filesystem::path dir =
      std::filesystem::path(VELKORA_FIXTURES).parent_path() / "reference/pareto_routine";
  // Any non-empty value switches from comparing to writing; the checks on the rows run in both
  // modes.
  const char* write = std::getenv("VELKORA_WRITE_REFERENCE");
  for (const Request& r : requests()) {
    auto rows = pareto_frontier(testing::shared_transit_network(r.area), r.origins, r.destinations, r.options,
                                r.cutoffs);
    ASSERT_TRUE(rows.ok()) << r.name << ": " << rows.error().text();
    // The request shows something: several cutoffs change a time.
    size_t changes = 0;
    // Starts at 1, so an empty result gives no changes and fails below. Neighbouring rows with the
    // same origin, destination and percentile come from different cutoffs, so a cell with three
    // rows counts two changes, and more than two are required over the whole request.
    for (size_t k = 1; k < rows->size(); ++k)
      changes += (*rows)[k].from == (*rows)[k - 1].from && (*rows)[k].to == (*rows)[k - 1].to &&
                 (*rows)[k].percentile == (*rows)[k - 1].percentile;
    EXPECT_GT(changes, 2u) << r.name;
    const std::string text = rows_text(*rows);
    const std::filesystem::path file = dir / (std::string(r.name) + ".txt");
    if (write && *write) {
      // Binary mode keeps the line ends as written, so the file matches the text byte for byte on
      // every platform.
      std::ofstream(file, std::ios::binary) << text;
      continue;
    }
    EXPECT_EQ(testing::read_file(file.string()), text)
        << r.name << ": run with VELKORA_WRITE_REFERENCE=1 to write " << file;
  }
}

}  // namespace
}  // namespace velkora
