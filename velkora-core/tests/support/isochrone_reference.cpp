/*
 * Turns isochrone columns into a fixed text form and holds it against a reference file. The
 * polygon check computes the bands and tests their number before it hands the text on, so in
 * writing mode a surface that gives an error or the wrong number of bands leaves the file
 * untouched.
 */
#include "isochrone_reference.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "isochrone/isoband.hpp"
#include "test_support.hpp"

namespace velkora::testing {

namespace {

// %a writes a double without decimal rounding, 1.5 as 0x1.8p+0, so a difference in the last bit
// shows in the text.
std::string hex(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%a", v);
  return buf;
}

template <class T, class F>
std::string column_line(const char* name, const std::vector<T>& v, F&& text) {
  std::string s = name;
  for (const T& x : v) s += " " + text(x);
  return s + "\n";
}

}  // namespace

std::string isochrone_columns_text(const IsochroneColumns& c) {
  auto i = [](int32_t v) { return std::to_string(v); };
  return column_line("origin", c.origin, i) + column_line("isochrone", c.isochrone, hex) +
         column_line("percentile", c.percentile, i) + column_line("n_polygons", c.n_polygons, i) +
         column_line("n_rings", c.n_rings, i) + column_line("n_points", c.n_points, i) +
         column_line("x", c.x, hex) + column_line("y", c.y, hex);
}

void expect_committed_columns(const std::string& name, const std::string& text) {
  const std::filesystem::path file =
      std::filesystem::path(VELKORA_FIXTURES).parent_path() / "reference/isochrone_routine" / (name + ".txt");
  const char* write = std::getenv("VELKORA_WRITE_REFERENCE");
  // An empty variable counts as unset, while any other value, even 0, writes the file; such a run
  // compares nothing.
  if (write && *write) {
    std::ofstream(file, std::ios::binary) << text;
    return;
  }
  EXPECT_EQ(read_file(file.string()), text) << name << ": run with VELKORA_WRITE_REFERENCE=1 to write " << file;
}

void expect_committed_polygons(const std::string& name, const TravelTimeSurface& surface,
                               std::span<const double> cutoffs) {
  auto bands = isochrone_polygons(surface, cutoffs);
  ASSERT_TRUE(bands.ok()) << name << ": " << bands.error().text();
  const IsochroneColumns c = isochrone_columns(*bands);
  // Two origins, three percentiles and two cutoffs must give 12 bands.
  ASSERT_EQ(c.origin.size(), surface.n_origins * surface.percentiles.size() * cutoffs.size()) << name;
  EXPECT_GT(c.x.size(), 100u) << name;
  expect_committed_columns(name, isochrone_columns_text(c));
}

}  // namespace velkora::testing
