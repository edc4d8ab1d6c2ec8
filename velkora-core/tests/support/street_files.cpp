#include "street_files.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "street/builder.hpp"
#include "test_support.hpp"

namespace velkora::testing {

namespace {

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

}  // namespace velkora::testing
