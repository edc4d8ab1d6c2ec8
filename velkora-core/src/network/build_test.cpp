/*
 * Runs whole network builds and checks what comes out. DataDirectoryBuild writes files into a
 * temporary directory and calls network_from_directory, which covers listing, raster choice and
 * final wording. FeedBuild hands in-memory archives to build_network and records the jobs it runs,
 * so a test can see what was checked or loaded and on which thread. Both use the same small town,
 * generated as XML, and feeds derived from one set of tables. The last test builds larger shared
 * areas on one and on eight threads and compares the results.
 */
#include "network/build.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "elevation/tiff.hpp"
#include "street/layer.hpp"
#include "street/link.hpp"
#include "test_support.hpp"
#include "tiff_writer.hpp"
#include "transit/link.hpp"
#include "transit_fixture.hpp"
#include "zip_builder.hpp"

namespace velkora {
namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> to_bytes(const std::string& s) { return {s.begin(), s.end()}; }

// A little street grid: 8 x 8 nodes, two-way residential streets.
std::string town_xml() {
  // Node ids run from 1 to 64, row by row: row 2, column 3 is 1 + 2 * 8 + 3 = 20, at 45.002,
  // 7.003. The way loops repeat the formula, so the numbering must change in all three places.
  std::string body;
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c)
      body += "<node id=\"" + std::to_string(1 + r * 8 + c) + "\" lat=\"" + std::to_string(45.0 + r * 0.001) +
              "\" lon=\"" + std::to_string(7.0 + c * 0.001) + "\"/>\n";
  // Crossing streets refer to the same node id, which is what joins the 16 ways into one connected
  // grid.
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
  // A success becomes the text "(built)", so one EXPECT_EQ can state either outcome and a surprise
  // prints readably.
  std::string error_of(std::string_view elevation = "NONE") {
    auto r = run(elevation);
    return r ? std::string("(built)") : r.error();
  }
};

