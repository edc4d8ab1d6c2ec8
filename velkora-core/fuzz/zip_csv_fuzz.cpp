// Fuzz target of the GTFS readers: the ZIP central directory, member
// extraction, the CSV reader and the feed loader, on arbitrary bytes.
// Build: cmake -DVELKORA_CORE_BUILD_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ ...
// Run:   zip_csv_fuzz -dict=velkora-core/fuzz/zip_csv.dict CORPUS_DIR [SEED_DIRS...]
#include <cstddef>
#include <cstdint>
#include <span>

#include "gtfs/csv.hpp"
#include "gtfs/feed.hpp"
#include "gtfs/jparse.hpp"
#include "gtfs/zip.hpp"

namespace {

// Small limits keep each run quick; the checks are the same at any size.
constexpr std::uint64_t kEntryLimit = std::uint64_t{16} << 20;
constexpr std::uint64_t kTotalLimit = std::uint64_t{64} << 20;
constexpr std::size_t kMaxEntries = 64;

void read_table(std::span<const std::uint8_t> bytes) {
  std::size_t sum = 0;
  auto st = velkora::read_csv_records(bytes, [&](const velkora::CsvRecord& r) {
    for (std::size_t i = 0; i < r.size(); ++i) sum += r.field(i).size();
    std::string_view id = velkora::column_value(r, "stop_id");
    sum += velkora::parse_java_int(id).value_or(0);
    sum += velkora::parse_java_double(id).has_value();
    sum += velkora::parse_gtfs_date(id).value_or(0);
    sum += velkora::parse_gtfs_time(r, "arrival_time").has_value();
  });
  if (!st.ok()) sum += st.error().text().size();
  (void)sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> bytes(data, size);
  read_table(bytes);

  auto archive = velkora::open_zip_archive(bytes, kEntryLimit, kTotalLimit);
  if (archive.ok()) {
    std::size_t n = 0;
    for (const velkora::ZipEntry& e : archive->entries) {
      if (n++ == kMaxEntries) break;
      const velkora::ZipEntry* found = velkora::find_entry(*archive, e.name);
      if (!found) __builtin_trap();  // every entry is found by its own name
      auto member = velkora::read_entry(*archive, e);
      if (member.ok()) read_table(*member);
    }
  } else {
    (void)archive.error().text();
  }

  auto load = velkora::load_feed("fuzz.zip", bytes, kEntryLimit, kTotalLimit);
  if (!load.ok()) (void)load.error().text();
  return 0;
}
