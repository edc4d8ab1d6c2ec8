// Fuzz target of the GTFS validation report, on arbitrary bytes, two ways:
//   - the bytes as a whole archive (directory, extraction, every table);
//   - the bytes as tables: split at each 0x1E byte, the parts become the
//     members of a stored archive, named in turn after the tables the
//     report reads (the first byte picks where the names start, and odd
//     choices put the tables in a folder), so that the row handlers see
//     fuzzed CSV text.
// Every report is made twice, the second time with the tables read in small
// pieces (their size taken from the input), and must come out the same; a
// third time with every member inflated as a stream, which must agree where
// it reports.
// Build: cmake -DVELKORA_CORE_BUILD_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ ...
// Run:   validate_fuzz -dict=velkora-core/fuzz/zip_csv.dict CORPUS_DIR [SEED_DIRS...]
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gtfs/validate.hpp"
#include "io/zip_writer.hpp"

namespace {

constexpr std::array<std::string_view, 16> kTables = {
    "feed_info.txt", "agency.txt", "calendar.txt", "calendar_dates.txt",
    "fare_attributes.txt", "fare_rules.txt", "routes.txt", "shapes.txt",
    "stops.txt", "transfers.txt", "trips.txt", "frequencies.txt",
    "locations.geojson", "location_groups.txt", "location_group_stops.txt", "stop_times.txt"};
constexpr std::size_t kMaxMembers = 24;

// `piece`: the size of the pieces of a second run, which reads the tables
// as streams cut elsewhere and must give the same report.
void check(std::span<const std::uint8_t> archive, std::size_t piece) {
  auto a = velkora::validate_gtfs_zip(archive);
  auto b = velkora::validate_gtfs_zip_in_pieces(archive, piece);
  if (a.ok() != b.ok()) __builtin_trap();
  if (a.ok() ? *a != *b : a.error() != b.error()) __builtin_trap();
  // Every member inflated as a stream (zlib): where it reports, the same
  // report (on damaged data the two inflaters may refuse differently).
  auto c = velkora::validate_gtfs_zip_in_pieces(archive, piece, 0);
  if (a.ok() && c.ok() && *a != *c) __builtin_trap();
  if (a.ok())
    for (const auto& e : *a)
      if (e.type.empty() || static_cast<int>(e.priority) > 3) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> bytes(data, size);
  // Tiny pieces for small inputs; larger inputs get larger ones, to stay quick.
  const std::size_t piece = size == 0 ? 1 : 1 + data[size - 1] % 23 + size / 256;
  check(bytes, piece);
  if (size == 0) return 0;

  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  (void)velkora::is_absolute_url(text);
  const std::size_t first = data[0] % kTables.size();
  const bool in_folder = data[0] & 0x80;
  std::vector<std::string> names;
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (parts.size() < kMaxMembers) {
    std::size_t sep = text.find('\x1e', start);
    parts.push_back(text.substr(start, sep == std::string_view::npos ? sep : sep - start));
    names.push_back(std::string(in_folder ? "gtfs/" : "") +
                    std::string(kTables[(first + parts.size() - 1) % kTables.size()]));
    if (sep == std::string_view::npos) break;
    start = sep + 1;
  }
  std::vector<velkora::ZipMember> members;
  for (std::size_t i = 0; i < parts.size(); ++i) members.push_back({names[i], parts[i]});
  auto archive = velkora::build_zip_archive(members);
  if (archive.ok()) check(*archive, piece);
  return 0;
}
