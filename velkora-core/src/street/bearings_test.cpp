#include "street/bearings.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <functional>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include "street/layer.hpp"
#include "street_files.hpp"

namespace velkora {
namespace {

TEST(EdgeBearings, AnglesAtBothEnds) {
  // Identical points: pi for both.
  std::vector<LonLat> same = {{7.0, 45.0}, {7.0, 45.0}};
  EXPECT_EQ(edge_bearings(same).in, M_PI);
  EXPECT_EQ(edge_bearings(same).out, M_PI);
  // Fewer than two points.
  EXPECT_EQ(edge_bearings(std::vector<LonLat>{{1, 2}}).in, 0.0);
  // 8 m north, then 8 m east: neither segment alone is longer than 10 m, so
  // both angles reach across the corner to the far end.
  const double dlat = 8.0 / 111195.0, dlon = 8.0 / (111195.0 * std::cos(45.0 * M_PI / 180));
  std::vector<LonLat> corner = {{7.0, 45.0}, {7.0, 45.0 + dlat}, {7.0 + dlon, 45.0 + dlat}};
  const EdgeBearings b = edge_bearings(corner);
  EXPECT_NEAR(b.in, M_PI / 4, 0.01);   // first to third point
  EXPECT_NEAR(b.out, M_PI / 4, 0.01);  // first to last point
  // 20 m north then 20 m east: each end sees its own segment.
  std::vector<LonLat> long_corner = {{7.0, 45.0}, {7.0, 45.0 + 2.5 * dlat}, {7.0 + 2.5 * dlon, 45.0 + 2.5 * dlat}};
  const EdgeBearings c = edge_bearings(long_corner);
  EXPECT_NEAR(c.in, 0.0, 1e-6);
  EXPECT_NEAR(c.out, M_PI / 2, 1e-4);
  // A line shorter than 10 m with a kink: the first-to-last bearing both ways.
  std::vector<LonLat> short_kink = {{7.0, 45.0}, {7.0 + dlon / 4, 45.0 + dlat / 4}, {7.0, 45.0 + dlat / 2}};
  EXPECT_NEAR(edge_bearings(short_kink).in, 0.0, 1e-9);
  EXPECT_NEAR(edge_bearings(short_kink).out, 0.0, 1e-9);
}

TEST(EdgeBearings, StoredBytes) {
  EXPECT_EQ(bearing_byte(0.0), 0);
  EXPECT_EQ(bearing_byte(M_PI / 2), 64);
  EXPECT_EQ(bearing_byte(M_PI), 128);
  EXPECT_EQ(bearing_byte(-M_PI / 2), 192);
  EXPECT_EQ(bearing_byte(-M_PI), 128);
  EXPECT_EQ(bearing_byte(-M_PI / 128), 255);
  EXPECT_EQ(bearing_byte(M_PI / 256), 1);  // halves round up
  EXPECT_EQ(bearing_byte(std::nan("")), 0);
  EXPECT_EQ(bearing_byte(1e300), 255);  // saturates instead of overflowing
}

// direction_byte against bearing_byte(atan2) over a table of directions:
// random angles and lengths, the sectors' edges and points next to them
// (from one unit in the last place to well beyond the shortcut's margin),
// the axes, signed zeros, subnormal, infinite and NaN parts.
TEST(EdgeBearings, DirectionBytesAreThoseOfTheArcTangent) {
  std::vector<std::pair<double, double>> cases;  // y, x
  std::mt19937_64 rng(47);
  std::uniform_real_distribution<double> angle(-M_PI, M_PI), exponent(-12.0, 0.5);
  for (int i = 0; i < 400000; ++i) {
    const double a = angle(rng), r = std::pow(10.0, exponent(rng));
    cases.emplace_back(r * std::sin(a), r * std::cos(a));
  }
  for (int k = 0; k < 256; ++k) {
    const double edge = (k - 0.5) * M_PI / 128.0;
    for (double r : {1.0, 3e-5, 1e-9}) {
      const double y = r * std::sin(edge), x = r * std::cos(edge);
      for (double scale : {1.0, 1e-14, 1e-13, 1e-12, 4e-12, 1e-11, 3e-11, 1e-10, 1e-8})
        for (int step : {-3, -1, 0, 1, 3}) {
          const double d = step * scale * r;
          cases.emplace_back(y + d * std::cos(edge), x - d * std::sin(edge));  // turned about the edge
        }
      double yn = y;
      for (int u = 0; u < 8; ++u) {  // ulps above and below along y
        yn = std::nextafter(yn, 1e300);
        cases.emplace_back(yn, x);
      }
      yn = y;
      for (int u = 0; u < 8; ++u) {
        yn = std::nextafter(yn, -1e300);
        cases.emplace_back(yn, x);
      }
    }
  }
  const double inf = std::numeric_limits<double>::infinity(), nan = std::nan(""), tiny = 4.9e-324;
  for (double y : {0.0, -0.0, 1.0, -1.0, 1e-300, tiny, -tiny, inf, -inf, nan})
    for (double x : {0.0, -0.0, 1.0, -1.0, 1e-300, tiny, -tiny, inf, -inf, nan}) cases.emplace_back(y, x);
  for (const auto& [y, x] : cases) ASSERT_EQ(direction_byte(y, x), bearing_byte(std::atan2(y, x))) << y << ' ' << x;
}

// edge_bearing_bytes against the bytes of edge_bearings on street-like lines
// (steps of 0 to 40 m, some repeated points and steps of up to 5 km, lines on both sides of the
// antimeridian and near a pole), with the first point's terms given or
// not; the last point's terms are those bearing_point gives.
TEST(EdgeBearings, LineBytesAreThoseOfTheAngles) {
  std::mt19937_64 rng(4747);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const double starts[][2] = {{7.0, 45.0}, {-122.68, 45.52}, {179.9999, -16.8}, {-179.9999, 64.1}, {12.0, 89.9999}};
  for (int i = 0; i < 100000; ++i) {
    const auto& s = starts[i % 5];
    std::vector<LonLat> line{{s[0] + unit(rng) * 1e-3, s[1] + unit(rng) * 1e-3}};
    const int n = 1 + static_cast<int>(unit(rng) * 7);
    for (int q = 1; q < n; ++q) {
      const double kind = unit(rng);  // repeated points, street steps, long steps
      const double m = kind < 0.1 ? 0.0 : (kind < 0.9 ? 40.0 : 5000.0) * unit(rng), a = 2 * M_PI * unit(rng);
      line.push_back({line.back().lon + m * std::sin(a) / 78000.0, line.back().lat + m * std::cos(a) / 111000.0});
    }
    const EdgeBearings angles = edge_bearings(line);
    const BearingPoint first = bearing_point(line[0]);
    for (const BearingPoint* given : {static_cast<const BearingPoint*>(nullptr), &first}) {
      BearingPoint last{};
      const EdgeBearingBytes b = edge_bearing_bytes(line, given, &last);
      ASSERT_EQ(b.in, bearing_byte(angles.in)) << i;
      ASSERT_EQ(b.out, bearing_byte(angles.out)) << i;
      if (line.size() < 2) continue;
      const BearingPoint want = bearing_point(line.back());
      ASSERT_EQ(std::memcmp(&last, &want, sizeof last), 0) << i;
    }
  }
  // Lines of two to four points anywhere (up to the poles and across the
  // antimeridian): long longitude differences.
  for (int i = 0; i < 40000; ++i) {
    std::vector<LonLat> line;
    const int n = 2 + i % 3;
    for (int q = 0; q < n; ++q) line.push_back({360 * unit(rng) - 180, 180 * unit(rng) - 90});
    const EdgeBearings angles = edge_bearings(line);
    BearingPoint last{};
    const EdgeBearingBytes b = edge_bearing_bytes(line, nullptr, &last);
    ASSERT_EQ(b.in, bearing_byte(angles.in)) << i;
    ASSERT_EQ(b.out, bearing_byte(angles.out)) << i;
  }
}

// The bytes edge_bearing_bytes gives and those of edge_bearings' angles (the
// C library's), with the first point's terms given and not; a difference
// is a test failure. Returns whether they agree.
bool same_bytes(const std::vector<LonLat>& line) {
  const EdgeBearings angles = edge_bearings(line);
  const EdgeBearingBytes want{bearing_byte(angles.in), bearing_byte(angles.out)};
  BearingPoint last{};
  const EdgeBearingBytes got = edge_bearing_bytes(line, nullptr, &last);
  const BearingPoint first = bearing_point(line[0]);
  const EdgeBearingBytes given = edge_bearing_bytes(line, &first, &last);
  if (got.in == want.in && got.out == want.out && given.in == want.in && given.out == want.out) return true;
  std::string text;
  for (const LonLat& p : line) text += " (" + std::to_string(p.lon) + ", " + std::to_string(p.lat) + ")";
  ADD_FAILURE() << "bytes " << int(got.in) << ' ' << int(got.out) << " / " << int(given.in) << ' ' << int(given.out)
                << ", angles' " << int(want.in) << ' ' << int(want.out) << std::hexfloat << " at" << text;
  return false;
}

// The sine and cosine of a latitude that bearing_point works out lie within
// 7e-16 of long double's, up to 85 degrees; beyond, NaN. At the table's
// points k / 64 radians (the remainder next to 0: the table's own error,
// within 8e-17, and one rounding), at half-way between two (the largest
// remainder), and anywhere.
TEST(EdgeBearings, OwnLatitudeTermsAreWithinTheirBound) {
  constexpr double kDegToRad = 0.017453292519943295;
  std::vector<std::pair<double, long double>> lats;  // latitude, bound
  for (int k = 0; k <= 95; ++k)
    for (double at : {0.0, 0.5, -0.5})
      for (int step = -2; step <= 2; ++step) {
        const double lat = std::nextafter((k + at) / 64.0 / kDegToRad, step < 0 ? -1e300 : 1e300);
        lats.emplace_back(lat + step * 1e-13, at == 0 ? 2e-16L : 7e-16L);
      }
  std::mt19937_64 rng(85);
  std::uniform_real_distribution<double> any(-85.0, 85.0);
  for (int i = 0; i < 200000; ++i) lats.emplace_back(any(rng), 7e-16L);
  for (double lat : {0.0, -0.0, 85.0, -85.0, 1e-300, 4.9e-324}) lats.emplace_back(lat, 2e-16L);
  for (const auto& [lat, bound] : lats) {
    if (!(std::fabs(lat) <= 85.0)) continue;
    const BearingPoint p = bearing_point({7.5, lat});
    const long double phi = lat * kDegToRad;
    ASSERT_LE(std::fabs(static_cast<long double>(p.sin_lat) - std::sin(phi)), bound) << std::hexfloat << lat;
    ASSERT_LE(std::fabs(static_cast<long double>(p.cos_lat) - std::cos(phi)), bound) << std::hexfloat << lat;
    ASSERT_EQ(p.lat, lat * kDegToRad);
    ASSERT_EQ(p.lon, 7.5);
  }
  for (double lat : {85.00001, -85.00001, 90.0, 1e300, std::nan("")}) {
    const BearingPoint p = bearing_point({7.5, lat});
    EXPECT_TRUE(std::isnan(p.sin_lat) && std::isnan(p.cos_lat)) << lat;
  }
}

// Every pair's line of the shared extracts as the build gives it (vertex
// points, inner points), its reverse, each of its node pairs and two copies
// moved elsewhere on the globe (whole units of 1e-7 degree, within 80
// degrees of latitude and 180 of longitude).
TEST(EdgeBearings, BytesOfTheSharedStreetsAreThoseOfTheAngles) {
  std::mt19937_64 rng(4711);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  size_t lines = 0;
  for (const char* file : {"portland/portland-central-filtered.osm.pbf", "andorra/andorra.osm.pbf",
                           "atlanta/central-atlanta-filtered.osm.pbf", "osm-misc/columbus.osm.pbf",
                           "cobb-county/cobb-county.filtered.osm.pbf", "beatty/beatty.osm.pbf"}) {
    const StreetLayer layer = testing::shared_street_layer(file);
    for (uint32_t k = 0; k < layer.pair_count(); ++k) {
      const PairGeometry g = edge_pair_geometry(layer, k);
      std::vector<LonLat> line(g.size());
      for (size_t i = 0; i < g.size(); ++i) line[i] = {g[i].lon / 1e7, g[i].lat / 1e7};
      if (!same_bytes(line)) return;
      if (!same_bytes({line.rbegin(), line.rend()})) return;
      for (size_t i = 0; i + 2 < line.size(); ++i)
        if (!same_bytes({line[i], line[i + 1]})) return;
      for (int copy = 0; copy < 2; ++copy) {
        const double dlat = 80 * unit(rng) - line[0].lat, dlon = 180 * unit(rng);
        std::vector<LonLat> moved = line;
        for (LonLat& p : moved) p = {std::round((p.lon + dlon) * 1e7) / 1e7, std::round((p.lat + dlat) * 1e7) / 1e7};
        if (!same_bytes(moved)) return;
      }
      ++lines;
    }
  }
  EXPECT_GT(lines, 70000u);
}

// Lines at the limits of every decision the bytes rest on, found by
// bisection on a coordinate until two neighbouring doubles give different
// bytes of the angles, then that pair and their neighbours up to 2^16 ulps
// away: the edges of all 256 sectors (at 0.1 m to 80 km and latitudes up to
// 85.01 degrees), the coincidence limit (1e-10 along either axis and
// diagonally) and the 10 m walks (one segment or four reaching 10 m, at
// either end).
TEST(EdgeBearings, BytesAtTheLimitsOfTheirDecisions) {
  constexpr double kDegToRad = 0.017453292519943295;
  auto bytes_of = [](const std::vector<LonLat>& line) {
    const EdgeBearings a = edge_bearings(line);
    return std::array<uint8_t, 2>{bearing_byte(a.in), bearing_byte(a.out)};
  };
  size_t limits = 0;
  // line(v) for v from lo to hi changes its bytes somewhere: check around
  // the change and report whether one was found.
  auto around_change = [&](double lo, double hi, const std::function<std::vector<LonLat>(double)>& line) {
    const auto at_lo = bytes_of(line(lo));
    if (at_lo == bytes_of(line(hi))) return false;
    while (std::nextafter(lo, hi) != hi) {
      const double mid = lo + (hi - lo) / 2;
      if (mid == lo || mid == hi) break;
      (bytes_of(line(mid)) == at_lo ? lo : hi) = mid;
    }
    ++limits;
    for (double v : {lo, hi})
      for (int64_t u = 0; u <= 1 << 16; u = u < 16 ? u + 1 : u * 2)  // ulps away, either way
        for (int64_t off : {u, -u})
          if (!same_bytes(line(std::bit_cast<double>(std::bit_cast<int64_t>(v) + off)))) return true;
    return true;
  };
  // Sector edges, seen from (lon0, lat0), r degrees of latitude away.
  // (The bearing turns away from the local angle a with the distance, by
  // less than a sector within the window below.)
  for (double lat0 : {0.3, 45.52, -33.9, 84.9, -84.99, 85.01})
    for (double r : {1e-6, 1e-4, 1e-2, 0.7}) {
      if (r > 0.1 && std::fabs(lat0) > 50) continue;
      const double lon0 = -122.68, c = std::cos(lat0 * kDegToRad);
      for (int k = 0; k < 256; ++k) {
        const double edge = (k - 0.5) * M_PI / 128;
        auto line = [&](double a) {
          return std::vector<LonLat>{{lon0, lat0}, {lon0 + r * std::sin(a) / c, lat0 + r * std::cos(a)}};
        };
        EXPECT_TRUE(around_change(edge - M_PI / 128, edge + M_PI / 128, line)) << lat0 << ' ' << r << ' ' << k;
      }
    }
  // Coincidence: the second point 1e-10 radians away along each axis and
  // diagonally, either way (but south, whose byte is that of coincident
  // points).
  for (double lat0 : {0.0, 45.52, -62.3, 84.99})
    for (int dir = 0; dir < 8; ++dir) {
      if (dir == 4) continue;
      const double a = dir * M_PI / 4, c = std::cos(lat0 * kDegToRad);
      auto line = [&](double d) {
        return std::vector<LonLat>{{8.25, lat0}, {8.25 + d * std::sin(a) / c, lat0 + d * std::cos(a)}};
      };
      EXPECT_TRUE(around_change(0.5e-10 / kDegToRad, 2e-10 / kDegToRad, line)) << lat0 << ' ' << dir;
    }
  // 10 m walks: s metres towards the east-north-east or the east in one
  // step or four, then 30 m south-east; the reverse walks it from the other
  // end. (Steps with a longitude difference: the cosine of their latitude
  // counts. Eastwards from longitude 0, the sum can be tuned finer than its
  // last bit.)
  std::mt19937_64 rng(1010);
  std::uniform_real_distribution<double> lats(-84.9, 84.9);
  for (int place = 0; place < 40; ++place)
    for (int steps : {1, 4}) {
      const double lat0 = place == 0 ? 0.0 : lats(rng), lon0 = place % 2 ? 0.0 : -84.39;
      const double north = 1.0 / 111195.0, east = north / std::cos(lat0 * kDegToRad);
      const double heading = place % 2 ? M_PI / 2 : 1.2, ne = std::cos(heading), ee = std::sin(heading);
      auto line = [=](double s) {
        std::vector<LonLat> l{{lon0, lat0}};
        for (int i = 1; i < steps; ++i) l.push_back({lon0 + 2.5 * i * ee * east, lat0 + 2.5 * i * ne * north});
        l.push_back({lon0 + s * ee * east, lat0 + s * ne * north});
        l.push_back({l.back().lon + 21 * east, l.back().lat - 21 * north});
        return l;
      };
      auto reversed = [&](double s) {
        std::vector<LonLat> l = line(s);
        return std::vector<LonLat>(l.rbegin(), l.rend());
      };
      EXPECT_TRUE(around_change(9.9, 10.1, line)) << lat0 << ' ' << steps;
      EXPECT_TRUE(around_change(9.9, 10.1, reversed)) << lat0 << ' ' << steps;
    }
  EXPECT_GT(limits, 5000u);
}

}  // namespace
}  // namespace velkora
