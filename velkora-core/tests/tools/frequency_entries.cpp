// Developer command: builds the transit layer of GTFS feeds (in this order,
// as the network build names them) and prints every frequency entry of the
// patterns with frequency-based trips, the input of the offset replay in
// tests/reference/raptor/.
//
//   frequency_entries FEED.zip...
//
// One line per entry, patterns ascending, then trips and entries in order:
// "pattern trip entry headway_secs". Exit status 0 on success, 1 when a feed
// cannot be read or built (the error text goes to stderr), 2 without feeds.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gtfs/feed.hpp"
#include "gtfs/zip.hpp"
#include "transit/build.hpp"

int main(int argc, char** argv) {
  using namespace velkora;
  if (argc < 2) {
    std::fprintf(stderr, "usage: frequency_entries FEED.zip...\n");
    return 2;
  }
  TransitLayer layer;
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (bytes.empty()) {
      std::fprintf(stderr, "%s: cannot read\n", argv[i]);
      return 1;
    }
    auto feed = load_feed(argv[i], std::span<const uint8_t>(bytes), kZipEntryLimitBytes,
                          kZipTotalLimitBytes);
    if (!feed.ok()) {
      std::fprintf(stderr, "%s\n", feed.error().text().c_str());
      return 1;
    }
    auto built = build_transit_layer(layer, feed->feed, argv[i]);
    if (!built.ok()) {
      std::fprintf(stderr, "%s\n", built.error().text().c_str());
      return 1;
    }
    layer.feeds.push_back(argv[i]);
  }
  for (size_t p = 0; p < layer.patterns.size(); ++p) {
    const Pattern& pattern = layer.patterns[p];
    if (!pattern.has_frequency_trips) continue;
    for (size_t t = 0; t < pattern.trips.size(); ++t)
      for (size_t e = 0; e < pattern.trips[t].frequencies.size(); ++e)
        std::printf("%zu %zu %zu %d\n", p, t, e, pattern.trips[t].frequencies[e].headway_secs);
  }
  return 0;
}
