// Developer command: reads an OSM PBF file with the street build's filters
// and prints what read_pbf kept.
//
//   osm_dump [--threads N] FILE            canonical dump (tests/support/osm_dump.hpp)
//   osm_dump [--threads N] --summary FILE  counts and the read time only
//   osm_dump [--threads N] --street FILE   the street build's compact read
//                                          (read_street_osm): the canonical
//                                          dump, then one line per compact way
//                                          (id, summary bytes in hex, node
//                                          positions)
//
// Exit status 0 on success, 1 when the file cannot be read or is refused
// (the error text goes to stderr), 2 on a usage error.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../support/osm_dump.hpp"
#include "base/files.hpp"
#include "osm/filters.hpp"
#include "osm/pbf.hpp"
#include "street/builder.hpp"

namespace {

int usage() {
  std::fprintf(stderr, "usage: osm_dump [--threads N] [--summary | --street] FILE\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  unsigned threads = 0;
  bool summary = false, street = false;
  std::string path;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--threads" && i + 1 < argc) {
      threads = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
    } else if (a == "--summary" && !street) {
      summary = true;
    } else if (a == "--street" && !summary) {
      street = true;
    } else if (!a.empty() && a[0] != '-' && path.empty()) {
      path = a;
    } else {
      return usage();
    }
  }
  if (path.empty()) return usage();

  // The network build's own file reader, so that a whole run of this
  // command costs what a build's reading of the file costs.
  auto file = velkora::read_whole_file(path);
  if (!file.ok()) {
    std::fprintf(stderr, "%s: %s\n", path.c_str(), file.error().c_str());
    return 1;
  }
  const std::vector<uint8_t> bytes = std::move(file).value();

  auto t0 = std::chrono::steady_clock::now();
  auto r = street ? velkora::read_street_osm(bytes, threads) : velkora::read_pbf(bytes, velkora::street_pbf_options(threads));
  auto t1 = std::chrono::steady_clock::now();
  if (!r.ok()) {
    std::fprintf(stderr, "%s: %s\n", path.c_str(), r.error().text().c_str());
    return 1;
  }
  const velkora::OsmData& d = *r;
  if (summary) {
    std::printf("ways %zu relations %zu nodes %zu tagged_nodes %zu park_ride_nodes %zu "
                "member_node_ids %zu member_way_ids %zu read_pbf_seconds %.3f\n",
                d.ways.size(), d.relations.size(), d.node_ids.size(), d.tagged_nodes.size(),
                d.park_ride_nodes.size(), d.member_node_ids.size(), d.member_way_ids.size(),
                std::chrono::duration<double>(t1 - t0).count());
    return 0;
  }
  std::string text = velkora::testing::osm_dump_text(d);
  std::fwrite(text.data(), 1, text.size(), stdout);
  const velkora::CompactWays& c = d.compact;
  for (size_t i = 0; i < c.size(); ++i) {
    std::string line = "compact " + std::to_string(c.ids[i]) + " ";
    for (uint8_t b : c.summaries[i].bytes) {
      static constexpr char kHex[] = "0123456789abcdef";
      line += kHex[b >> 4];
      line += kHex[b & 15];
    }
    for (uint32_t p : c.nodes_of(i)) line += " " + std::to_string(p);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
  }
  return 0;
}
