// Developer command: builds the street layer of an OSM PBF file and prints
// its size and the time of the two halves of the build.
//
//   street_build_info [--threads N] FILE
//
// Prints one line: vertices, edge pairs, directed edges open to walking,
// cycling and driving, the seconds spent in read_street_osm and in
// build_street_layer, then the resolved turn restrictions (as stated, and
// as "no" records), the park-and-ride vertices and the connector pairs. Exit status 0 on success, 1 when the file cannot be
// read or built (the error text goes to stderr), 2 on a usage error.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/files.hpp"
#include "osm/filters.hpp"
#include "osm/pbf.hpp"
#include "street/builder.hpp"

int main(int argc, char** argv) {
  unsigned threads = 0;
  std::string path;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--threads" && i + 1 < argc)
      threads = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
    else if (!a.empty() && a[0] != '-' && path.empty())
      path = a;
    else
      path.clear(), i = argc;
  }
  if (path.empty()) {
    std::fprintf(stderr, "usage: street_build_info [--threads N] FILE\n");
    return 2;
  }
  auto file = velkora::read_whole_file(path, threads);  // as the network build loads it
  if (!file) {
    std::fprintf(stderr, "%s: %s\n", path.c_str(), file.error().c_str());
    return 1;
  }
  std::vector<uint8_t> bytes = std::move(file).value();
  const auto t0 = std::chrono::steady_clock::now();
  auto data = velkora::read_street_osm(bytes, threads);
  if (!data) {
    std::fprintf(stderr, "%s: %s\n", path.c_str(), data.error().text().c_str());
    return 1;
  }
  std::vector<uint8_t>().swap(bytes);
  const auto t1 = std::chrono::steady_clock::now();
  const velkora::StreetLayer l = velkora::build_street_layer(std::move(data).value(), threads);
  const auto t2 = std::chrono::steady_clock::now();
  size_t walk = 0, bike = 0, car = 0;
  for (uint32_t f : l.edge_flags) {
    walk += (f & velkora::edge_flags::kWalk) != 0;
    bike += (f & velkora::edge_flags::kBicycle) != 0;
    car += (f & velkora::edge_flags::kCar) != 0;
  }
  size_t park_ride = 0, connectors = 0;
  for (uint8_t f : l.vertex_flags) park_ride += (f & velkora::vertex_flags::kParkAndRide) != 0;
  for (size_t k = 0; k < l.pair_count(); ++k)
    connectors += (l.edge_flags[2 * k] & velkora::edge_flags::kConnector) != 0;
  std::printf("vertices %zu pairs %zu walk %zu bicycle %zu car %zu read_pbf_seconds %.3f build_seconds %.3f "
              "restrictions %zu no_restrictions %zu park_and_ride %zu connectors %zu\n",
              l.vertex_count(), l.pair_count(), walk, bike, car, std::chrono::duration<double>(t1 - t0).count(),
              std::chrono::duration<double>(t2 - t1).count(), l.turn_restrictions.size(),
              l.no_turn_restrictions.size(), park_ride, connectors);
  return 0;
}
