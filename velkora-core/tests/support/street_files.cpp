/*
 * Runs the real street and network builders on test data and reports their errors as GoogleTest
 * failures, returning an empty result so that the calling test can go on. The layer functions
 * build anew on each call, whereas the network functions keep what they built in static maps and
 * hand out references to it.
 */
#include "street_files.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <utility>

#include "network/build.hpp"
#include "street/builder.hpp"
#include "test_support.hpp"

namespace velkora::testing {

namespace {

// The span only borrows the string's memory, so callers hold the string in a named variable until
// the build returns.
std::span<const uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

}  // namespace

StreetLayer street_layer_from_xml(const std::string& xml) {
  TempDir dir;
  const std::string path = dir.file("town.osm.pbf");
  if (!osm_xml_to_pbf(xml, path)) {
    ADD_FAILURE() << "osmium could not write " << path;
    return {};
  }
  const std::string bytes = read_file(path);
  auto r = street_layer_from_osm(path, bytes_of(bytes), 1);
  if (!r) {
    ADD_FAILURE() << r.error().text();
    return {};
  }
  EXPECT_EQ(check_street_layer(*r), std::nullopt);
  return std::move(r).value();
}

StreetLayer shared_street_layer(const std::string& rel, unsigned n_threads) {
  const std::string bytes = read_file(shared_data(rel));
  auto l = street_layer_from_osm(rel, bytes_of(bytes), n_threads);
  if (!l.ok()) {
    ADD_FAILURE() << l.error().text();
    return {};
  }
  return std::move(l).value();
}

const Network& shared_network(const std::string& area, const std::string& elevation) {
  // The temporary directory is stored with its network, so both last until the program ends.
  static std::map<std::string, std::pair<std::unique_ptr<TempDir>, std::unique_ptr<Network>>> built;
  auto& slot = built[area + "/" + elevation];
  if (!slot.second) {
    slot.first = std::make_unique<TempDir>();
    const std::string src = shared_data(area);
    std::error_code ec;
    // Only opening the directory reports through `ec`; an error then yields no files, and the
    // build is still tried.
    for (const auto& f : std::filesystem::directory_iterator(src, ec)) {
      const std::string ext = f.path().extension().string();
      if (ext == ".pbf" || ext == ".tif")
        std::filesystem::create_symlink(f.path(), slot.first->file(f.path().filename().string()));
    }
    if (ec) ADD_FAILURE() << src << ": " << ec.message();
    auto n = network_from_directory(slot.first->path(), 4, elevation);
    if (!n.ok()) {
      ADD_FAILURE() << area << ": " << n.error();
      // An empty network fills the slot, so a failed build is not repeated and later callers get
      // no new failure.
      slot.second = std::make_unique<Network>();
    } else {
      slot.second = std::move(*n);
    }
  }
  return *slot.second;
}

const Network& shared_transit_network(const std::string& area) {
  static std::map<std::string, std::unique_ptr<Network>> built;
  auto& slot = built[area];
  if (!slot) {
    auto n = network_from_directory(shared_data(area), 4, "none");
    if (!n.ok()) {
      ADD_FAILURE() << area << ": " << n.error();
      slot = std::make_unique<Network>();
    } else {
      slot = std::move(*n);
    }
  }
  return *slot;
}

std::vector<GeoPoint> random_points_in_box(const StreetLayer& layer, size_t n, uint32_t seed) {
  // The layer must have a bounding box, since it is read without a test.
  const LatLonBox& b = *layer.bbox;
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> lat(b.min_lat / 1e7, b.max_lat / 1e7);
  std::uniform_real_distribution<double> lon(b.min_lon / 1e7, b.max_lon / 1e7);
  std::vector<GeoPoint> out(n);
  for (GeoPoint& p : out) {
    // Both coordinates draw from one generator, so swapping these lines would change the points of
    // a given seed.
    p.lat = lat(rng);
    p.lon = lon(rng);
  }
  return out;
}

}  // namespace velkora::testing
