/*
 * Checks the route-type mapping, the mode names and the two functions that decide whether a
 * pattern may be ridden. The mapping is compared with a second, independently written table, so a
 * change to either one alone shows up as a mismatch. The pattern tests build bare patterns with
 * pattern_of and vary route type, services and requested modes.
 */
#include "transit/mode.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace velkora {
namespace {

using M = TransitMode;

// The route-type table as GTFS and its extended types define it, written out
// range by range; every other value has no mode.
std::optional<TransitMode> typed_table(int64_t t) {
  // Both ends belong to the range; a basic type is a range of one value. The 64-bit bounds hold
  // any int32_t value without conversion.
  struct Range {
    int64_t lo, hi;
    TransitMode mode;
  };
  // The ranges do not overlap, so their order is free. The gaps, 8 to 10, 13 to 99 and 1500
  // upwards, fall through to no mode, as do negative values.
  static const Range ranges[] = {
      {0, 0, M::TRAM},        {1, 1, M::SUBWAY},        {2, 2, M::RAIL},
      {3, 3, M::BUS},         {4, 4, M::FERRY},         {5, 5, M::CABLE_CAR},
      {6, 6, M::GONDOLA},     {7, 7, M::FUNICULAR},     {11, 11, M::BUS},
      {12, 12, M::TRAM},      {100, 199, M::RAIL},      {200, 299, M::BUS},
      {300, 499, M::RAIL},    {500, 699, M::SUBWAY},    {700, 899, M::BUS},
      {900, 999, M::TRAM},    {1000, 1099, M::FERRY},   {1100, 1199, M::AIR},
      {1200, 1299, M::FERRY}, {1300, 1399, M::GONDOLA}, {1400, 1499, M::FUNICULAR},
  };
  for (const Range& r : ranges)
    if (r.lo <= t && t <= r.hi) return r.mode;
  return std::nullopt;
}

TEST(TransitMode, RouteTypesAgainstTheTable) {
  std::vector<int64_t> types;
  // Runs past both ends of the table, so each range edge and gap is met. Negative values matter
  // because mode_of_route_type converts to unsigned: -1 becomes 4294967295, which lies above all
  // its ranges.
  for (int64_t t = -1; t <= 2000; ++t) types.push_back(t);
  types.push_back(std::numeric_limits<int32_t>::min());
  types.push_back(std::numeric_limits<int32_t>::max());
  for (int64_t t : types) {
    SCOPED_TRACE(t);
    EXPECT_EQ(mode_of_route_type(static_cast<int32_t>(t)), typed_table(t));
  }
}

TEST(TransitMode, NamesAndParsing) {
  // Ties three things together: the byte value, the position in kSelectableModes and the name that
  // parses back to the same mode.
  for (uint8_t v = 0; v < 8; ++v) {
    auto m = static_cast<M>(v);
    EXPECT_EQ(kSelectableModes[v], m);
    EXPECT_EQ(parse_transit_mode(transit_mode_text(m)), m);
  }
  EXPECT_EQ(transit_mode_text(M::AIR), "AIR");
  EXPECT_EQ(parse_transit_mode("CABLE_CAR"), M::CABLE_CAR);
  for (const char* s : {"bus", "AIR", " BUS", "BUS ", ""})
    EXPECT_EQ(parse_transit_mode(s), std::nullopt) << s;
}

// Sets the route type and services that the decision reads, plus a single stop; the pattern has no
// trips.
Pattern pattern_of(int32_t route_type, std::vector<uint32_t> services) {
  Pattern p;
  p.route_type = route_type;
  p.services = std::move(services);
  p.stops = {0};
  return p;
}

TEST(TransitMode, RouteTypeAllowed) {
  const ServiceFlags active{0, 1, 0};  // only service 1 runs
  const std::vector<M> all(std::begin(kSelectableModes), std::end(kSelectableModes));
  const std::vector<M> bus_only{M::BUS};
  struct Case {
    const char* name;
    int32_t route_type;
    std::vector<uint32_t> services;
    const std::vector<M>* modes;
    Result<bool, std::string> expected;
  };
  // The first case has one inactive and one active service and still runs. 99 and 1500 sit just
  // outside the extended ranges, which start at 100 and end at 1499.
  const Case cases[] = {
      {"bus, running", 3, {0, 1}, &all, true},
      {"extended bus type, running", 700, {1}, &bus_only, true},
      {"tram not asked for", 0, {1}, &bus_only, false},
      {"all services inactive", 3, {0, 2}, &all, false},
      {"no services", 3, {}, &all, false},
      {"air is never ridden, no error", 1150, {1}, &all, false},
      {"1500 unsupported", 1500, {1}, &all, err(std::string("unsupported GTFS route_type 1500"))},
      {"99 unsupported", 99, {1}, &bus_only, err(std::string("unsupported GTFS route_type 99"))},
      {"-1 unsupported though inactive",
       -1,
       {0},
       &bus_only,
       err(std::string("unsupported GTFS route_type -1"))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = route_type_allowed(pattern_of(c.route_type, c.services), *c.modes, active);
    // Success or failure must agree first, since the next step reads either the value or the error
    // from both sides.
    ASSERT_EQ(r.ok(), c.expected.ok());
    if (r.ok())
      EXPECT_EQ(r.value(), c.expected.value());
    else
      EXPECT_EQ(r.error(), c.expected.error());
  }
}

TEST(TransitMode, PatternModes) {
  TransitLayer layer;
  layer.services.resize(2);
  layer.patterns = {pattern_of(3, {0}), pattern_of(1, {1}), pattern_of(1150, {0}),
                    pattern_of(2, {1}), pattern_of(3, {1})};
  // Only service 0 runs: pattern 0 is a bus on it and gets 1, pattern 2 is on it too but is AIR,
  // and patterns 1, 3 and 4 use service 1.
  const ServiceFlags active{1, 0};
  const std::vector<M> modes{M::BUS, M::SUBWAY, M::RAIL};
  auto flags = pattern_modes(layer, active, modes);
  ASSERT_TRUE(flags.ok()) << flags.error();
  EXPECT_EQ(flags.value(), (PatternFlags{1, 0, 0, 0, 0}));
  const std::vector<M> subway{M::SUBWAY};
  EXPECT_EQ(pattern_modes(layer, ServiceFlags{1, 1}, subway).value(),
            (PatternFlags{0, 1, 0, 0, 0}));

  // The first unsupported type in pattern order ends the list.
  layer.patterns[3].route_type = -1;
  // Patterns 3 and 4 are both unsupported now, and the text must name the -1 of pattern 3. Its
  // service is inactive, which does not suppress the error.
  layer.patterns[4].route_type = 1600;
  auto bad = pattern_modes(layer, active, modes);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "unsupported GTFS route_type -1");

  TransitLayer empty;
  // A layer without patterns gives an empty list, not an error.
  EXPECT_TRUE(pattern_modes(empty, ServiceFlags{}, modes).value().empty());
}

}  // namespace
}  // namespace velkora
