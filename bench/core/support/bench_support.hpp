// Helpers shared by the benchmark programs (compiled into each of them): the
// shared data directory, the networks of its area directories, and the
// seeded points and pairs the benchmarks route between.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "network/network.hpp"
#include "street/layer.hpp"
#include "street/link.hpp"
#include "transit/layer.hpp"

namespace bench {

// The shared data directory: $VELKORA_TEST_DATA, else the shared/data
// directory beside the source tree when there is one, else empty.
std::string data_dir();

// The bytes of a file; empty when it cannot be read.
std::vector<std::uint8_t> read_bytes(const std::string& path);

// The street layer of the shared OSM file `rel` (a path below the shared
// data directory) as the street build makes it on `threads` workers; absent
// when there is no such file or the build fails.
std::optional<velkora::StreetLayer> shared_street_layer(const std::string& rel, int32_t threads);

// Which files of a data directory a network is built from: all of them, or
// its .pbf alone (linked into a temporary directory that is removed after).
enum class AreaFiles { All, StreetsOnly };

// The network of the data directory `dir`, built as rs_build_network builds
// it (no elevation) on `threads` workers (0: as many as the machine has);
// null with `error` set when the build fails.
std::unique_ptr<velkora::Network> build_directory(const std::string& dir, AreaFiles files, int32_t threads,
                                                  std::string& error);

// The same for the area directory `area` of the shared data; also null when
// there is no shared data directory.
std::unique_ptr<velkora::Network> build_area(const std::string& area, AreaFiles files, int32_t threads,
                                             std::string& error);

// build_area with all files on every core, also null (with `error`) when
// the network has no public transport.
std::unique_ptr<velkora::Network> transit_network(const std::string& area, std::string& error);

// build_area, built once per area and files and kept for the life of the
// program (the benchmarks may fill and clear its caches); null when it
// cannot be built (the reason on stderr, once).
velkora::Network* area_network(const std::string& area, AreaFiles files = AreaFiles::All,
                                     int32_t threads = 0);

// `n` points drawn uniformly in the box (1e-7 degree), each its latitude
// then its longitude, from `rng`.
std::vector<velkora::GeoPoint> box_points(const velkora::LatLonBox& box, size_t n, std::mt19937& rng);

// The same from a generator seeded with `seed`.
std::vector<velkora::GeoPoint> box_points(const velkora::LatLonBox& box, size_t n, uint32_t seed);

// The stops of the layer joined to the streets (stop_vertex 0 or more), in
// stop order.
std::vector<uint32_t> linked_stops(const velkora::TransitLayer& t);

// The stop at 0 s and the stops of its walking transfers at `mm_per_s`
// (seconds rounded down), each once at its shortest time, by stop.
std::map<uint32_t, int32_t> stop_and_transfers(const velkora::WalkTransfers& transfers, uint32_t stop,
                                               int32_t mm_per_s);

// `n` pairs beside two stops of one pattern, the second after the first
// (about 50 m off each), patterns and positions taken in turn: for each,
// pair(from_lat, from_lon, to_lat, to_lon).
void pattern_stop_pairs(const velkora::TransitLayer& t, size_t n,
                        const std::function<void(double, double, double, double)>& pair);

// Writes the values to `path` as raw 32-bit integers of this machine; false
// (with the path on stderr) when it cannot.
bool write_i32_file(const std::string& path, const std::vector<int32_t>& values);

}  // namespace bench
