// Developer command: prints what load_feed reads from GTFS feeds, every
// field of every row, so that two builds of the loader can be compared byte
// for byte (tests/tools/compare_installs.sh builds this file against each
// commit's core).
//
//   gtfs_feed_dump PATH...
//
// PATH is a GTFS .zip. For each feed: a line "== PATH", then either
// "failure: TEXT" or the rows as tests/support/feed_text.hpp writes them.
// Exit status 0, 2 on a usage error or an unreadable path.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../support/feed_text.hpp"
#include "gtfs/feed.hpp"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: gtfs_feed_dump PATH...\n");
    return 2;
  }
  for (int a = 1; a < argc; ++a) {
    const std::string path = argv[a];
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "cannot read %s\n", path.c_str());
      return 2;
    }
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::printf("== %s\n", path.c_str());
    auto r = velkora::load_feed("feed.zip", std::move(bytes), velkora::kZipEntryLimitBytes,
                                velkora::kZipTotalLimitBytes);
    const std::string text = r.ok() ? velkora::testing::feed_text(*r) : "failure: " + r.error().text() + "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
  }
  return 0;
}
