// Itinerary files: the exact text of a pair's file in every layout, and the
// writer's id check, skipped pairs and failed writes on a real directory.
#include "itinerary/files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "pair_id_refusals.hpp"
#include "test_support.hpp"

namespace velkora {
namespace {

using testing::TempDir;
using testing::dir_files;
using testing::read_file;
using testing::write_file;
namespace fs = std::filesystem;

// Sets only what both itineraries need; link ids, stop ids and fares keep their defaults until the
// caller fills them. `minutes` and `wait` are neighbouring doubles, so swapping them compiles and
// shows only in the expected text.
Segment segment(std::string mode, std::string route, double minutes, double wait, int32_t distance,
                std::vector<Point> geometry) {
  Segment s;
  s.mode = std::move(mode);
  s.route = std::move(route);
  s.segment_duration = minutes;
  s.wait = wait;
  s.distance = distance;
  s.geometry = std::move(geometry);
  return s;
}

// Two itineraries of one pair: a walk, a bus ride and a walk, then one walk
// alone (option 4, as a builder may number them).
std::vector<Itinerary> two_itineraries(bool fares) {
  Itinerary a;
  a.option = 1;
  a.departure_time = "08:00:00";
  a.total_duration = 25.5;
  // An integer distance of ten million is written 10000000, while the same amount as a double
  // duration in `b` is written 1.0E7; the pair pins both number formats.
  a.total_distance = 10000000;
  a.segments.push_back(segment("WALK", "", 3.0, 0.0, 250, {{-84.5, 33.9}, {-84.51, 33.91}}));
  // The comma in the route forces quotes around that field. The geometry of one point has no
  // comma, so its LINESTRING stays unquoted, unlike that of the first walk.
  a.segments.push_back(segment("BUS", "R,1", 20.0, 2.5, 9999500, {{-84.51, 33.91}}));
  // No points at all must give LINESTRING EMPTY rather than a blank field.
  a.segments.push_back(segment("WALK", "", 0.0, 0.0, 250, {}));
  // One id gives [10] without quotes; the two edge ids below give "[4, 7]" in quotes, because the
  // list separator holds a comma.
  a.segments[0].osm_id_list = {10};
  a.segments[0].edge_id_list = {EdgeIdx{4}, EdgeIdx{7}};
  // A quote inside an id is doubled and the field quoted: s"1 becomes "s""1".
  a.segments[1].board_stop_id = "s\"1";
  a.segments[1].alight_stop_id = "s2";
  Itinerary b;
  b.option = 4;
  b.departure_time = "08:01:30";
  b.total_duration = 1e7;
  b.total_distance = -5;
  b.segments.push_back(segment("WALK", "", 30.0, 0.0, 2000, {{1, 2}, {3, 4}}));
  // The writer gets no fare flag, so the fare columns can only come from the itineraries
  // themselves. The zero fares of `b` check that a fare of 0 is printed as 0.0 and not taken for a
  // missing one.
  if (fares) {
    a.total_fare = 4.75;
    a.segments[0].cumulative_fare = 0.0;
    a.segments[1].cumulative_fare = 4.75;
    a.segments[2].cumulative_fare = 4.75;
    b.total_fare = 0.0;
    b.segments[0].cumulative_fare = 0.0;
  }
  return {a, b};
}

// In the order of the columns: from latitude, from longitude, to latitude, to longitude.
const PairPoints kPoints{33.9, -84.5, 33.95, -84.25};

// The comma in the origin id makes each row start with a quoted field.
std::string file_text(bool fares, bool drop_geometry, bool osm_link_ids) {
  std::string out;
  append_itinerary_file("o,1", "d", kPoints, two_itineraries(fares), drop_geometry, osm_link_ids,
                        out);
  return out;
}

TEST(ItineraryFile, EveryLayout) {
  // The segment column restarts at 1 for each itinerary, while the option is copied as given, so
  // the last row reads 4 and then 1. Lines end in \r\n, the last one included.
  EXPECT_EQ(file_text(false, false, false),
            "from_id,from_lat,from_lon,to_id,to_lat,to_lon,option,departure_time,total_duration,"
            "total_distance,segment,mode,segment_duration,wait,distance,route,geometry\r\n"
            "\"o,1\",33.9,-84.5,d,33.95,-84.25,1,08:00:00,25.5,10000000,1,WALK,3.0,0.0,250,,"
            "\"LINESTRING (-84.5 33.9, -84.51 33.91)\"\r\n"
            "\"o,1\",33.9,-84.5,d,33.95,-84.25,1,08:00:00,25.5,10000000,2,BUS,20.0,2.5,9999500,"
            "\"R,1\",LINESTRING (-84.51 33.91)\r\n"
            "\"o,1\",33.9,-84.5,d,33.95,-84.25,1,08:00:00,25.5,10000000,3,WALK,0.0,0.0,250,,"
            "LINESTRING EMPTY\r\n"
            "\"o,1\",33.9,-84.5,d,33.95,-84.25,4,08:01:30,1.0E7,-5,1,WALK,30.0,0.0,2000,,"
            "\"LINESTRING (1 2, 3 4)\"\r\n");
  // All three switches at once: total_fare follows total_distance, cumulative_fare follows mode,
  // and the link columns take the place of the geometry. A segment without links gives [] for both
  // lists but blank stop ids.
  EXPECT_EQ(file_text(true, true, true),
            "from_id,from_lat,from_lon,to_id,to_lat,to_lon,option,departure_time,total_duration,"
            "total_distance,total_fare,segment,mode,cumulative_fare,segment_duration,wait,distance,"
            "route,osm_id_list,edge_id_list,board_stop_id,alight_stop_id\r\n"
            "\"o,1\",33.9,-84.5,d,33.95,-84.25,1,08:00:00,25.5,10000000,4.75,1,WALK,0.0,3.0,0.0,"
            "250,,[10],\"[4, 7]\",,\r\n"
            "\"o,1\",33.9,-84.5,d,33.95,-84.25,1,08:00:00,25.5,10000000,4.75,2,BUS,4.75,20.0,2.5,"
            "9999500,\"R,1\",[],[],\"s\"\"1\",s2\r\n"
            "\"o,1\",33.9,-84.5,d,33.95,-84.25,1,08:00:00,25.5,10000000,4.75,3,WALK,4.75,0.0,0.0,"
            "250,,[],[],,\r\n"
            "\"o,1\",33.9,-84.5,d,33.95,-84.25,4,08:01:30,1.0E7,-5,0.0,1,WALK,0.0,30.0,0.0,2000,,"
            "[],[],,\r\n");
  // Only the optional columns differ between the layouts.
  const std::string both = file_text(false, false, true);
  // With both kept, geometry stays the last column, after the link columns.
  EXPECT_NE(both.find(",route,osm_id_list,edge_id_list,board_stop_id,alight_stop_id,geometry\r\n"),
            std::string::npos);
  EXPECT_NE(both.find("\"R,1\",[],[],\"s\"\"1\",s2,LINESTRING (-84.51 33.91)\r\n"),
            std::string::npos);
}

TEST(ItineraryFile, ItineraryWithoutSegmentsGivesNoLine) {
  auto its = two_itineraries(false);
  // The header is still written, and the other itinerary keeps its option 4 instead of moving up
  // to 1.
  its[0].segments.clear();
  std::string out;
  append_itinerary_file("a", "b", kPoints, its, true, false, out);
  EXPECT_EQ(out,
            "from_id,from_lat,from_lon,to_id,to_lat,to_lon,option,departure_time,total_duration,"
            "total_distance,segment,mode,segment_duration,wait,distance,route\r\n"
            "a,33.9,-84.5,b,33.95,-84.25,4,08:01:30,1.0E7,-5,1,WALK,30.0,0.0,2000,\r\n");
}


// Parallel lists: index i in each one describes the same pair, which the tests below break on
// purpose.
struct Pairs {
  std::vector<std::string> from, to;
  std::vector<PairPoints> points;
  std::vector<std::vector<Itinerary>> itineraries;
};

// Pair 1 (a, b) and pair 3 ("", x) have itineraries, pair 2 (c, d) none.
Pairs three_pairs() {
  Pairs p{{"a", "c", ""}, {"b", "d", "x"}, {kPoints, kPoints, kPoints}, {}};
  p.itineraries = {two_itineraries(false), {}, two_itineraries(false)};
  return p;
}

// Geometry is kept and link ids are left out, so an expected text must be built with the same two
// flags.
Status<std::string> write(const std::string& dir, const Pairs& p) {
  return write_itineraries(dir, p.from, p.to, p.points, p.itineraries, false, false);
}

TEST(WriteItineraries, OneFilePerPairWithItineraries) {
  TempDir t;
  // A file of an earlier run for the pair without itineraries stays as it is.
  write_file(t.file("from_c_to_d.csv"), "old");
  // Other content under the name of a pair that does have itineraries: appending to it would break
  // the comparison with `want`.
  write_file(t.file("from_a_to_b.csv"), "old, and longer than nothing");
  Pairs p = three_pairs();
  ASSERT_TRUE(write(t.path(), p).ok());
  std::string want;
  append_itinerary_file("a", "b", kPoints, p.itineraries[0], false, false, want);
  const auto files = dir_files(t.path());
  // Two files written now and the old one of pair 2.
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files.at("from_a_to_b.csv"), want);  // replaced whole
  EXPECT_EQ(files.at("from_c_to_d.csv"), "old");
  // An empty id is a file-name part like any other.
  ASSERT_TRUE(files.count("from__to_x.csv"));
  // A match at position 0 means that the file starts with the header.
  EXPECT_EQ(files.at("from__to_x.csv").rfind("from_id,", 0), 0u);
  // The row starts with a comma, since the empty origin id is written as an empty field.
  EXPECT_NE(files.at("from__to_x.csv").find("\r\n,33.9,-84.5,x,"), std::string::npos);
}

TEST(WriteItineraries, RefusedIdsWriteNothing) {
  for (const testing::PairIdRefusal& c : testing::pair_id_refusals()) {
    // A new directory for each case, so that a file left behind by one refusal cannot show up in
    // the next.
    TempDir t;
    Pairs p = three_pairs();
    p.from = c.from;
    p.to = c.to;
    auto r = write(t.path(), p);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), testing::pair_id_refusal_text(c.reason_and_ids));
    EXPECT_TRUE(dir_files(t.path()).empty());
  }
}

TEST(WriteItineraries, FailedWriteStopsWithTheSystemText) {
  TempDir t;
  Pairs p = three_pairs();
  // The writer does not create the directory, and its error is the system's text alone, without
  // the path.
  EXPECT_EQ(write(t.file("missing"), p).error(), "No such file or directory");
  // Pair 3's file name is taken by a directory: pair 1 stays written.
  ASSERT_EQ(mkdir(t.file("from__to_x.csv").c_str(), 0755), 0);
  EXPECT_EQ(write(t.path(), p).error(), "Is a directory");
  const auto files = dir_files(t.path());
  // The file of pair 1 and the directory that blocks pair 3; pair 2 adds nothing.
  EXPECT_EQ(files.size(), 2u);
  EXPECT_TRUE(files.count("from_a_to_b.csv"));
}

TEST(WriteItineraries, PairWithoutIdsIsAFault) {
  Pairs p = three_pairs();
  // Two points are left for three ids and three lists of itineraries.
  p.points.pop_back();
  TempDir t;
  // Lists of unequal length are a caller's mistake, so they throw instead of coming back as an
  // error in the Status.
  EXPECT_ANY_THROW((void)write(t.path(), p));
}

}  // namespace
}  // namespace velkora
