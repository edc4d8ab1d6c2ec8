// Trip-option files: the exact text of a pair's file with and without
// itineraries and fares, the mended header when only some options carry an
// itinerary (every line has the header's fields), and the writer's id check,
// skipped pairs and failed writes on a real directory.
#include "options/files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <string>
#include <vector>

#include "pair_id_refusals.hpp"
#include "test_support.hpp"

namespace velkora {
namespace {

using testing::TempDir;
using testing::dir_files;
using testing::write_file;

const PairPoints kPoints{33.9, -84.5, 33.95, -84.25};

TripOption option(int32_t number, double minutes, std::string description,
                  std::vector<int32_t> departures) {
  TripOption o;
  o.option = number;
  o.total_time = minutes;
  o.total_seconds = static_cast<int32_t>(std::lround(minutes * 60));
  o.walk_time = 4.5;
  o.transfers = number - 1;
  o.description = std::move(description);
  o.departure_time = departures.back();
  o.arrival_time = o.departure_time + o.total_seconds;
  o.departures = std::move(departures);
  for (size_t k = 0; k < o.departures.size(); ++k) {
    o.departure_total_seconds.push_back(o.total_seconds);
    o.departure_total_times.push_back(minutes);
  }
  return o;
}

Segment segment(std::string mode, std::string route, double minutes, int32_t distance,
                std::vector<Point> geometry) {
  Segment s;
  s.mode = std::move(mode);
  s.route = std::move(route);
  s.segment_duration = minutes;
  s.distance = distance;
  s.geometry = std::move(geometry);
  return s;
}

// A walk, two bus rides and a walk; the first walk has two ways, the rides
// their stops.
Itinerary four_segments(bool fares) {
  Itinerary it;
  it.option = 1;
  it.segments.push_back(segment("WALK", "", 3.0, 250, {{-84.5, 33.9}, {-84.51, 33.91}}));
  it.segments.push_back(segment("BUS", "10", 12.0, 5000, {{-84.51, 33.91}, {-84.6, 33.92}}));
  it.segments.push_back(segment("BUS", "20", 8.0, 3000, {{-84.6, 33.92}, {-84.7, 33.93}}));
  it.segments.push_back(segment("WALK", "", 1.5, 120, {}));
  it.segments[0].osm_id_list = {10, 11};
  it.segments[0].edge_id_list = {EdgeIdx{4}};
  it.segments[1].board_stop_id = "s1";
  it.segments[1].alight_stop_id = "s2";
  it.segments[1].wait = 2.5;
  if (fares)
    for (size_t k = 0; k < it.segments.size(); ++k) it.segments[k].cumulative_fare = k ? 2.5 : 0.0;
  return it;
}

std::string file_text(const std::vector<TripOption>& options, bool drop_geometry,
                      bool osm_link_ids) {
  std::string out;
  append_trip_options_file("o", "d,1", kPoints, options, drop_geometry, osm_link_ids, out);
  return out;
}

// The fields of each CR LF line of a CSV text (double quotes respected).
std::vector<size_t> field_counts(const std::string& text) {
  std::vector<size_t> counts;
  size_t fields = 1;
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') quoted = !quoted;
    else if (!quoted && c == ',') ++fields;
    else if (!quoted && c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      counts.push_back(fields);
      fields = 1;
      ++i;
    }
  }
  return counts;
}

TEST(TripOptionsFile, OneLinePerOptionWithoutItineraries) {
  std::vector<TripOption> options = {option(1, 35.3, "WALK > BUS 10 > WALK", {27000}),
                                     option(2, 40.0, "WALK > BUS \"10,A\" > WALK", {26940, 27060}),
                                     option(3, 61.0, "WALK", {26940, 27000, 27060})};
  options[0].fare = 2.5;
  options[1].fare = 0.0;
  options[2].fare = 1e7;
  EXPECT_EQ(file_text(options, false, true),
            "from_id,from_lat,from_lon,to_id,to_lat,to_lon,option,total_time,fare,transfers,"
            "walk_time,departure_time,arrival_time,n_departures,first_departure,last_departure,"
            "description\r\n"
            "o,33.9,-84.5,\"d,1\",33.95,-84.25,1,35.3,2.5,0,4.5,07:30:00,08:05:18,1,07:30:00,"
            "07:30:00,WALK > BUS 10 > WALK\r\n"
            "o,33.9,-84.5,\"d,1\",33.95,-84.25,2,40.0,0.0,1,4.5,07:31:00,08:11:00,2,07:29:00,"
            "07:31:00,\"WALK > BUS \"\"10,A\"\" > WALK\"\r\n"
            "o,33.9,-84.5,\"d,1\",33.95,-84.25,3,61.0,1.0E7,2,4.5,07:31:00,08:32:00,3,07:29:00,"
            "07:31:00,WALK\r\n");
  // Without fares there is no fare column; hours go on past 23.
  options = {option(1, 30.0, "WALK", {86340, 90061})};
  EXPECT_EQ(file_text(options, true, false),
            "from_id,from_lat,from_lon,to_id,to_lat,to_lon,option,total_time,transfers,"
            "walk_time,departure_time,arrival_time,n_departures,first_departure,last_departure,"
            "description\r\n"
            "o,33.9,-84.5,\"d,1\",33.95,-84.25,1,30.0,0,4.5,25:01:01,25:31:01,2,23:59:00,"
            "25:01:01,WALK\r\n");
  // 86,340 s plus 1,800 s.
  options = {option(1, 30.0, "WALK", {86340})};
  EXPECT_TRUE(file_text(options, true, false)
                  .ends_with(",1,30.0,0,4.5,23:59:00,24:29:00,1,23:59:00,23:59:00,WALK\r\n"));
}

TEST(TripOptionsFile, OneLinePerSegmentWithItineraries) {
  std::vector<TripOption> options = {option(1, 26.5, "WALK > BUS 10 > BUS 20 > WALK", {27000})};
  options[0].itinerary = four_segments(false);
  EXPECT_EQ(file_text(options, false, false),
            "from_id,from_lat,from_lon,to_id,to_lat,to_lon,option,total_time,transfers,"
            "walk_time,departure_time,arrival_time,n_departures,first_departure,last_departure,"
            "description,segment,mode,segment_duration,wait,distance,route,geometry\r\n"
            "o,33.9,-84.5,\"d,1\",33.95,-84.25,1,26.5,0,4.5,07:30:00,07:56:30,1,07:30:00,07:30:00,"
            "WALK > BUS 10 > BUS 20 > WALK,1,WALK,3.0,0.0,250,,"
            "\"LINESTRING (-84.5 33.9, -84.51 33.91)\"\r\n"
            "o,33.9,-84.5,\"d,1\",33.95,-84.25,1,26.5,0,4.5,07:30:00,07:56:30,1,07:30:00,07:30:00,"
            "WALK > BUS 10 > BUS 20 > WALK,2,BUS,12.0,2.5,5000,10,"
            "\"LINESTRING (-84.51 33.91, -84.6 33.92)\"\r\n"
            "o,33.9,-84.5,\"d,1\",33.95,-84.25,1,26.5,0,4.5,07:30:00,07:56:30,1,07:30:00,07:30:00,"
            "WALK > BUS 10 > BUS 20 > WALK,3,BUS,8.0,0.0,3000,20,"
            "\"LINESTRING (-84.6 33.92, -84.7 33.93)\"\r\n"
            "o,33.9,-84.5,\"d,1\",33.95,-84.25,1,26.5,0,4.5,07:30:00,07:56:30,1,07:30:00,07:30:00,"
            "WALK > BUS 10 > BUS 20 > WALK,4,WALK,1.5,0.0,120,,LINESTRING EMPTY\r\n");
  // With fares and ids: cumulative_fare between mode and duration, the id
  // columns before the geometry; "[]" is not quoted, two ids are.
  options[0].fare = 2.5;
  options[0].itinerary = four_segments(true);
  const std::string t = file_text(options, false, true);
  EXPECT_EQ(t.substr(0, t.find("\r\n")),
            "from_id,from_lat,from_lon,to_id,to_lat,to_lon,option,total_time,fare,transfers,"
            "walk_time,departure_time,arrival_time,n_departures,first_departure,last_departure,"
            "description,segment,mode,cumulative_fare,segment_duration,wait,distance,route,"
            "osm_id_list,edge_id_list,board_stop_id,alight_stop_id,geometry");
  EXPECT_NE(t.find(",1,WALK,0.0,3.0,0.0,250,,\"[10, 11]\",[4],,,\"LINESTRING (-84.5 33.9, "
                   "-84.51 33.91)\"\r\n"),
            std::string::npos);
  EXPECT_NE(t.find(",2,BUS,2.5,12.0,2.5,5000,10,[],[],s1,s2,\"LINESTRING"), std::string::npos);
  EXPECT_NE(t.find(",4,WALK,2.5,1.5,0.0,120,,[],[],,,LINESTRING EMPTY\r\n"), std::string::npos);
  for (size_t n : field_counts(t)) EXPECT_EQ(n, 29u);
  // An itinerary without segments writes no line.
  options[0].itinerary->segments.clear();
  EXPECT_EQ(field_counts(file_text(options, true, false)).size(), 1u);
}

TEST(TripOptionsFile, OptionsWithoutItineraryFillTheSegmentColumns) {
  const std::string option_header =
      "from_id,from_lat,from_lon,to_id,to_lat,to_lon,option,total_time,transfers,walk_time,"
      "departure_time,arrival_time,n_departures,first_departure,last_departure,description";
  const std::string segment_header = ",segment,mode,segment_duration,wait,distance,route";
  TripOption with = option(2, 26.5, "WALK > BUS 10 > BUS 20 > WALK", {27000});
  with.itinerary = four_segments(false);
  const TripOption without = option(1, 20.0, "WALK", {27000});
  const std::string no_itinerary =
      "o,33.9,-84.5,\"d,1\",33.95,-84.25,1,20.0,0,4.5,07:30:00,07:50:00,1,07:30:00,07:30:00,WALK";
  // The first option without an itinerary, then one with: the later option's
  // segments are kept, the first line ends in six empty fields.
  std::string t = file_text({without, with}, true, false);
  EXPECT_EQ(t.substr(0, t.find("\r\n")), option_header + segment_header);
  EXPECT_EQ(t.substr(t.find("\r\n") + 2, no_itinerary.size() + 8), no_itinerary + ",,,,,,\r\n");
  std::vector<size_t> counts = field_counts(t);
  EXPECT_EQ(counts, std::vector<size_t>(6, 22));  // header, one line, four segments
  // One with, then one without, with ids and geometry: eleven empty fields.
  t = file_text({with, without}, false, true);
  counts = field_counts(t);
  EXPECT_EQ(counts, std::vector<size_t>(6, 27));
  EXPECT_TRUE(t.ends_with(no_itinerary + ",,,,,,,,,,,\r\n"));
  // Options all without itineraries keep the plain layout.
  t = file_text({without, without}, false, true);
  EXPECT_EQ(t.substr(0, t.find("\r\n")), option_header);
  EXPECT_TRUE(t.ends_with(no_itinerary + "\r\n"));
}

TEST(TripOptionsFile, OptionWithoutDeparturesIsAFault) {
  TripOption o = option(1, 20.0, "WALK", {27000});
  o.departures.clear();
  EXPECT_ANY_THROW(file_text({o}, true, false));
}

struct Pairs {
  std::vector<std::string> from, to;
  std::vector<PairPoints> points;
  std::vector<std::vector<TripOption>> options;
};

// Pair 1 (a, b) and pair 3 ("", x) have options, pair 2 (c, d) none.
Pairs three_pairs() {
  std::vector<TripOption> two = {option(1, 20.0, "WALK", {27000}),
                                 option(2, 25.0, "WALK > BUS 10 > WALK", {27000})};
  return {{"a", "c", ""}, {"b", "d", "x"}, {kPoints, kPoints, kPoints}, {two, {}, two}};
}

Status<std::string> write(const std::string& dir, const Pairs& p) {
  return write_trip_options(dir, p.from, p.to, p.points, p.options, true, false);
}

TEST(WriteTripOptions, OneFilePerPairWithOptions) {
  TempDir t;
  write_file(t.file("from_c_to_d.csv"), "old");
  write_file(t.file("from_a_to_b.csv"), "old, and longer than nothing at all");
  Pairs p = three_pairs();
  ASSERT_TRUE(write(t.path(), p).ok());
  std::string want;
  append_trip_options_file("a", "b", kPoints, p.options[0], true, false, want);
  const auto files = dir_files(t.path());
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files.at("from_a_to_b.csv"), want);  // replaced whole
  EXPECT_EQ(files.at("from_c_to_d.csv"), "old");
  ASSERT_TRUE(files.count("from__to_x.csv"));
  EXPECT_NE(files.at("from__to_x.csv").find("\r\n,33.9,-84.5,x,"), std::string::npos);
}

