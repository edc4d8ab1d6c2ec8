#include "network/build.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "elevation/tiff.hpp"
#include "street/layer.hpp"
#include "test_support.hpp"
#include "tiff_writer.hpp"

namespace velkora {
namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> to_bytes(const std::string& s) { return {s.begin(), s.end()}; }

// A little street grid: 8 x 8 nodes, two-way residential streets.
std::string town_xml() {
  std::string body;
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c)
      body += "<node id=\"" + std::to_string(1 + r * 8 + c) + "\" lat=\"" + std::to_string(45.0 + r * 0.001) +
              "\" lon=\"" + std::to_string(7.0 + c * 0.001) + "\"/>\n";
  int way = 100;
  for (int r = 0; r < 8; ++r) {
    body += "<way id=\"" + std::to_string(way++) + "\">";
    for (int c = 0; c < 8; ++c) body += "<nd ref=\"" + std::to_string(1 + r * 8 + c) + "\"/>";
    body += "<tag k=\"highway\" v=\"residential\"/></way>\n";
  }
  for (int c = 0; c < 8; ++c) {
    body += "<way id=\"" + std::to_string(way++) + "\">";
    for (int r = 0; r < 8; ++r) body += "<nd ref=\"" + std::to_string(1 + r * 8 + c) + "\"/>";
    body += "<tag k=\"highway\" v=\"residential\"/></way>\n";
  }
  return "<?xml version='1.0' encoding='UTF-8'?>\n<osm version=\"0.6\" generator=\"test\">\n" + body + "</osm>\n";
}

class DataDirectoryBuild : public ::testing::Test {
 protected:
  testing::TempDir dir;
  void add_town(const std::string& name = "town.osm.pbf") {
    ASSERT_TRUE(testing::osm_xml_to_pbf(town_xml(), dir.file(name)));
  }
  void add_file(const std::string& name, const std::string& bytes = "x") { testing::write_file(dir.file(name), bytes); }
  Result<std::unique_ptr<Network>, std::string> run(std::string_view elevation = "NONE", int32_t threads = 1) {
    return network_from_directory(dir.path(), threads, elevation);
  }
  std::string error_of(std::string_view elevation = "NONE") {
    auto r = run(elevation);
    return r ? std::string("(built)") : r.error();
  }
};

TEST_F(DataDirectoryBuild, APbfAloneGivesANetworkWithoutPublicTransport) {
  add_town();
  add_file("notes.txt");
  for (int32_t threads : {1, 8, -5}) {
    auto r = run("NONE", threads);
    ASSERT_TRUE(r) << r.error();
    const Network& n = **r;
    EXPECT_FALSE(n.has_transit());
    EXPECT_FALSE(n.transit_layer.has_value());
    EXPECT_EQ(n.street_layer.vertex_count(), 64u);
    EXPECT_EQ(n.street_layer.edge_count(), 2u * 112u);
    EXPECT_EQ(n.street_layer.elevation_model, ElevationModel::None);
    EXPECT_EQ(check_street_layer(n.street_layer), std::nullopt);
    EXPECT_TRUE(n.street_layer.ch_cache.empty() && n.street_layer.grid_link_cache.empty());
    EXPECT_TRUE(network_build_warnings(n).empty());
  }
}

TEST_F(DataDirectoryBuild, ThePbfFileIsChosenByItsExactExtension) {
  add_file("town.PBF", "not read");
  EXPECT_EQ(error_of(), dir.path() + ": the directory has no .pbf file");
  // Of two .pbf files the one listed last is used: here a damaged file and
  // a good one, so the outcome tells which was read.
  add_town("b.pbf");
  add_file("a.pbf", "damaged");
  std::string last;
  for (const auto& e : fs::directory_iterator(dir.path()))
    if (e.path().filename().string().ends_with(".pbf")) last = e.path().filename().string();
  auto r = run();
  EXPECT_EQ(r.ok(), last == "b.pbf") << (r ? "" : r.error());
  if (!r) EXPECT_TRUE(r.error().starts_with(dir.file("a.pbf") + ": malformed PBF file: ")) << r.error();
}

