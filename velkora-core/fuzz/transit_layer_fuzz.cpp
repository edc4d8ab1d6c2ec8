// Fuzz target of the transit layer build, on arbitrary bytes split at each
// 0x1E byte into the members of a stored archive, named in turn after the
// tables the loader reads (the first byte picks where the names start), so
// that the build sees fuzzed stops, trips, stop times, frequencies and
// shapes. Every feed that loads is built twice into one layer (the second
// under another name, so indexes and stop ids are offset); a build that
// goes through must leave a layer whose invariants hold.
// Build: cmake -DVELKORA_CORE_BUILD_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ ...
// Run:   transit_layer_fuzz -dict=velkora-core/fuzz/zip_csv.dict CORPUS_DIR [SEED_DIRS...]
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gtfs/feed.hpp"
#include "io/zip_writer.hpp"
#include "transit/build.hpp"

namespace {

constexpr std::size_t kTables = sizeof(velkora::kFeedTables) / sizeof(velkora::kFeedTables[0]);
constexpr std::uint64_t kLimit = std::uint64_t{16} << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t first = data[0] % kTables;
  std::vector<velkora::ZipMember> members;
  std::size_t start = 0;
  while (members.size() < kTables) {
    const std::size_t sep = text.find('\x1e', start);
    members.push_back({velkora::kFeedTables[(first + members.size()) % kTables],
                       text.substr(start, sep == std::string_view::npos ? sep : sep - start)});
    if (sep == std::string_view::npos) break;
    start = sep + 1;
  }
  auto archive = velkora::build_zip_archive(members);
  if (!archive.ok()) return 0;
  auto load = velkora::load_feed("fuzz.zip", std::span<const std::uint8_t>(*archive), kLimit, kLimit);
  if (!load.ok()) return 0;
  velkora::TransitLayer layer;
  for (const char* name : {"a", "b"}) {
    auto counts = velkora::build_transit_layer(layer, load->feed, name);
    if (!counts.ok()) {
      if (counts.error().text().empty()) __builtin_trap();
      return 0;
    }
    layer.feeds.push_back(name);
  }
  velkora::fill_patterns_of_stop(layer);
  if (velkora::check_layer_invariants(layer)) __builtin_trap();
  return 0;
}