TEST(WriteTripOptions, RefusedIdsWriteNothing) {
  for (const testing::PairIdRefusal& c : testing::pair_id_refusals()) {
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

TEST(WriteTripOptions, FailuresStopTheWriter) {
  TempDir t;
  Pairs p = three_pairs();
  EXPECT_EQ(write(t.file("missing"), p).error(), "No such file or directory");
  // Pair 3's file name is taken by a directory: pair 1 stays written.
  ASSERT_EQ(mkdir(t.file("from__to_x.csv").c_str(), 0755), 0);
  EXPECT_EQ(write(t.path(), p).error(), "Is a directory");
  EXPECT_EQ(dir_files(t.path()).size(), 2u);
  // A pair with options but without ids or points: an error, and only the
  // pairs before it are written.
  TempDir u;
  p = three_pairs();
  p.points.pop_back();
  EXPECT_EQ(write(u.path(), p).error(), "pair 3 has trip options but no points (3 id pairs, 2 point pairs)");
  p = three_pairs();
  p.to.pop_back();
  EXPECT_EQ(write(u.path(), p).error(), "pair 3 has trip options but no ids (2 id pairs, 3 point pairs)");
  EXPECT_EQ(dir_files(u.path()).size(), 1u);
  // With fewer ids and no options beyond them, nothing is missing.
  p.options.pop_back();
  EXPECT_TRUE(write(u.path(), p).ok());
}

}  // namespace
}  // namespace velkora