TEST_F(DataDirectoryBuild, APbfAloneGivesANetworkWithoutPublicTransport) {
  add_town();
  add_file("notes.txt");
  // -5 tries a count below 1, which is taken as 0; the network must come out as on one thread.
  for (int32_t threads : {1, 8, -5}) {
    auto r = run("NONE", threads);
    ASSERT_TRUE(r) << r.error();
    const Network& n = **r;
    EXPECT_FALSE(n.has_transit());
    EXPECT_FALSE(n.transit_layer.has_value());
    // Each node lies on two streets and becomes a vertex. The 16 streets have 7 segments each, 16
    // * 7 = 112, stored as two directed edges apiece.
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
  // directory_iterator gives its entries in an unspecified order, so the test looks up which name
  // comes last instead of assuming one. This relies on the build seeing the same order.
  std::string last;
  for (const auto& e : fs::directory_iterator(dir.path()))
    if (e.path().filename().string().ends_with(".pbf")) last = e.path().filename().string();
  auto r = run();
  EXPECT_EQ(r.ok(), last == "b.pbf") << (r ? "" : r.error());
  if (!r) EXPECT_TRUE(r.error().starts_with(dir.file("a.pbf") + ": malformed PBF file: ")) << r.error();
}

TEST_F(DataDirectoryBuild, ElevationModelsAndRasters) {
  add_town();
  // The name is refused as typed: a leading space is not trimmed, and quotes and backslashes come
  // back escaped.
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
  // The length 12 is given because the header contains zero bytes; without it the string would end
  // after "II*". The header's offset 8 points at "junk", four bytes, too few for one directory
  // entry.
  add_file("dem.tif", std::string("II*\0\x08\0\0\0junk", 12));  // a header, then no directory
  // The expected text comes from parsing the same bytes, so the test fixes the path prefix and not
  // the parser's wording.
  EXPECT_EQ(error_of("minetti"), dir.file("dem.tif") + ": " +
                                     parse_geotiff(to_bytes(testing::read_file(dir.file("dem.tif")))).error());
}

TEST_F(DataDirectoryBuild, TheRasterGivesEveryStreetEdgeASlopeFactor) {
  add_town();
  // EPSG:4326 over the town (45.0 ... 45.007, 7.0 ... 7.007), rising 1 m
  // per 0.0001 degree to the north; half of the town lies beyond its east
  // edge, which reads 0 m.
  testing::TiffWriter w;
  // The raster starts at 6.999 and spans 45 * 0.0001 = 0.0045 degrees of longitude, so it ends at
  // 7.0035: the street columns 7.000 to 7.003 lie inside, 7.004 to 7.007 outside. Its 100 rows
  // reach from 45.009 down to 44.999, past the whole town.
  w.width = 45;
  w.height = 100;
  w.scale = {0.0001, 0.0001, 0};
  w.tie = {0, 0, 0, 6.999, 45.009, 0};
  w.pixels.resize(4500);
  // i / 45 is the row counted from the north, so a whole row has one height: 200 m in row 0, 101 m
  // in row 99. A block of 0.001 degree spans 10 rows and climbs 10 m over about 111 m.
  for (size_t i = 0; i < w.pixels.size(); ++i) w.pixels[i] = 200.0 - static_cast<double>(i / 45);
  const auto tif = w.build();
  add_file("dem.tif", std::string(tif.begin(), tif.end()));
  // Factors of the first MINETTI build, on one thread; the other thread counts must reproduce them
  // exactly, without a tolerance.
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
      // Pair k holds the directed edges 2 * k (from_vertex to to_vertex) and 2 * k + 1 (the way
      // back). Pairs whose first edge does not lead north are skipped.
      for (uint32_t k = 0; k < l.pair_count(); ++k) {
        const int32_t north = l.vertex_lat[l.to_vertex[k]] - l.vertex_lat[l.from_vertex[k]];
        // Coordinates are whole numbers of 1e-7 degree, so 70040000 is 7.004 and the columns 7.000
        // to 7.003 remain, which lie on the raster. Farther east both ends read 0 m, and the
        // strict comparison below would not hold on level streets.
        if (north > 0 && l.vertex_lon[l.from_vertex[k]] < 70040000) {
          EXPECT_GT(l.slope_factors[2 * k], l.slope_factors[2 * k + 1]) << k;
          ++climbs;
        }
      }
      // Without this, a loop that compared no pair would pass.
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
  // The length 9 is needed because the text starts with zero bytes. The first four bytes announce
  // a header of 5 bytes, and "junk!" is not a valid one.
  add_file("streets.pbf", std::string("\0\0\0\x05junk!", 9));
  // The single byte "x" is no archive, so both inputs are damaged at once and the reported error
  // reveals the order of the steps.
  add_file("feed.zip");
  // The street layer comes first, then the feeds.
  EXPECT_TRUE(error_of().starts_with(dir.file("streets.pbf") + ": malformed PBF file: ")) << error_of();
  fs::remove(dir.file("streets.pbf"));
  add_town();
  // A feed that cannot be opened names its path.
  EXPECT_EQ(error_of(), dir.file("feed.zip") + ": malformed zip file: no end of central directory record");
  fs::remove(dir.file("feed.zip"));
  fs::create_directory(dir.file("folder.zip"));
  EXPECT_EQ(error_of(), dir.file("folder.zip") + ": cannot read the zip file: Is a directory");
}

// ---- feeds -------------------------------------------------------------------

// A feed of the town: three stops on its diagonal, two weekday trips. Its
// validation report is empty.
testing::FeedTables town_feed() {
  // The stops lie in the middle of blocks, away from the streets, so linking them takes
  // connectors. T1 and T2 visit the same stops in the same order and share one pattern. The
  // damaged feeds are these tables with one or two swapped, so an edit here can change their
  // findings too.
  return {
      {"agency.txt", "agency_id,agency_name,agency_url,agency_timezone\nA,Town Transit,http://example.com,Europe/Rome\n"},
      {"stops.txt", "stop_id,stop_name,stop_lat,stop_lon\nS1,One,45.0005,7.0005\nS2,Two,45.0035,7.0035\n"
                    "S3,Three,45.0065,7.0065\n"},
      {"routes.txt", "route_id,agency_id,route_short_name,route_long_name,route_type\nR1,A,1,Diagonal,3\n"},
      {"trips.txt", "route_id,service_id,trip_id\nR1,WK,T1\nR1,WK,T2\n"},
      {"stop_times.txt", "trip_id,arrival_time,departure_time,stop_id,stop_sequence\n"
                         "T1,08:00:00,08:00:00,S1,1\nT1,08:05:00,08:05:00,S2,2\nT1,08:10:00,08:10:00,S3,3\n"
                         "T2,09:00:00,09:00:00,S1,1\nT2,09:05:00,09:05:00,S2,2\nT2,09:10:00,09:10:00,S3,3\n"},
      {"calendar.txt", "service_id,monday,tuesday,wednesday,thursday,friday,saturday,sunday,start_date,end_date\n"
                       "WK,1,1,1,1,1,0,0,20240101,20241231\n"},
  };
}

// Works on its own copy, so calls can be nested and the caller's tables stay as they were. A file
// not yet in the set is added at the end.
testing::FeedTables with_table(testing::FeedTables t, const std::string& file, const std::string& text) {
  for (auto& [name, body] : t)
    if (name == file) {
      body = text;
      return t;
    }
  t.emplace_back(file, text);
  return t;
}

testing::FeedTables without_table(testing::FeedTables t, const std::string& file) {
  std::erase_if(t, [&](const auto& e) { return e.first == file; });
  return t;
}

// The town feed with `high` stop times, each at another stop that stops.txt
// lacks: one finding of priority HIGH each.
std::string feed_with_high_findings(size_t high) {
  // T1 stays intact and T2 carries the findings. k becomes the last digit of the minute, so `high`
  // may be at most 10; k = 2 gives "T2,09:02:00,09:02:00,NOWHERE2,3", with times and sequence
  // numbers both rising.
  std::string st = "trip_id,arrival_time,departure_time,stop_id,stop_sequence\n"
                   "T1,08:00:00,08:00:00,S1,1\nT1,08:05:00,08:05:00,S2,2\nT1,08:10:00,08:10:00,S3,3\n";
  for (size_t k = 0; k < high; ++k)
    st += "T2,09:0" + std::to_string(k) + ":00,09:0" + std::to_string(k) + ":00,NOWHERE" + std::to_string(k) +
          "," + std::to_string(k + 1) + "\n";
  return testing::zip_tables(with_table(town_feed(), "stop_times.txt", st));
}

// Builds the town with in-memory feeds (path -> archive bytes), recording
// every job that runs: its side, path and thread.
class FeedBuild : public ::testing::Test {
 protected:
  struct JobRun {
    FeedJobSide side;
    std::string path;
    std::thread::id thread;
  };
  static std::vector<uint8_t> town_pbf() {
    // Converted once and kept for later builds. Callers get a copy because build_network takes the
    // bytes over; the temporary directory is gone once the lambda returns.
    static const std::vector<uint8_t> bytes = [] {
      testing::TempDir d;
      // ASSERT_TRUE would return without a value, which a lambda that returns bytes does not
      // allow.
      EXPECT_TRUE(testing::osm_xml_to_pbf(town_xml(), d.file("town.pbf")));
      return to_bytes(testing::read_file(d.file("town.pbf")));
    }();
    return bytes;
  }

  std::map<std::string, std::string> archives;
  std::vector<std::string> order;  // feed paths in build order
  std::vector<JobRun> runs;
  std::mutex runs_mutex;
  // Replaces the result of a job (side, path) when set.
  std::function<std::optional<FeedJobResult>(const FeedJob&, FeedJobSide)> override_job;

  // Adding a path twice would replace its bytes but list it twice in `order`; to change a feed,
  // assign to `archives` instead.
  void add(const std::string& path, std::string bytes) {
    archives[path] = std::move(bytes);
    order.push_back(path);
  }

  FeedAccess access() {
    FeedAccess a;
    a.read = [this](const std::string& path) -> Result<std::vector<uint8_t>, FeedError> {
      auto it = archives.find(path);
      if (it == archives.end())
        return err(with_context(path, FeedError::zip(ZipError::io("No such file or directory"))));
      return to_bytes(it->second);
    };
    a.run_job = [this](const FeedJob& job, FeedJobSide side) -> FeedJobResult {
      {
        // The lock ends before the job runs. Held longer, it would force the check and the load of
        // a feed to run one after the other.
        std::lock_guard<std::mutex> lock(runs_mutex);
        runs.push_back({side, std::string(job.name), std::this_thread::get_id()});
      }
      // The run is already recorded here, so replaced jobs appear in `runs` too; an empty answer
      // falls through to the real job.
      if (override_job)
        if (auto r = override_job(job, side)) return std::move(*r);
      return core_feed_job(job, side);
    };
    return a;
  }

  Result<std::unique_ptr<Network>, NetworkBuildError> build(unsigned threads, bool ignore_errors = false) {
    runs.clear();
    BuildOptions o;
    o.n_threads = threads;
    o.ignore_gtfs_errors = ignore_errors;
    return build_network("town.pbf", town_pbf(), std::nullopt, o, order, access());
  }
  std::string error_of(unsigned threads, bool ignore_errors = false) {
    auto r = build(threads, ignore_errors);
    return r ? std::string("(built)") : r.error().text();
  }
  // Takes no lock, so it may be called only after build() has returned and its threads have ended.
  // The set tells which feeds were loaded, not how often.
  std::set<std::string> loaded() const {
    std::set<std::string> out;
    for (const auto& r : runs)
      if (r.side == FeedJobSide::Load) out.insert(r.path);
    return out;
  }
};

TEST_F(FeedBuild, ACleanFeedBuildsTheTransitLayerAndItsRecord) {
  add("dir/town.zip", testing::zip_tables(town_feed()));
  for (unsigned threads : {1u, 8u, 0u}) {
    auto r = build(threads);
    ASSERT_TRUE(r) << r.error().text();
    const Network& n = **r;
    ASSERT_TRUE(n.has_transit());
    const TransitLayer& t = *n.transit_layer;
    EXPECT_EQ(t.feeds, std::vector<std::string>{"town"});
    EXPECT_EQ(t.stop_ids, (IdxVec<StopIdx, std::string>{"town:S1", "town:S2", "town:S3"}));
    ASSERT_EQ(t.feed_records.size(), 1u);
    EXPECT_EQ(t.feed_records[0].path, "dir/town.zip");
    EXPECT_TRUE(t.feed_records[0].tables_in_subdirectory.empty());
    EXPECT_FALSE(t.feed_records[0].agency_absent);
    EXPECT_EQ(t.feed_records[0].counts, LeftOutCounts{});
    EXPECT_EQ(check_layer_invariants(t), std::nullopt);
    EXPECT_EQ(check_street_layer(n.street_layer), std::nullopt);
    EXPECT_EQ(linked_stop_count(t), 3u);
    EXPECT_EQ(t.patterns_of_stop[StopIdx(1)], std::vector<uint32_t>{0});
    // S1 walks to S2 over about 570 m of streets (plus the connectors); S3
    // lies twice as far, beyond 1 km.
    ASSERT_EQ(n.walk_transfers.transfers.size(), 3u);
    // S1 and S2 are three blocks apart in each direction. A block is about 111 m by 79 m here, so
    // the walk is 3 * (111 + 79) = 570 m. Distances are in millimetres, hence the bounds 570000
    // and 1000000. The target is a stop index, 1 for S2.
    const auto& from_s1 = n.walk_transfers.transfers[0];
    ASSERT_EQ(from_s1.size(), 1u);
    EXPECT_EQ(from_s1[0].first, 1u);
    EXPECT_GT(from_s1[0].second, 570000);
    EXPECT_LT(from_s1[0].second, 1000000);
    EXPECT_TRUE(network_build_warnings(n).empty());
    EXPECT_EQ(loaded(), std::set<std::string>{"dir/town.zip"});
  }
}

TEST_F(FeedBuild, FeedsWithHighFindingsAreListedAfterAllAreChecked) {
  const std::string want =
      "high priority GTFS errors found in a.zip (3 errors), c.zip (1 error); network build failed";
  // The place of the clean feed decides whether it is loaded: ahead of a.zip it is, behind it it
  // is only checked. The error text is the same both times.
  for (bool clean_first : {false, true}) {
    archives.clear();
    order.clear();
    if (clean_first) add("b.zip", testing::zip_tables(town_feed()));
    add("a.zip", feed_with_high_findings(3));
    if (!clean_first) add("b.zip", testing::zip_tables(town_feed()));
    add("c.zip", feed_with_high_findings(1));
    for (unsigned threads : {1u, 8u}) {
      SCOPED_TRACE(std::string(clean_first ? "clean first" : "clean second") + ", threads " +
                   std::to_string(threads));
      EXPECT_EQ(error_of(threads), want);
      // Every feed is checked; after a.zip fails, the others are not loaded.
      std::set<std::string> checked;
      for (const auto& r : runs)
        if (r.side == FeedJobSide::Check) checked.insert(r.path);
      EXPECT_EQ(checked, (std::set<std::string>{"a.zip", "b.zip", "c.zip"}));
      // c.zip is never expected here, not even on two threads: once a.zip has failed, later feeds
      // are only checked.
      std::set<std::string> want_loaded;
      if (clean_first) want_loaded.insert("b.zip");
      // On two threads a.zip is loaded while it is checked (and dropped).
      if (threads != 1 && thread_count() >= 2) want_loaded.insert("a.zip");
      EXPECT_EQ(loaded(), want_loaded);
    }
  }
}

TEST_F(FeedBuild, AFeedAfterAFailingOneStopsTheBuildWithItsOwnText) {
  // On its own, a.zip would end the build with the list of refused feeds; the feed that cannot be
  // opened replaces that list.
  add("a.zip", feed_with_high_findings(1));
  add("b.zip", "not a zip archive");
  for (unsigned threads : {1u, 8u})
    EXPECT_EQ(error_of(threads), "b.zip: malformed zip file: no end of central directory record");
  order = {"a.zip", "missing.zip"};
  for (unsigned threads : {1u, 8u})
    EXPECT_EQ(error_of(threads), "missing.zip: cannot read the zip file: No such file or directory");
}

TEST_F(FeedBuild, ARefusalOfTheTransitLayerBuildNamesTheFeed) {
  // Unreadable start times are findings of priority MEDIUM; mixed with 0
  // and 3600 they cannot be put in order.
  add("data/freq.zip", testing::zip_tables(with_table(
                           town_feed(), "frequencies.txt",
                           "trip_id,start_time,end_time,headway_secs\nT1,00:00:00,01:00:00,600\n"
                           "T1,01:00:00,02:00:00,600\nT1,x,03:00:00,600\n")));
  // The check lets this feed through, so the refusal comes from the later step and must read the
  // same on both thread counts.
  for (unsigned threads : {1u, 8u})
    EXPECT_EQ(error_of(threads),
              "data/freq.zip: the frequency entries of trip 'T1' have start times that cannot be put in order "
              "(2^31 seconds or more apart, or unreadable ones mixed with others); correct their start_time in "
              "frequencies.txt");
  archives["data/freq.zip"] = testing::zip_tables(with_table(
      town_feed(), "stop_times.txt",
      "trip_id,arrival_time,departure_time,stop_id,stop_sequence,pickup_type\nT1,08:00:00,08:00:00,S1,1,-1\n"
      "T1,08:05:00,08:05:00,S2,2,\n"));
  // Errors are ignored here, so no check runs, yet the transit layer build still refuses a pickup
  // type it cannot use.
  for (unsigned threads : {1u, 8u, 0u}) {
    const std::string e = error_of(threads, true);
    EXPECT_EQ(e, "data/freq.zip: trip 'T1' has the pickup or drop-off type -1, which is not a GTFS code, and a "
                 "transit network cannot be built from the feed");
  }
}

TEST_F(FeedBuild, TheJobSeam) {
  add("a.zip", testing::zip_tables(town_feed()));
  add("b.zip", testing::zip_tables(town_feed()));
  // A load that fails after a check without HIGH findings.
  override_job = [](const FeedJob& job, FeedJobSide side) -> std::optional<FeedJobResult> {
    // Only the load of b.zip is replaced. The other jobs run for real, so the failure comes after
    // a.zip was loaded.
    if (side != FeedJobSide::Load || job.name != "b.zip") return std::nullopt;
    return FeedJobResult(std::make_unique<FeedLoadResult>(
        err(with_context(job.name, FeedError::zip(ZipError::malformed("a damaged member"))))));
  };
  for (unsigned threads : {1u, 8u})
    EXPECT_EQ(error_of(threads),
              "b.zip: malformed zip file: a damaged member (the GTFS errors of this feed are not of priority HIGH, "
              "but velkora cannot read it)");
  // Results that pair no load with a check: a fault, whatever the mode.
  override_job = [](const FeedJob& job, FeedJobSide side) -> std::optional<FeedJobResult> {
    // The load job answers with an empty check, so b.zip yields two checks and no load. That
    // breaks the contract of run_job and is thrown as std::logic_error, not returned as a build
    // error.
    if (side == FeedJobSide::Load && job.name == "b.zip") return FeedJobResult(FeedCheck(std::vector<GtfsError>{}));
    return std::nullopt;
  };
  for (unsigned threads : {1u, 8u}) {
    try {
      (void)build(threads);
      ADD_FAILURE() << "built";
    } catch (const std::logic_error& e) {
      EXPECT_STREQ(e.what(), "internal error: entered unreachable code: one load and one check");
    }
  }
  override_job = nullptr;
  // One thread: every job on the calling thread, the check before the load.
  ASSERT_TRUE(build(1));
  // Two feeds with two jobs each: entries 0 and 1 belong to a.zip, 2 and 3 to b.zip, so the parity
  // of the index tells the side.
  ASSERT_EQ(runs.size(), 4u);
  for (size_t i = 0; i < runs.size(); ++i) {
    EXPECT_EQ(runs[i].thread, std::this_thread::get_id());
    EXPECT_EQ(runs[i].side, i % 2 == 0 ? FeedJobSide::Check : FeedJobSide::Load);
  }
  // More threads: both jobs of a feed off the calling thread.
  if (thread_count() >= 2) {
    // With fewer than two threads on the machine the jobs would stay on the calling thread even
    // when 8 are asked for.
    ASSERT_TRUE(build(8));
    ASSERT_EQ(runs.size(), 4u);
    for (const auto& r : runs) EXPECT_NE(r.thread, std::this_thread::get_id());
  }
  // Ignoring GTFS errors: loads only.
  ASSERT_TRUE(build(8, true));
  ASSERT_EQ(runs.size(), 2u);
  for (const auto& r : runs) EXPECT_EQ(r.side, FeedJobSide::Load);
}

TEST_F(FeedBuild, FeedWarningsWhenGtfsErrorsAreIgnored) {
  // No agency.txt and two trips at a stop that does not exist.
  const std::string unknown_stops =
      "trip_id,arrival_time,departure_time,stop_id,stop_sequence\n"
      "T1,08:00:00,08:00:00,S1,1\nT1,08:05:00,08:05:00,NOWHERE,2\n"
      "T2,09:00:00,09:00:00,ELSEWHERE,1\nT2,09:05:00,09:05:00,S2,2\n";
  // T1 names NOWHERE and T2 names ELSEWHERE. One unknown stop leaves out the whole trip, so the
  // warning counts 2 trips.
  add("feeds/a.zip", testing::zip_tables(with_table(without_table(town_feed(), "agency.txt"), "stop_times.txt",
                                                    unknown_stops)));
  // One trip at an unknown stop, one on an unknown route.
  add("feeds/b.zip", testing::zip_tables(with_table(
                         with_table(town_feed(), "trips.txt", "route_id,service_id,trip_id\nR1,WK,T1\nR9,WK,T2\n"),
                         "stop_times.txt",
                         "trip_id,arrival_time,departure_time,stop_id,stop_sequence\n"
                         "T1,08:00:00,08:00:00,S1,1\nT1,08:05:00,08:05:00,NOWHERE,2\n"
                         "T2,09:00:00,09:00:00,S1,1\nT2,09:05:00,09:05:00,S2,2\n")));
  // Tables in the folders a (agency, stops, trips) and b/c (the others).
  std::vector<testing::ZipMember> members;
  for (const auto& [name, text] : town_feed()) {
    const bool in_a = name == "agency.txt" || name == "stops.txt" || name == "trips.txt";
    members.push_back({(in_a ? "a/" : "b/c/") + name, text});
  }
  add("feeds/c.zip", testing::make_zip(members));
  add("feeds/d.zip", testing::zip_tables(town_feed()));
  // Checked, the feeds are refused.
  EXPECT_NE(error_of(1), "(built)");
  auto r = build(1, true);
  ASSERT_TRUE(r) << r.error().text();
  const Network& n = **r;
  const std::string ending = ". A network is built from this feed only because GTFS errors are ignored.";
  // One text per feed that has something to tell, in feed order, so feeds/d.zip is absent. Several
  // causes for left-out trips share one sum, 1 + 1 = 2 for b.zip, with the parts in brackets.
  EXPECT_EQ(network_build_warnings(n),
            (std::vector<std::string>{
                "GTFS feed 'feeds/a.zip': it has no agency.txt; 2 trips left out because they refer to a stop that "
                "does not exist" + ending,
                "GTFS feed 'feeds/b.zip': 2 trips left out (1 refers to a stop that does not exist, 1 to a route "
                "that does not exist)" + ending,
                "GTFS feed 'feeds/c.zip': its tables are in a subfolder of the .zip ('a/', 'b/c/')" + ending}));
  const auto& records = n.transit_layer->feed_records;
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(feed_warnings_per_reason(records[0]),
            (std::vector<std::string>{
                "GTFS feed 'feeds/a.zip': it has no agency.txt" + ending,
                "GTFS feed 'feeds/a.zip': 2 trips left out because they refer to a stop that does not exist" +
                    ending}));
  EXPECT_EQ(feed_warning_reasons(records[3]), std::vector<std::string>{});
  EXPECT_EQ(records[1].counts[kStopNotFound], 1u);
  EXPECT_EQ(records[1].counts[kRouteNotFound], 1u);
  // The total over the feeds: 2 from a.zip, 1 from b.zip.
  EXPECT_EQ(n.transit_layer->left_out_totals[kStopNotFound], 3u);
  EXPECT_EQ(n.transit_layer->feeds, (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ(check_layer_invariants(*n.transit_layer), std::nullopt);
  // The single-trip texts.
  FeedRecord one{"x.zip", {}, {}, false};
  one.counts[kRouteNotFound] = 1;
  EXPECT_EQ(feed_warning(one), "GTFS feed 'x.zip': 1 trip left out because it refers to a route that does not exist" +
                                   ending);
  one.counts[kStopNotFound] = 1;
  one.counts[kRouteNotFound] = 2;
  EXPECT_EQ(feed_warning(one), "GTFS feed 'x.zip': 3 trips left out (1 refers to a stop that does not exist, 2 to a "
                               "route that does not exist)" + ending);
}

TEST(FeedName, FromTheFeedIdOrTheFileName) {
  // No feed id is set yet, so the path gives the name. Only one ending is cut: "bus.zip.zip" keeps
  // a ".zip", and ".zip" alone leaves nothing. The byte 0xFF is not valid UTF-8 and becomes
  // U+FFFD, the bytes EF BF BD.
  FeedLoad load;
  struct Case {
    const char* path;
    const char* name;
  } cases[] = {{"data/bus.zip", "bus"},     {"data/bus.ZIP", "bus.ZIP"}, {"data/bus.zip.zip", "bus.zip"},
               {"bus.zip", "bus"},          {"data/.zip", ""},           {"data/", ""},
               {"data/b\xffus.zip", "b\xEF\xBF\xBDus"}};
  for (const auto& c : cases) EXPECT_EQ(feed_name(load, c.path), c.name) << c.path;
  load.feed.feed_id = "metro";
  EXPECT_EQ(feed_name(load, "data/bus.zip"), "metro");
}

// Covers the default reader on real files, since FeedBuild puts its own in place and would not
// notice a change here.
TEST(ReadFileBytes, NamesThePath) {
  testing::TempDir d;
  testing::write_file(d.file("f.zip"), "abc");
  auto ok = read_file_bytes(d.file("f.zip"));
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, to_bytes("abc"));
  EXPECT_EQ(read_file_bytes(d.file("none.zip")).error().text(),
            d.file("none.zip") + ": cannot read the zip file: No such file or directory");
}

TEST_F(DataDirectoryBuild, HighFindingsAreWordedWithTheFilesAndTheCallThatListsThem) {
  add_town();
  add_file("a.zip", feed_with_high_findings(3));
  add_file("b.zip", testing::zip_tables(town_feed()));
  add_file("c.zip", feed_with_high_findings(1));
  // The message names the feeds in listing order, which the test does not assume: it composes the
  // expected items from the listing itself, leaving out the clean b.zip.
  auto listing = list_data_directory(dir.path());
  ASSERT_TRUE(listing);
  std::string items;
  for (const std::string& f : listing->feeds) {
    const std::string file = fs::path(f).filename().string();
    if (file == "b.zip") continue;
    items += std::string(items.empty() ? "" : ", ") + file + (file == "a.zip" ? ": 3 errors" : ": 1 error");
  }
  for (int32_t threads : {1, 8})
    EXPECT_EQ(run("NONE", threads).error(), "High priority GTFS errors found; network build failed (" + items +
                                               "). Use get_gtfs_errors(\"" + dir.path() + "\") to see them.");
  fs::remove(dir.file("a.zip"));
  fs::remove(dir.file("c.zip"));
  auto r = run();
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ((*r)->transit_layer->feed_records.at(0).path, dir.file("b.zip"));
}

// ---- the shared areas ---------------------------------------------------------

// What a build gives the searches: stop vertices, the connector pairs with
// their flags, lengths and way ids, the walk tables and the transfers.
struct TransitPart {
  IdxVec<StopIdx, int32_t> stop_vertex;
  // From vertex, to vertex, length in millimetres, way id, then the flags of the edge and of its
  // way back.
  std::vector<std::tuple<uint32_t, uint32_t, int32_t, int64_t, uint32_t, uint32_t>> connectors;
  WalkTransfers walk;
  bool operator==(const TransitPart& o) const {
    return stop_vertex == o.stop_vertex && connectors == o.connectors &&
           walk.stop_walk_tables == o.walk.stop_walk_tables && walk.transfers == o.walk.transfers;
  }
};

TransitPart transit_part(const Network& n) {
  TransitPart p;
  p.stop_vertex = n.transit_layer->stop_vertex;
  const StreetLayer& l = n.street_layer;
  // An unlinked stop puts a negative value into the set, which matches no pair's vertex.
  const std::set<int32_t> stops(p.stop_vertex.begin(), p.stop_vertex.end());
  // Length and way id are stored once per pair, flags once per direction. Only the from side is
  // looked up, which relies on connectors being stored starting at the stop.
  for (uint32_t k = 0; k < l.pair_count(); ++k)
    if (stops.count(static_cast<int32_t>(l.from_vertex[k])))
      p.connectors.emplace_back(l.from_vertex[k], l.to_vertex[k], l.length_mm[k], l.osm_id[k], l.edge_flags[2 * k],
                                l.edge_flags[2 * k + 1]);
  p.walk = n.walk_transfers;
  return p;
}

TEST(SharedAreaBuild, FeedsStopLinksAndTransfersDoNotDependOnTheThreadCount) {
  VK_REQUIRE_SHARED_DATA();
  for (const char* area : {"atlanta", "cobb-county", "beatty"}) {
    SCOPED_TRACE(area);
    const std::string dir = testing::shared_data(area);
    auto listing = list_data_directory(dir);
    ASSERT_TRUE(listing);
    // Holds the one-thread result of this area for the eight-thread build; declared inside the
    // loop so that areas are not compared with each other.
    std::optional<TransitPart> first;
    for (int32_t threads : {1, 8}) {
      auto r = network_from_directory(dir, threads, "NONE");
      ASSERT_TRUE(r) << r.error();
      const Network& n = **r;
      ASSERT_TRUE(n.has_transit());
      const TransitLayer& t = *n.transit_layer;
      std::vector<std::string> paths;
      for (const auto& rec : t.feed_records) paths.push_back(rec.path);
      EXPECT_EQ(paths, listing->feeds);
      EXPECT_EQ(check_layer_invariants(t), std::nullopt);
      EXPECT_EQ(check_street_layer(n.street_layer), std::nullopt);
      EXPECT_TRUE(network_build_warnings(n).empty());
      const TransitPart part = transit_part(n);
      // Every linked stop has one connector pair from its vertex, flagged
      // 0x2007 both ways; no point links to a connector.
      size_t linked = 0;
      std::vector<uint32_t> candidates;
      const StreetLayer& l = n.street_layer;
      for (size_t s = 0; s < t.stop_ids.size(); ++s) {
        // A negative vertex marks a stop that was not linked. Such stops are accepted, but an area
        // without a single linked stop fails below.
        if (t.stop_vertex[s] < 0) continue;
        ++linked;
        const auto out = out_edges(l, static_cast<uint32_t>(t.stop_vertex[s]));
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(l.edge_flags[out[0]], 0x2007u);
        // Flipping the last bit gives the opposite direction of the same pair: 10 becomes 11, and
        // 11 becomes 10. Halving either gives pair 5, the index osm_id needs.
        EXPECT_EQ(l.edge_flags[out[0] ^ 1], 0x2007u);
        EXPECT_EQ(l.osm_id[out[0] / 2], -1);
        // Links the stop's own position once more on the finished layer, where its connector now
        // starts at that very place, and expects an ordinary street all the same.
        const Linkage again = link_point_standard(l, t.stop_lat[s], t.stop_lon[s], StreetMode::Walk, candidates);
        ASSERT_TRUE(again.found);
        EXPECT_EQ(l.edge_flags[again.edge] & edge_flags::kConnector, 0u);
      }
      EXPECT_EQ(linked, linked_stop_count(t));
      // Each linked stop has one outgoing edge, so the counts agree only if no two stops share a
      // vertex; sharing would give fewer pairs.
      EXPECT_EQ(part.connectors.size(), linked);
      EXPECT_GT(linked, 0u);
      if (!first) first = part;
      else EXPECT_TRUE(part == *first) << "differs on 8 threads";
    }
  }
}

}  // namespace
}  // namespace velkora
