/*
 * Exercises listing and validating feed files against real files in temporary directories.
 * Expected listings come from iterating the same directory, and expected findings from running
 * validate_gtfs_zip on the same bytes, so the tests pin order, joining and error texts rather than
 * the rules of the validation. The message texts are those of a POSIX system.
 */
#include "gtfs/report_files.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_support.hpp"
#include "validation_report.hpp"

namespace velkora {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

TEST(GtfsFiles, ZipEntriesInListingOrder) {
  TempDir t;
  for (const char* name : {"b.zip", "a.zip", "UPPER.ZIP", "notes.zip.txt", "c.Zip", "z.zip"})
    write_file(t.file(name), "x");
  fs::create_directory(t.file("folder.zip"));  // selected too: the type is not looked at
  fs::create_directory(t.file("plain"));
  std::vector<std::string> want;
  // The order of a directory iteration is unspecified, so the expected order is taken from the
  // directory itself instead of being written down.
  for (const auto& e : fs::directory_iterator(t.path())) {
    const std::string name = e.path().filename().string();
    if (name.ends_with(".zip")) want.push_back(t.path() + "/" + name);
  }
  // Left are a.zip, b.zip, z.zip and folder.zip; the fixed count keeps the two listings from
  // agreeing on a wrong selection.
  ASSERT_EQ(want.size(), 4u);
  EXPECT_EQ(list_gtfs_files(t.path()).value(), want);
  // A trailing separator is not doubled.
  auto with_slash = list_gtfs_files(t.path() + "/");
  ASSERT_TRUE(with_slash.ok());
  EXPECT_EQ(*with_slash, want);

  TempDir empty;
  EXPECT_TRUE(list_gtfs_files(empty.path()).value().empty());

  TempDir odd;
  // A lone 0xE9 byte is not valid UTF-8, so the listing shows it as U+FFFD, the bytes EF BF BD.
  write_file(odd.file("caf\xE9.zip"), "x");
  EXPECT_EQ(list_gtfs_files(odd.path()).value(), std::vector<std::string>{odd.path() + "/caf\xEF\xBF\xBD.zip"});
}

TEST(GtfsFiles, DirectoriesThatCannotBeListed) {
  TempDir t;
  write_file(t.file("feed.zip"), "x");
  EXPECT_EQ(list_gtfs_files(t.file("missing")).error(), t.file("missing") + ": No such file or directory");
  EXPECT_EQ(list_gtfs_files(t.file("feed.zip")).error(), t.file("feed.zip") + ": Not a directory");
}

TEST(GtfsErrorsOfFiles, FeedsInOrderAndTheFirstFailure) {
  TempDir t;
  write_file(t.file("one.zip"), testing::make_zip({{"feed_info.txt", "feed_id\n"}}));
  write_file(t.file("two.zip"), testing::make_zip({}));
  write_file(t.file("text.zip"), "agency_id,agency_name\n");
  fs::create_directory(t.file("folder.zip"));

  EXPECT_TRUE(gtfs_errors_of_files({}).value().empty());
  const std::vector<std::string> both = {t.file("one.zip"), t.file("two.zip")};
  auto r = gtfs_errors_of_files(both);
  ASSERT_TRUE(r.ok()) << r.error();
  std::vector<GtfsError> want = *validate_gtfs_zip(testing::as_bytes(testing::read_file(both[0])));
  const std::vector<GtfsError> second = *validate_gtfs_zip(testing::as_bytes(testing::read_file(both[1])));
  want.insert(want.end(), second.begin(), second.end());
  EXPECT_EQ(*r, want);
  // one.zip holds only a header in feed_info.txt, the first table checked, so its empty-table
  // finding has to lead the joined list.
  EXPECT_EQ(r->front().file, "feed_info");

  struct Case {
    const char* what;
    std::vector<std::string> paths;
    std::string error;
  } cases[] = {
      {"a file that does not exist, after a sound one",
       {t.file("one.zip"), t.file("gone.zip")},
       t.file("gone.zip") + ": No such file or directory"},
      {"a text file named .zip", {t.file("text.zip"), t.file("gone.zip")},
       "text.zip: malformed zip file: no end of central directory record"},
      {"a directory", {t.file("folder.zip")}, t.file("folder.zip") + ": Is a directory"},
  };
  // The text.zip case also names gone.zip, whose own error must not appear because the first
  // failure ends the call. Read failures carry the full path, report failures only the file name.
  for (const Case& c : cases) EXPECT_EQ(gtfs_errors_of_files(c.paths).error(), c.error) << c.what;
}

}  // namespace
}  // namespace velkora