TEST_F(DataDirectoryBuild, ElevationModelsAndRasters) {
  add_town();
  EXPECT_EQ(error_of("slope"), "unknown elevation model \"slope\"");
  EXPECT_EQ(error_of(" tobler"), "unknown elevation model \" tobler\"");
  EXPECT_EQ(error_of("a\"b\\"), "unknown elevation model \"a\\\"b\\\\\"");
  // No raster: any model builds, without elevation.
  EXPECT_EQ(error_of("tobler"), "(built)");
  add_file("dem.TIF");  // not a raster name (letter case counts)
  EXPECT_EQ(error_of("Minetti"), "(built)");
  add_file("dem.tif");
  add_file("dem.tiff");
  EXPECT_EQ(error_of("NONE"), "(built)");  // rasters are not looked at
  EXPECT_EQ(error_of("TOBLER"),
            dir.path() + ": the directory has 2 elevation rasters (dem.tif, dem.tiff); only one can be used, so keep exactly one");
  fs::remove(dir.file("dem.tiff"));
  // The raster is parsed once the street layer is built; its path leads the text.
  EXPECT_EQ(error_of("TOBLER"), dir.file("dem.tif") + ": " + parse_geotiff(std::vector<uint8_t>{'x'}).error());
  add_file("dem.tif", std::string("II*\0\x08\0\0\0junk", 12));  // a header, then no directory
  EXPECT_EQ(error_of("minetti"), dir.file("dem.tif") + ": " +
                                     parse_geotiff(to_bytes(testing::read_file(dir.file("dem.tif")))).error());
}

TEST_F(DataDirectoryBuild, TheRasterGivesEveryStreetEdgeASlopeFactor) {
  add_town();
  // EPSG:4326 over the town (45.0 ... 45.007, 7.0 ... 7.007), rising 1 m
  // per 0.0001 degree to the north; half of the town lies beyond its east
  // edge, which reads 0 m.
  testing::TiffWriter w;
  w.width = 45;
  w.height = 100;
  w.scale = {0.0001, 0.0001, 0};
  w.tie = {0, 0, 0, 6.999, 45.009, 0};
  w.pixels.resize(4500);
  for (size_t i = 0; i < w.pixels.size(); ++i) w.pixels[i] = 200.0 - static_cast<double>(i / 45);
  const auto tif = w.build();
  add_file("dem.tif", std::string(tif.begin(), tif.end()));
  std::vector<float> first;
  for (const int32_t threads : {1, 8, 0, -3}) {
    for (const char* model : {"TOBLER", "MINETTI", "NONE"}) {
      SCOPED_TRACE(std::string(model) + " on " + std::to_string(threads));
      auto r = run(model, threads);
      ASSERT_TRUE(r) << r.error();
      const StreetLayer& l = (*r)->street_layer;
      EXPECT_EQ(elevation_model_name(l.elevation_model), model);
      EXPECT_TRUE(network_build_warnings(**r).empty());
      if (std::string_view(model) == "NONE") {
        EXPECT_TRUE(l.slope_factors.empty());
        continue;
      }
      ASSERT_EQ(l.slope_factors.size(), l.edge_count());
      EXPECT_EQ(check_street_layer(l), std::nullopt);
      // The northbound edge of a north-south street climbs (about 9 % here):
      // it costs more than its southbound twin.
      size_t climbs = 0;
      for (uint32_t k = 0; k < l.pair_count(); ++k) {
        const int32_t north = l.vertex_lat[l.to_vertex[k]] - l.vertex_lat[l.from_vertex[k]];
        if (north > 0 && l.vertex_lon[l.from_vertex[k]] < 70040000) {
          EXPECT_GT(l.slope_factors[2 * k], l.slope_factors[2 * k + 1]) << k;
          ++climbs;
        }
      }
      EXPECT_GT(climbs, 0u);
      if (std::string_view(model) == "MINETTI") {
        if (first.empty()) first = l.slope_factors;
        EXPECT_EQ(l.slope_factors, first);
      }
    }
  }
}

TEST_F(DataDirectoryBuild, FailuresNameTheirPath) {
  EXPECT_EQ(network_from_directory(dir.file("absent"), 1, "NONE").error(),
            dir.file("absent") + ": No such file or directory");
  fs::create_directory(dir.file("streets.pbf"));
  EXPECT_EQ(error_of(), dir.file("streets.pbf") + ": cannot read the PBF file: Is a directory");
  fs::remove(dir.file("streets.pbf"));
  add_file("streets.pbf", std::string("\0\0\0\x05junk!", 9));
  add_file("feed.zip");
  // The street layer comes first, then the feeds.
  EXPECT_TRUE(error_of().starts_with(dir.file("streets.pbf") + ": malformed PBF file: ")) << error_of();
  fs::remove(dir.file("streets.pbf"));
  add_town();
  EXPECT_EQ(error_of(), "GTFS feeds are not available yet");
}

}  // namespace
}  // namespace velkora
