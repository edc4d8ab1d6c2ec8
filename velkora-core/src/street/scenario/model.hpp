// The scenario of one request: how the street network is to be changed before
// routing. A scenario never changes the network; it is applied to a copy of
// the street layer made for the request alone.
//
// A scenario is a plain value owned by the options of the request that
// carries it (street options, transit search options, itinerary requests)
// and read-only while the request runs. The R side fills it from the list
// `scenario` without judging values; validate_scenario() judges them, and
// every consumer validates before it applies the scenario.
//
// Geometry is WGS 84 degrees, x the longitude and y the latitude, handled as
// plane coordinates (geometry/jts.hpp). Messages number polygon
// features and lines from 1, in list order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "geometry/jts.hpp"

namespace velkora {

// A value for the edges of one OpenStreetMap way: a car-speed factor, or a
// car speed in km/h. Lists keep the R order; a way id may repeat, and the
// last entry for a way is the one applied.
struct WayValue {
  int64_t way_id = 0;
  float value = 0;
};

// One polygon feature (possibly a multipolygon) with the factor it applies
// to the car speeds of the edges it wins. Among features that touch one edge
// the higher priority wins; equal priorities with different scales are
// decided by the length covered, and an exact tie of lengths is refused.
struct SpeedPolygon {
  PolygonFeature polygons;  // each polygon: shell, then holes
  double scale = 1;
  double priority = 0;
};

// New car speeds: nothing, factors by way, km/h by way, or polygon features.
// Only the list of the chosen kind is read.
struct NewCarSpeeds {
  enum class Kind : uint8_t { None, WayFactors, WaySpeeds, Polygons };
  Kind kind = Kind::None;
  std::vector<WayValue> ways;           // WayFactors, WaySpeeds
  std::vector<SpeedPolygon> polygons;   // Polygons

  static NewCarSpeeds none() { return {}; }
  static NewCarSpeeds way_factors(std::vector<WayValue> v) { return {Kind::WayFactors, std::move(v), {}}; }
  static NewCarSpeeds way_speeds(std::vector<WayValue> v) { return {Kind::WaySpeeds, std::move(v), {}}; }
  static NewCarSpeeds by_polygons(std::vector<SpeedPolygon> p) { return {Kind::Polygons, {}, std::move(p)}; }
  bool is_none() const noexcept { return kind == Kind::None; }
};

// A new level of traffic stress for the edges of one way. Values below 2 set
// LTS 1, above 3 set LTS 4; 0 leaves the way's edges unchanged.
struct WayLts {
  int64_t way_id = 0;
  int32_t lts = 0;
};

// A line whose LTS goes to the edges nearest to it (by vertex Hausdorff
// distance) among those whose envelopes meet the line's envelope. A value of
// 0 or less sets LTS 1, above 3 sets LTS 4.
struct LtsLine {
  std::vector<Point> points;
  int32_t lts = 0;
};

// New levels of traffic stress: nothing, by way, or by line. Only the list of
// the chosen kind is read.
struct NewLts {
  enum class Kind : uint8_t { None, Ways, Lines };
  Kind kind = Kind::None;
  std::vector<WayLts> ways;    // Ways
  std::vector<LtsLine> lines;  // Lines

  static NewLts none() { return {}; }
  static NewLts by_ways(std::vector<WayLts> w) { return {Kind::Ways, std::move(w), {}}; }
  static NewLts by_lines(std::vector<LtsLine> l) { return {Kind::Lines, {}, std::move(l)}; }
  bool is_none() const noexcept { return kind == Kind::None; }
};

struct Scenario {
  // Factor for the car speed of every directed edge that no other car-speed
  // rule of the scenario sets (a polygon's scale or a way's value replaces it,
  // never multiplies with it). Single precision, as R's double rounded to the
  // nearest float; 0 closes every such edge to cars.
  float carspeed_scale = 1.0f;
  NewCarSpeeds new_carspeeds;
  NewLts new_lts;
};

// True when the scenario changes nothing: no new car speeds, no new LTS, and
// carspeed_scale exactly 1 (NaN is not 1). Such a scenario is applied by
// routing on the network's own street layer.
bool is_identity_scenario(const Scenario& s) noexcept;

// The first failure of the scenario as the text that reaches R, or none when
// it is valid. Checks, in this order: carspeed_scale (infinite as a float,
// then negative or NaN; −0 passes), NaN values of ways, then feature by
// feature a NaN scale or priority, non-finite coordinates or rings that are
// open or shorter than 4 points (a polygon without rings counts as such),
// and invalid polygons (polygon_is_valid), then lines shorter than 2 points
// or with non-finite coordinates. LTS by way is not checked. Reads the
// scenario only; costs one polygon validity test per polygon.
std::optional<std::string> validate_scenario(const Scenario& s);

}  // namespace velkora
