#include "gtfs/feed_job.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "test_support.hpp"
#include "feed_text.hpp"
#include "validation_report.hpp"
#include "zip_builder.hpp"

namespace velkora {
namespace {

using testing::as_bytes;

const FeedCheck& check_of(const FeedJobResult& r) { return std::get<0>(r); }
const FeedLoadResult& load_of(const FeedJobResult& r) { return *std::get<1>(r); }

// What a load gave, as one comparable text.
std::string load_text(const FeedLoadResult& r) {
  if (!r.ok()) return "error: " + r.error().text();
  const GtfsFeed& f = r->feed;
  std::string s = std::to_string(f.agencies.size()) + " " + std::to_string(f.stops.size()) + " " +
                  std::to_string(f.routes.size()) + " " + std::to_string(f.trips.size()) + " " +
                  std::to_string(f.stop_times.size()) + " " + std::to_string(f.calendars.size()) + " " +
                  std::to_string(f.calendar_dates.size()) + " " + std::to_string(f.frequencies.size()) + " " +
                  std::to_string(f.shape_points.size()) + " " + std::to_string(f.flex_trip_ids.size()) +
                  (r->agency_missing ? " no agency" : "");
  for (const auto& t : r->subdirectory_tables) s += " " + t;
  return s;
}

std::string check_text(const FeedCheck& r) {
  if (!r.ok()) return "failure: " + r.error();
  std::string s;
  for (const auto& e : *r) s += testing::finding_text(e) + "\n";
  return s;
}

// The two jobs of each shared feed run at once on the same bytes, as the
// network build runs them, and give what each side gives alone.
TEST(FeedJob, BothSidesAtOnceOnTheSameBytes) {
  VK_REQUIRE_SHARED_DATA();
  std::vector<std::string> names, archives;
  for (const auto& e : std::filesystem::recursive_directory_iterator(testing::shared_data("")))
    if (e.path().extension() == ".zip") {
      names.push_back(e.path().filename().string());
      archives.push_back(testing::read_file(e.path().string()));
    }
  ASSERT_GE(archives.size(), 15u);
  std::size_t loaded = 0;
  for (std::size_t i = 0; i < archives.size(); ++i) {
    const FeedJob job{names[i], as_bytes(archives[i])};
    std::optional<FeedJobResult> checked, load;
    {
      std::jthread checker([&] { checked.emplace(core_feed_job(job, FeedJobSide::Check)); });
      load.emplace(core_feed_job(job, FeedJobSide::Load));
    }
    ASSERT_EQ(checked->index(), 0u);
    ASSERT_EQ(load->index(), 1u);
    ASSERT_NE(std::get<1>(*load), nullptr);
    EXPECT_EQ(check_text(check_of(*checked)), check_text(validate_gtfs_zip(job.bytes))) << names[i];
    EXPECT_EQ(load_text(load_of(*load)),
              load_text(load_feed(job.name, job.bytes, kZipEntryLimitBytes, kZipTotalLimitBytes)))
        << names[i];
    loaded += load_of(*load).ok();
  }
  EXPECT_GE(loaded, archives.size() - 1);  // unknown_format.zip is no archive
}

// Every shared feed, and every folder feed zipped with its tables deflated,
// loaded and checked with the tables inflated as streams and read in small
// pieces: rows, findings and failures come out as with the usual reading,
// wherever the pieces end.
TEST(FeedJob, TheSameWherePiecesEnd) {
  VK_REQUIRE_SHARED_DATA();
  std::vector<std::pair<std::string, std::string>> feeds;  // name, archive
  for (const auto& e : std::filesystem::recursive_directory_iterator(testing::shared_data(""))) {
    if (e.path().extension() == ".zip") {
      feeds.emplace_back(e.path().string(), testing::read_file(e.path().string()));
      continue;
    }
    if (!e.is_directory()) continue;
    std::vector<std::string> files;
    for (const auto& f : std::filesystem::directory_iterator(e.path()))
      if (f.is_regular_file() && f.path().extension() == ".txt") files.push_back(f.path().string());
    if (files.empty() || e.path().filename() == "transitfeed") continue;
    std::sort(files.begin(), files.end());
    std::vector<testing::ZipMember> members;
    for (const auto& f : files)
      members.push_back({std::filesystem::path(f).filename().string(), testing::read_file(f), 8});
    feeds.emplace_back(e.path().string(), testing::make_zip(members));
  }
  ASSERT_GE(feeds.size(), 50u);
  for (const auto& [name, archive] : feeds) {
    const auto bytes = as_bytes(archive);
    const auto check = check_text(validate_gtfs_zip(bytes));
    auto load_of_pieces = [&](std::size_t piece) {
      auto r = load_feed_in_pieces("feed.zip", bytes, kZipEntryLimitBytes, kZipTotalLimitBytes, piece, 0);
      return r.ok() ? testing::feed_text(*r) : r.error().text();
    };
    auto usual = load_feed("feed.zip", bytes, kZipEntryLimitBytes, kZipTotalLimitBytes);
    const auto load = usual.ok() ? testing::feed_text(*usual) : usual.error().text();
    const std::vector<std::size_t> pieces =
        archive.size() < 20000 ? std::vector<std::size_t>{1, 2, 5, 4099} : std::vector<std::size_t>{7, 4099};
    for (std::size_t piece : pieces) {
      EXPECT_EQ(check_text(validate_gtfs_zip_in_pieces(bytes, piece, 0)), check) << name << ", pieces of " << piece;
      EXPECT_EQ(load_of_pieces(piece), load) << name << ", pieces of " << piece;
    }
  }
}

// The load takes the job's name and limits; the check, its own fixed limits.
TEST(FeedJob, NamesAndLimits) {
  const std::string archive = testing::make_zip(
      {testing::ZipMember{"agency.txt", testing::kAgencyTable}, testing::ZipMember{"stops.txt", testing::kStopsTable}});
  const FeedJob small{"small.zip", as_bytes(archive), 1000, 100};
  const FeedJobResult load = core_feed_job(small, FeedJobSide::Load);
  ASSERT_FALSE(load_of(load).ok());
  EXPECT_EQ(load_of(load).error().text(),
            "small.zip: malformed zip file: archive expands beyond the limit of 100 bytes in total");
  const FeedJobResult checked = core_feed_job(small, FeedJobSide::Check);
  EXPECT_TRUE(check_of(checked).ok());

  const FeedJob not_zip{"feed.zip", as_bytes("not an archive")};
  EXPECT_EQ(load_of(core_feed_job(not_zip, FeedJobSide::Load)).error().text(),
            "feed.zip: malformed zip file: no end of central directory record");
  EXPECT_EQ(check_of(core_feed_job(not_zip, FeedJobSide::Check)).error(),
            "malformed zip file: no end of central directory record");
}


// Address space in use by this process (bytes).
std::uint64_t address_space() {
  std::ifstream in("/proc/self/statm");
  std::uint64_t pages = 0;
  in >> pages;
  return pages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

// Under an address-space limit that a feed's tables do not fit in, both
// sides fail with an error of the feed that names the member, in a process
// that goes on working (each case runs in a child process of its own).
TEST(FeedJobDeathTest, RunningOutOfMemoryNamesTheFeedAndTheMember) {
  std::string stop_times = "trip_id,stop_id,arrival_time,departure_time,stop_sequence\n";
  for (int i = 0; i < 1000000; ++i)
    stop_times += "a_trip_with_a_long_name_" + std::to_string(i) + ",s,08:00:00,08:00:00,1\n";
  const std::string zip = testing::make_zip({testing::ZipMember{"agency.txt", "agency_id\nA\n", 8},
                                             testing::ZipMember{"stop_times.txt", stop_times, 8}});
  stop_times = std::string();
  const FeedJob job{"feed.zip", as_bytes(zip)};
  auto under_limit = [&](FeedJobSide side) {
    const std::uint64_t limit = address_space() + (48u << 20);
    const rlimit r{limit, limit};
    if (setrlimit(RLIMIT_AS, &r) != 0) std::exit(3);
    FeedJobResult result = core_feed_job(job, side);
    std::string text = side == FeedJobSide::Load ? load_text(load_of(result)) : check_text(check_of(result));
    std::vector<char> after(1u << 20, 'x');  // memory is free again
    std::fprintf(stderr, "%s / %zu\n", text.c_str(), after.size());
    std::exit(0);
  };
  EXPECT_EXIT(under_limit(FeedJobSide::Load), ::testing::ExitedWithCode(0),
              "^error: feed.zip: not enough memory to read stop_times.txt / 1048576\n$");
  EXPECT_EXIT(under_limit(FeedJobSide::Check), ::testing::ExitedWithCode(0),
              "^failure: not enough memory to read stop_times.txt / 1048576\n$");
}

}  // namespace
}  // namespace velkora
