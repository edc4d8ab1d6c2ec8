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
#include <array>
#include <bit>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/files.hpp"
#include "osm/filters.hpp"
#include "osm/pbf.hpp"
#include "parallel/workers.hpp"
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
  const auto t1 = std::chrono::steady_clock::now();
  // The layer is left to the end of the process, which hands its memory
  // back to the system at once: freeing its arrays one by one first takes
  // longer (about 20 ms on 8 threads for a layer of 1.4 M vertices).
  const velkora::StreetLayer& l = *new velkora::StreetLayer(velkora::build_street_layer(std::move(data).value(), threads, std::move(bytes)));
  const auto t2 = std::chrono::steady_clock::now();
  // The edges' flags counted in blocks of pairs on the workers.
  auto bit = [](uint32_t f, uint32_t mask) { return (f & mask) >> std::countr_zero(mask); };
  constexpr size_t kBlock = size_t{1} << 17;  // pairs
  const size_t pairs = l.pair_count(), blocks = (pairs + kBlock - 1) / kBlock;
  std::vector<std::array<size_t, 4>> counts(blocks);  // walk, bicycle, car, connectors
  velkora::for_each_index(velkora::worker_count(threads, blocks), blocks, [&](size_t, size_t b) {
    std::array<size_t, 4> c{};
    for (size_t e = 2 * b * kBlock, end = 2 * std::min(pairs, (b + 1) * kBlock); e < end; ++e) {
      const uint32_t f = l.edge_flags[e];
      c[0] += bit(f, velkora::edge_flags::kWalk);
      c[1] += bit(f, velkora::edge_flags::kBicycle);
      c[2] += bit(f, velkora::edge_flags::kCar);
      c[3] += e % 2 == 0 ? bit(f, velkora::edge_flags::kConnector) : 0;
    }
    counts[b] = c;
  });
  size_t walk = 0, bike = 0, car = 0, connectors = 0;
  for (const auto& c : counts) walk += c[0], bike += c[1], car += c[2], connectors += c[3];
  size_t park_ride = 0;
  for (uint8_t f : l.vertex_flags) park_ride += (f & velkora::vertex_flags::kParkAndRide) != 0;
  std::printf("vertices %zu pairs %zu walk %zu bicycle %zu car %zu read_pbf_seconds %.3f build_seconds %.3f "
              "restrictions %zu no_restrictions %zu park_and_ride %zu connectors %zu\n",
              l.vertex_count(), l.pair_count(), walk, bike, car, std::chrono::duration<double>(t1 - t0).count(),
              std::chrono::duration<double>(t2 - t1).count(), l.turn_restrictions.size(),
              l.no_turn_restrictions.size(), park_ride, connectors);
  return 0;
}
