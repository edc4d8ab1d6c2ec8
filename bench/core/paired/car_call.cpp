// One build's car matrix call, compiled against that build's headers and
// linked with its core library into a shared object, so that
// street_car_paired.sh can load two builds side by side in one process
// (paired.cpp). The call is BM_portland_car_1000x1000's: the network of the
// shared central Portland extract alone, 1000 x 1000 random points of its
// central part, 120 minutes, plain searches.
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "network/build.hpp"
#include "network/network.hpp"
#include "street/routing/matrix.hpp"

namespace {

using namespace velkora;

std::unique_ptr<Network> g_network;

// The points of BM_portland_car_1000x1000 (portland_points in ../street_matrix.cpp;
// written out here because this file is also built against older trees).
std::vector<GeoPoint> points(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> lat(45.49, 45.55), lon(-122.70, -122.60);
  std::vector<GeoPoint> p(n);
  for (auto& x : p) x = {lat(rng), lon(rng)};
  return p;
}

double cpu_seconds() {
  rusage r{};
  getrusage(RUSAGE_SELF, &r);
  return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
         1e-6 * static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec);
}

}  // namespace

// Builds the network from the extract in `data_dir`/portland: 0 on success.
extern "C" __attribute__((visibility("default"))) int car_call_setup(const char* data_dir) {
  namespace fs = std::filesystem;
  const fs::path dir =
      fs::temp_directory_path() / ("velkora-paired-" + std::to_string(::getpid()) + "-" +
                                   std::to_string(reinterpret_cast<uintptr_t>(&g_network)));
  std::error_code ec;
  fs::create_directories(dir, ec);
  fs::create_symlink(fs::path(data_dir) / "portland" / "portland-central-filtered.osm.pbf",
                     dir / "portland.osm.pbf", ec);
  auto built = network_from_directory(dir.string(), 0, "none");
  fs::remove_all(dir, ec);
  if (!built.ok()) return 1;
  g_network = std::move(*built);
  return 0;
}

// One matrix call on `threads` threads: wall and process CPU milliseconds,
// and a hash of the cells.
extern "C" __attribute__((visibility("default"))) int car_call_run(int threads, double* wall_ms,
                                                                   double* cpu_ms,
                                                                   unsigned long long* hash) {
  static const std::vector<GeoPoint> origins = points(1000, 1), destinations = points(1000, 2);
  StreetOptions o = default_street_options();
  o.n_threads = static_cast<size_t>(threads);
  o.max_trip_duration = 120;
  o.hierarchy = HierarchyUse::Never;
  const double c0 = cpu_seconds();
  const auto t0 = std::chrono::steady_clock::now();
  auto m = run_street_ttm(*g_network, origins, destinations, StreetMode::Car, o);
  const auto t1 = std::chrono::steady_clock::now();
  const double c1 = cpu_seconds();
  if (!m.ok()) return 1;
  *wall_ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
  *cpu_ms = 1000 * (c1 - c0);
  uint64_t h = 1469598103934665603ull;
  for (const auto& c : m->cells)
    h = (h ^ (c.reached ? static_cast<uint64_t>(c.minutes) + 1 : 0)) * 1099511628211ull;
  *hash = h;
  return 0;
}
