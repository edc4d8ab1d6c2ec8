// Helpers shared by the core's tests: where the shared data and the project's
// fixtures live, temporary directories, and turning OSM XML into PBF.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>

namespace velkora::testing {

// Path of a file under the shared data directory (real OSM, GTFS and raster
// files). Empty when that directory is absent.
std::string shared_data(std::string_view rel);
// The directory looked for: $VELKORA_TEST_DATA, or the build's default.
std::string shared_data_looked_at();
// Fails the current test when the shared data directory is absent: a test
// that needs the data never passes without it.
#define VK_REQUIRE_SHARED_DATA()                                                            \
  do {                                                                                      \
    if (::velkora::testing::shared_data("").empty())                                        \
      GTEST_FAIL() << "shared test data not found at " << ::velkora::testing::shared_data_looked_at(); \
  } while (0)

// Path of a file under velkora-core/tests/fixtures.
std::string fixture(std::string_view rel);
// Path of a committed reference file under velkora-core/tests/reference.
std::string reference_file(std::string_view rel);

// A fresh empty directory, removed with all its content when destroyed.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  std::string path_;
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, std::string_view bytes);
// Every entry of `dir` by name, with its content (a directory reads as "").
std::map<std::string, std::string> dir_files(const std::string& dir);

// Converts OSM XML text to a PBF file at `pbf_path` with osmium; returns false
// (and records a test failure) when osmium is unavailable or fails. `extra`
// is appended to the output format ("pbf" + extra), e.g.
// ",pbf_compression=none" or ",pbf_dense_nodes=false".
bool osm_xml_to_pbf(std::string_view xml, const std::string& pbf_path,
                    std::string_view extra = "");
// One OSM XML node line, its degrees written with 7 decimals.
std::string osm_node_xml(int64_t id, double lat, double lon);
bool have_osmium();

// Runs a shell command; returns its exit status and captures stdout.
int run_command(const std::string& cmd, std::string* out = nullptr);

}  // namespace velkora::testing
