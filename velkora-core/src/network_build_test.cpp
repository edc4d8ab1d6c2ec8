/*
 * Checks how a directory of files becomes a Network: which files are picked, how the elevation
 * name is judged, and which error text comes first when something is wrong. The DataDirectoryBuild
 * fixture holds a temporary directory; a test puts files in it and then calls run or error_of,
 * which build from whatever it holds at that moment, so the order of adding, removing and building
 * matters. The street data is a small generated grid whose vertex and edge counts can be worked
 * out by hand. The last test looks at the directory listing alone, without building.
 */
#include "network_build.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_support.hpp"

namespace velkora {
namespace {

namespace fs = std::filesystem;

// A little street grid: 8 x 8 nodes, two-way residential streets.
std::string town_xml() {
  // Node ids run row by row from 1 to 64: row 2, column 3 is 1 + 2 * 8 + 3 = 20.
  std::string body;
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c)
      body += "<node id=\"" + std::to_string(1 + r * 8 + c) + "\" lat=\"" + std::to_string(45.0 + r * 0.001) +
              "\" lon=\"" + std::to_string(7.0 + c * 0.001) + "\"/>\n";
  // The counter runs on through both loops, so rows get ways 100 to 107 and columns 108 to 115,
  // without duplicates.
  int way = 100;
  for (int r = 0; r < 8; ++r) {
    body += "<way id=\"" + std::to_string(way++) + "\">";
    for (int c = 0; c < 8; ++c) body += "<nd ref=\"" + std::to_string(1 + r * 8 + c) + "\"/>";
    body += "<tag k=\"highway\" v=\"residential\"/></way>\n";
  }
  // Columns refer to the same nodes as the rows, which is what joins the streets at their
  // crossings.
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
  // ASSERT_TRUE needs a function returning void, and its failure leaves only this helper, not the
  // calling test.
  void add_town(const std::string& name = "town.osm.pbf") {
    ASSERT_TRUE(testing::osm_xml_to_pbf(town_xml(), dir.file(name)));
  }
  // The default content serves tests in which only the file's name matters.
  void add_file(const std::string& name, const std::string& bytes = "x") { testing::write_file(dir.file(name), bytes); }
  Result<std::unique_ptr<Network>, std::string> run(std::string_view elevation = "NONE", int32_t threads = 1) {
    return network_from_directory(dir.path(), threads, elevation);
  }
  // Success becomes a fixed text, so one string comparison covers both outcomes and shows the
  // error when a build fails unexpectedly.
  std::string error_of(std::string_view elevation = "NONE") {
    auto r = run(elevation);
    return r ? std::string("(built)") : r.error();
  }
};

TEST_F(DataDirectoryBuild, APbfAloneGivesANetworkWithoutPublicTransport) {
  add_town();
  add_file("notes.txt");
  // The counts must not depend on the thread count, and a negative one must still build.
  for (int32_t threads : {1, 8, -5}) {
    auto r = run("NONE", threads);
    ASSERT_TRUE(r) << r.error();
    const Network& n = **r;
    EXPECT_FALSE(n.has_transit());
    EXPECT_TRUE(n.transit_layer.feeds.empty() && n.transit_layer.stop_ids.empty());
    EXPECT_EQ(n.street_layer.vertex_count(), 64u);
    // Sixteen ways of eight nodes have 7 segments each, 112 in all, and a two-way street gives an
    // edge for each direction.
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
  // The order of a directory walk is unspecified, so the expected file is found by walking the
  // directory here. This relies on repeated walks of an unchanged directory giving the same order.
  std::string last;
  for (const auto& e : fs::directory_iterator(dir.path()))
    if (e.path().filename().string().ends_with(".pbf")) last = e.path().filename().string();
  auto r = run();
  EXPECT_EQ(r.ok(), last == "b.pbf") << (r ? "" : r.error());
  if (!r) EXPECT_TRUE(r.error().starts_with(dir.file("a.pbf") + ": malformed PBF file: ")) << r.error();
}

TEST_F(DataDirectoryBuild, ElevationModelsAndRasters) {
  add_town();
  // No raster exists yet, so these show that the model's name is checked regardless. Names are not
  // trimmed, and quotes and backslashes are escaped in the message.
  EXPECT_EQ(error_of("slope"), "unknown elevation model \"slope\"");
  EXPECT_EQ(error_of(" tobler"), "unknown elevation model \" tobler\"");
  EXPECT_EQ(error_of("a\"b\\"), "unknown elevation model \"a\\\"b\\\\\"");
  // No raster: any model builds, without elevation.
  EXPECT_EQ(error_of("tobler"), "(built)");
  add_file("dem.TIF");  // not a raster name (letter case counts)
  // Letter case is ignored in the model's name, unlike in file extensions.
  EXPECT_EQ(error_of("Minetti"), "(built)");
  add_file("dem.tif");
  add_file("dem.tiff");
  EXPECT_EQ(error_of("NONE"), "(built)");  // rasters are not looked at
  EXPECT_EQ(error_of("TOBLER"),
            dir.path() + ": the directory has 2 elevation rasters (dem.tif, dem.tiff); only one can be used, so keep exactly one");
  fs::remove(dir.file("dem.tiff"));
  EXPECT_EQ(error_of("TOBLER"), "elevation rasters are not available yet");
}

TEST_F(DataDirectoryBuild, FailuresNameTheirPath) {
  EXPECT_EQ(network_from_directory(dir.file("absent"), 1, "NONE").error(),
            dir.file("absent") + ": No such file or directory");
  // A directory with a matching name is still chosen as the street file, and fails only when it is
  // read.
  fs::create_directory(dir.file("streets.pbf"));
  EXPECT_EQ(error_of(), dir.file("streets.pbf") + ": cannot read the PBF file: Is a directory");
  fs::remove(dir.file("streets.pbf"));
  // The explicit length keeps the leading zero bytes; without it the string would end at the first
  // of them and be empty.
  add_file("streets.pbf", std::string("\0\0\0\x05junk!", 9));
  add_file("feed.zip");
  // The street layer comes first, then the feeds.
  EXPECT_TRUE(error_of().starts_with(dir.file("streets.pbf") + ": malformed PBF file: ")) << error_of();
  fs::remove(dir.file("streets.pbf"));
  add_town();
  EXPECT_EQ(error_of(), "GTFS feeds are not available yet");
}

TEST(DataDirectoryListing, KeepsListingOrderAndJoinsPaths) {
  testing::TempDir dir;
  for (const char* n : {"a.zip", "b.zip", "x.tif", "y.tiff", "s.pbf", "ZIP", "c.zip.txt"})
    testing::write_file(dir.file(n), "");
  // The trailing slash checks that joined paths still equal those of dir.file. The names ZIP and
  // c.zip.txt contain the letters but lack the extension, so two feeds remain.
  auto l = list_data_directory(dir.path() + "/");
  ASSERT_TRUE(l);
  EXPECT_EQ(l->pbf, dir.file("s.pbf"));
  EXPECT_EQ(l->feeds.size(), 2u);
  EXPECT_EQ(l->rasters.size(), 2u);
  std::vector<std::string> listed;
  for (const auto& e : fs::directory_iterator(dir.path()))
    if (e.path().filename().string().ends_with(".zip")) listed.push_back(e.path().string());
  EXPECT_EQ(l->feeds, listed);
}

}  // namespace
}  // namespace velkora
