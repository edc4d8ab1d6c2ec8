// Segment texts: WKT linestrings against JTS 1.19's WKTWriter (the committed
// lines of tests/reference/wkt), the layouts that JTS cannot show, and the
// id lists.
#include "itinerary/wkt.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "numerics_reference.hpp"

namespace velkora {
namespace {

Segment with_points(std::vector<Point> points) {
  Segment s;
  s.geometry = std::move(points);
  return s;
}

// Each line used here reads "W", the point count n, 2n ordinates as hex bit patterns, then the
// expected text. Bit patterns hand the writer the exact doubles, with no decimal parsing in
// between.
TEST(WktLinestring, MatchesJtsWktWriter) {
  std::string tests = VELKORA_FIXTURES;
  // Drops the last component of the fixtures path, which leaves the directory that holds
  // reference/.
  tests.resize(tests.rfind('/'));
  size_t lines = 0, failures = 0;
  for (const auto& line : testing::read_reference_lines(tests + "/reference/wkt/ordinates.ref.gz")) {
    if (line[0] != 'W') continue;
    const auto f = testing::fields(line);
    const size_t n = std::stoul(f[1]);
    std::vector<Point> points;
    for (size_t i = 0; i < n; ++i)
      points.push_back({testing::double_from_hex_bits(f[2 + 2 * i]), testing::double_from_hex_bits(f[3 + 2 * i])});
    // The text is everything after the point fields.
    size_t at = 0;
    // Steps past one blank per field: for one point 2 + 2 = 4 blanks, after "W", "1", x and y. The
    // expected text contains blanks itself, so it is cut from the line rather than taken from the
    // split fields.
    for (size_t k = 0; k < 2 + 2 * n; ++k) at = line.find(' ', at) + 1;
    const std::string want = line.substr(at);
    const std::string got = write_wkt_linestring(with_points(points));
    ++lines;
    // Every mismatch is counted, but only the first ten are printed.
    if (got != want && ++failures <= 10) ADD_FAILURE() << "got " << got << "\nJTS " << want;
  }
  // Keeps the test from passing on an empty or shortened reference file, where no line could fail.
  EXPECT_GT(lines, 10000u);
  EXPECT_EQ(failures, 0u);
}

TEST(WktLinestring, Layouts) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    std::vector<Point> points;
    const char* want;
  } cases[] = {
      {{}, "LINESTRING EMPTY"},
      {{{3.5, 45}}, "LINESTRING (3.5 45)"},  // one point stays one pair
      {{{1, 2}, {3, 4}}, "LINESTRING (1 2, 3 4)"},
      {{{-46.6333094, -23.5505199}, {-46.6333094, -23.55}, {1e-20, nan}},
       "LINESTRING (-46.6333094 -23.5505199, -46.6333094 -23.55, 0 NaN)"},
  };
  for (const auto& c : cases) EXPECT_EQ(write_wkt_linestring(with_points(c.points)), c.want);
}

TEST(IdLists, BracketedDecimalLists) {
  Segment s;
  EXPECT_EQ(format_osm_id_list(s), "[]");
  EXPECT_EQ(format_edge_id_list(s), "[]");
  s.osm_id_list = {7, 12, 31};
  s.edge_id_list = {EdgeIdx(7), EdgeIdx(12), EdgeIdx(31)};
  EXPECT_EQ(format_osm_id_list(s), "[7, 12, 31]");
  EXPECT_EQ(format_edge_id_list(s), "[7, 12, 31]");
  // The smallest int64_t has the longest decimal text, 20 characters with its sign, so it also
  // exercises the size of the number buffer.
  s.osm_id_list = {-5, 7, std::numeric_limits<int64_t>::min()};
  s.edge_id_list = {EdgeIdx(4294967295u), EdgeIdx(0)};
  EXPECT_EQ(format_osm_id_list(s), "[-5, 7, -9223372036854775808]");
  EXPECT_EQ(format_edge_id_list(s), "[4294967295, 0]");
}

}  // namespace
}  // namespace velkora
