/*
 * Checks whole-file reading and directory listing against real files in temporary directories and
 * /proc. The first reading test compares contents over sizes around the slice edges and several
 * thread counts; the second covers a file of no stated size and two failures. The listing tests
 * check which names are taken, in what order, and the text of an error.
 */
#include "base/files.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "test_support.hpp"

namespace velkora {
namespace {

namespace fs = std::filesystem;

TEST(WholeFileRead, GivesEveryByteWhateverTheSlicesAndThreads) {
  testing::TempDir dir;
  constexpr size_t kSlice = size_t{4} << 20;  // the reader's slice
  // The last: more slices than most thread counts, each written, grown over
  // and read in turn.
  const size_t sizes[] = {0, 1, 4095, kSlice - 1, kSlice, kSlice + 1, 3 * kSlice + 12345, 11 * kSlice + 777};
  // Each file is a prefix of this buffer, so the largest size must stay last in the array.
  std::string bytes(sizes[std::size(sizes) - 1], '\0');
  uint64_t x = 88172645463325252ull;
  for (char& c : bytes) {  // no two slices alike
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    c = static_cast<char>(x);
  }
  for (size_t size : sizes) {
    const std::string path = dir.file("f" + std::to_string(size));
    testing::write_file(path, std::string_view(bytes).substr(0, size));
    for (unsigned threads : {1u, 2u, 3u, 8u, 15u, 0u}) {
      SCOPED_TRACE("size " + std::to_string(size) + ", threads " + std::to_string(threads));
      auto got = read_whole_file(path, threads);
      ASSERT_TRUE(got);
      ASSERT_EQ(got->size(), size);
      // Compared as a bool, so that a mismatch does not print megabytes of content.
      EXPECT_TRUE(std::string_view(reinterpret_cast<const char*>(got->data()), size) == std::string_view(bytes).substr(0, size));
    }
  }
}

TEST(WholeFileRead, ReadsFilesOfNoStatedSizeAndNamesFailures) {
  // /proc files state size 0 and still have content.
  auto status = read_whole_file("/proc/self/status", 4);
  ASSERT_TRUE(status);
  EXPECT_TRUE(std::string(status->begin(), status->end()).starts_with("Name:"));
  testing::TempDir dir;
  auto missing = read_whole_file(dir.file("nothing"), 4);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), os_message(ENOENT));
  // A directory opens read-only without error; not being a regular file, it skips the slices, and
  // the first plain read reports EISDIR.
  auto directory = read_whole_file(dir.path(), 4);
  ASSERT_FALSE(directory);
  EXPECT_EQ(directory.error(), os_message(EISDIR));
}

TEST(DataDirectoryListing, KeepsListingOrderAndJoinsPaths) {
  testing::TempDir dir;
  for (const char* n : {"a.zip", "b.zip", "x.tif", "y.tiff", "s.pbf", "ZIP", "c.zip.txt"})
    testing::write_file(dir.file(n), "");
  // The trailing slash must not be doubled in the joined paths.
  auto l = list_data_directory(dir.path() + "/");
  ASSERT_TRUE(l);
  EXPECT_EQ(l->pbf, dir.file("s.pbf"));
  EXPECT_EQ(l->feeds.size(), 2u);
  EXPECT_EQ(l->rasters.size(), 2u);
  std::vector<std::string> listed;
  // The system's order is unspecified, so a second listing gives the expected one.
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
