/*
 * Runs find_elevation_raster on real files in a temporary directory and compares whole messages.
 * It covers no candidate, one good raster, each refusal, failed reads and a name that is not
 * UTF-8.
 */
#include "network/raster_file.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_support.hpp"

namespace velkora {
namespace {

// Shared by the tests: touch creates a file and gives back its path, and error_of folds the three
// outcomes, raster, nothing or error, into one string that a test can compare.
class FindElevationRaster : public ::testing::Test {
 protected:
  testing::TempDir dir;
  // The function under test does not parse the content, so three bytes will do.
  std::string touch(const std::string& name, std::string_view content = "II*") {
    testing::write_file(dir.file(name), content);
    return dir.file(name);
  }
  std::string error_of(std::vector<std::string> candidates) {
    auto r = find_elevation_raster(dir.path(), std::move(candidates));
    return r ? (r->has_value() ? "raster " + (*r)->path : "no raster") : r.error().text();
  }
};

TEST_F(FindElevationRaster, NoCandidateNoRaster) { EXPECT_EQ(error_of({}), "no raster"); }

TEST_F(FindElevationRaster, OneRasterIsRead) {
  // The length is given because the literal contains a zero byte, at which the string would
  // otherwise end.
  const std::string p = touch("dem.tif", std::string("II*\0\x08", 5));
  touch("dem.tif.prj");  // not the raster's prj file
  auto r = find_elevation_raster(dir.path(), {p});
  ASSERT_TRUE(r && r->has_value());
  EXPECT_EQ((*r)->path, p);
  EXPECT_EQ((*r)->bytes, (std::vector<uint8_t>{'I', 'I', '*', 0, 8}));
}

TEST_F(FindElevationRaster, Refusals) {
  const std::string tif = touch("dem.tif"), tiff = touch("dem.tiff"), b = touch("b.tif"), a = touch("a.tif");
  // Passed in reverse, listed in sorted order. The count is checked before the ending, so the
  // .tiff name does not change the message here.
  EXPECT_EQ(error_of({tiff, tif}),
            dir.path() + ": the directory has 2 elevation rasters (dem.tif, dem.tiff); only one can be used, so keep "
                         "exactly one");
  EXPECT_EQ(error_of({b, tif, a}),
            dir.path() + ": the directory has 3 elevation rasters (a.tif, b.tif, dem.tif); only one can be used, so "
                         "keep exactly one");
  EXPECT_EQ(error_of({tiff}), tiff + ": the name of an elevation raster must end in .tif, not .tiff: rename it to .tif");
  // This is the name that replacing the extension of dem.tif gives, so the raster is now refused.
  touch("dem.prj");
  EXPECT_EQ(error_of({tif}),
            tif + ": the raster has a dem.prj file next to it, whose coordinate reference system would take the place "
                  "of the GeoTIFF's, and which velkora does not read; remove it (the GeoTIFF's own system is then "
                  "used)");
}

TEST_F(FindElevationRaster, ReadFailuresNameThePath) {
  // A folder passes the name and .prj checks, so the failure comes from the read itself.
  std::filesystem::create_directory(dir.file("folder.tif"));
  const std::string folder = dir.file("folder.tif");
  auto r = find_elevation_raster(dir.path(), {folder});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), NetworkBuildError::Kind::Io);
  EXPECT_EQ(r.error().text(), folder + ": Is a directory");
  r = find_elevation_raster(dir.path(), {dir.file("gone.tif")});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), dir.file("gone.tif") + ": No such file or directory");
}

TEST_F(FindElevationRaster, NamesThatAreNotUtf8AreShownRepaired) {
  // The byte FF cannot occur in UTF-8 and is shown as U+FFFD.
  const std::string odd = touch("d\xFF" "m.tif"), other = touch("e.tif");
  EXPECT_EQ(error_of({odd, other}),
            dir.path() + ": the directory has 2 elevation rasters (d\xEF\xBF\xBDm.tif, e.tif); only one can be used, "
                         "so keep exactly one");
}

}  // namespace
}  // namespace velkora
