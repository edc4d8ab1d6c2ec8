#include "gtfs/report_files.hpp"

#include <filesystem>
#include <iterator>
#include <new>

#include "base/files.hpp"
#include "base/text.hpp"
#include "gtfs/table_read.hpp"

namespace velkora {

Result<std::vector<std::string>, std::string> list_gtfs_files(std::string_view dir) {
  // The feeds of the network build's own listing, so that both meet the
  // files in one order.
  auto listed = list_data_directory(dir);
  if (!listed.ok()) return err(listed.error());
  std::vector<std::string> out;
  out.reserve(listed->feeds.size());
  for (const std::string& path : listed->feeds) out.push_back(path_text(path));
  return out;
}

Result<std::vector<GtfsError>, std::string> gtfs_errors_of_files(std::span<const std::string> paths) {
  std::vector<GtfsError> out;
  for (const std::string& path : paths) {
    std::string name = std::filesystem::path(path).filename().string();
    if (name.empty()) name = path;
    // The report itself names the member that memory ran out on; reading the
    // file and gathering the findings are the feed's.
    try {
      auto bytes = read_whole_file(path);
      if (!bytes.ok()) return err(path + ": " + bytes.error());
      auto found = gtfs_errors_of_zip(path_text(name), *bytes);
      if (!found.ok()) return err(found.error().text());
      out.insert(out.end(), std::make_move_iterator(found->begin()), std::make_move_iterator(found->end()));
    } catch (const std::bad_alloc&) {
      return err(path_text(name) + ": " + memory_failure_text("the feed"));
    }
  }
  return out;
}

}  // namespace velkora
