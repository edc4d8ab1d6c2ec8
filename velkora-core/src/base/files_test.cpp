#include "base/files.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_support.hpp"

namespace velkora {
namespace {

namespace fs = std::filesystem;

TEST(DataDirectoryListing, KeepsListingOrderAndJoinsPaths) {
  testing::TempDir dir;
  for (const char* n : {"a.zip", "b.zip", "x.tif", "y.tiff", "s.pbf", "ZIP", "c.zip.txt"})
    testing::write_file(dir.file(n), "");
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

TEST(DataDirectoryListing, AMissingDirectoryNamesItself) {
  testing::TempDir dir;
  auto l = list_data_directory(dir.file("nothing"));
  ASSERT_FALSE(l);
  EXPECT_EQ(l.error(), dir.file("nothing") + ": " + os_message(ENOENT));
}

}  // namespace
}  // namespace velkora
