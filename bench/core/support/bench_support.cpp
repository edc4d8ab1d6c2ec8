/*
 * Turns a shared data directory into the street layers, networks and query points that benchmark
 * programs run on. Network requests go from an area name through the data directory to a build by
 * directory, and failures come back as null with a reason in the caller's string. One entry keeps
 * its networks in a static map, so repeated benchmarks share one build. The point and pair helpers
 * are deterministic for a given seed or layer, which keeps runs comparable.
 */
#include "bench_support.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>

#include "network/build.hpp"
#include "street/builder.hpp"

namespace bench {

namespace fs = std::filesystem;
using namespace velkora;

std::string data_dir() {
  // A set variable wins as it stands, even if empty; only the fallback is tested for being a
  // directory.
  if (const char* d = std::getenv("VELKORA_TEST_DATA")) return d;
  // This file is bench/core/support/ of a worktree beside shared/.
  const fs::path beside = fs::path(__FILE__).parent_path().parent_path().parent_path().parent_path().parent_path() /
                          "shared" / "data";
  std::error_code ec;
  return fs::is_directory(beside, ec) ? beside.string() : "";
}

std::vector<std::uint8_t> read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::optional<StreetLayer> shared_street_layer(const std::string& rel, int32_t threads) {
  const std::string root = data_dir();
  if (root.empty()) return std::nullopt;
  const std::string path = root + "/" + rel;
  // An unreadable file arrives here as empty bytes, so refusing it is left to the layer builder.
  auto l = street_layer_from_osm(path, read_bytes(path), threads);
  if (!l) return std::nullopt;
  return std::move(l).value();
}

std::unique_ptr<Network> build_directory(const std::string& dir, AreaFiles files, int32_t threads,
                                         std::string& error) {
  fs::path from = dir, tmp;
  if (files == AreaFiles::StreetsOnly) {
    // The process id in the name keeps benchmark programs running at the same time out of each
    // other's directories.
    tmp = fs::temp_directory_path() / ("velkora-bench-" + fs::path(dir).filename().string() + "-" +
                                       std::to_string(::getpid()));
    std::error_code ec;
    fs::create_directories(tmp, ec);
    for (const auto& f : fs::directory_iterator(dir, ec))
      if (f.path().extension() == ".pbf") fs::create_symlink(f.path(), tmp / f.path().filename(), ec);
    from = tmp;
  }
  auto net = network_from_directory(from.string(), threads, "NONE");
  // tmp is set only for StreetsOnly, so the caller's own directory is never removed. This runs
  // before the result is checked, so a failed build is cleaned up too; removing the links leaves
  // their targets in place.
  if (!tmp.empty()) {
    std::error_code ec;
    fs::remove_all(tmp, ec);
  }
  if (!net) {
    error = dir + ": " + net.error();
    return nullptr;
  }
  return std::move(net).value();
}

std::unique_ptr<Network> build_area(const std::string& area, AreaFiles files, int32_t threads, std::string& error) {
  const std::string root = data_dir();
  if (root.empty()) {
    error = "set VELKORA_TEST_DATA to the shared data directory";
    return nullptr;
  }
  return build_directory(root + "/" + area, files, threads, error);
}

std::unique_ptr<Network> transit_network(const std::string& area, std::string& error) {
  auto net = build_area(area, AreaFiles::All, 0, error);
  // A null network skips this test and keeps the error build_area has set.
  if (net && !net->has_transit()) {
    error = area + " has no public transport";
    return nullptr;
  }
  return net;
}

Network* area_network(const std::string& area, AreaFiles files, int32_t threads) {
  // The thread count is not part of the key: a later call with another count gets the network
  // already built.
  static std::map<std::pair<std::string, AreaFiles>, std::unique_ptr<Network>> built;
  const auto key = std::make_pair(area, files);
  auto it = built.find(key);
  if (it == built.end()) {
    std::string error;
    // A failed build is stored as null, so it is neither retried nor reported again.
    it = built.emplace(key, build_area(area, files, threads, error)).first;
    if (!it->second) std::fprintf(stderr, "%s\n", error.c_str());
  }
  return it->second.get();
}

std::vector<GeoPoint> box_points(const LatLonBox& box, size_t n, std::mt19937& rng) {
  std::uniform_real_distribution<double> lat(box.min_lat / 1e7, box.max_lat / 1e7);
  std::uniform_real_distribution<double> lon(box.min_lon / 1e7, box.max_lon / 1e7);
  std::vector<GeoPoint> out(n);
  // Braces evaluate left to right, so latitude takes its draw before longitude; swapping them
  // would change the points of every seed.
  for (GeoPoint& p : out) p = {lat(rng), lon(rng)};
  return out;
}

std::vector<GeoPoint> box_points(const LatLonBox& box, size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  return box_points(box, n, rng);
}

std::vector<uint32_t> linked_stops(const TransitLayer& t) {
  std::vector<uint32_t> out;
  for (size_t s = 0; s < t.stop_vertex.size(); ++s)
    if (t.stop_vertex[s] >= 0) out.push_back(static_cast<uint32_t>(s));
  return out;
}

std::map<uint32_t, int32_t> stop_and_transfers(const WalkTransfers& transfers, uint32_t stop, int32_t mm_per_s) {
  std::map<uint32_t, int32_t> times{{stop, 0}};
  for (const auto& [t, mm] : transfers.transfers[stop]) {
    auto [it, fresh] = times.emplace(t, mm / mm_per_s);
    // emplace leaves an existing entry alone, so a repeated stop needs the minimum taken here. At
    // 1000 mm/s, transfers of 90,500 and 80,900 mm to one stop give 90, then 80 s.
    if (!fresh) it->second = std::min(it->second, mm / mm_per_s);
  }
  return times;
}

void pattern_stop_pairs(const TransitLayer& t, size_t n,
                        const std::function<void(double, double, double, double)>& pair) {
  const size_t np = t.patterns.size();
  size_t made = 0;
  for (size_t k = 0; made < n; ++k) {
    const Pattern& p = t.patterns[PatternIdx::at(k % np)];
    const size_t m = p.stops.size();
    if (m < 2) continue;
    // i stops at m - 2, so the second modulus is at least 1 and j falls between i + 1 and m - 1.
    // With m = 10 and k = 1, i = 7 and j = 8 + 13 % 2 = 9.
    const size_t i = (k * 7) % (m - 1), j = i + 1 + (k * 13) % (m - 1 - i);
    const StopIdx a(p.stops[i]), b(p.stops[j]);
    pair(t.stop_lat[a] + 0.0004, t.stop_lon[a] - 0.0003, t.stop_lat[b] - 0.0003, t.stop_lon[b] + 0.0004);
    ++made;
  }
}

bool write_i32_file(const std::string& path, const std::vector<int32_t>& values) {
  FILE* f = std::fopen(path.c_str(), "wb");
  // An empty vector counts as success and leaves an empty file.
  const bool ok = f && std::fwrite(values.data(), sizeof(int32_t), values.size(), f) == values.size();
  if (f) std::fclose(f);
  if (!ok) std::fprintf(stderr, "cannot write %s\n", path.c_str());
  return ok;
}

}  // namespace bench
