// Small networks for itinerary and trip-option tests. The line: one
// residential street along latitude 45 from longitude 7.000 to 7.030 (a node
// every 0.0005 degree, about 39 m, one way per segment, ways 500 to 559, so
// that the street has enough vertices to keep its permissions) and a GTFS
// feed of bus stops just north of it with trips given per test, built at
// test time by osmium and network_from_directory. Besides: a car street
// behind a restriction with two via ways, and the pairs and request used on
// the shared feeds.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "itinerary/fastest.hpp"
#include "itinerary/request.hpp"
#include "itinerary/records.hpp"
#include "network/network.hpp"
#include "shared_feed_request.hpp"
#include "transit/services.hpp"

namespace velkora::testing {

struct LineStop {
  std::string id;
  double lat = 45.0002;
  double lon = 0;
};

// One trip: its route and (stop index, time in s after midnight) per call,
// arrival and departure alike.
struct LineTrip {
  std::string route;
  std::vector<std::pair<int, int32_t>> calls;
};

// Bus stops S1 to S5 22 m north of the street at longitudes 7.002, 7.006,
// 7.010, 7.014 and 7.018 (315 m apart).
std::vector<LineStop> line_bus_stops();

// A bus request on Monday 2019-05-13 from 08:00 over `time_window` minutes,
// with osm_link_ids.
ItineraryRequest line_bus_request(int32_t time_window);

// `n` pairs of points beside two stops of one pattern, the second after
// the first (about 50 m off each), the pattern taken `stride` patterns on
// from pair to pair.
std::pair<std::vector<PairPoint>, std::vector<PairPoint>> pattern_stop_pairs(const TransitLayer& t, size_t n,
                                                                              size_t stride);

// The street's OSM XML, optionally with extra XML (nodes and ways) inserted
// before the closing tag.
std::string line_street_osm(const std::string& extra = "");

// "HH:MM:SS" of s seconds after midnight.
std::string gtfs_clock(int32_t s);

// The feed as a zip: the stops, one route per distinct route text (of
// `route_type`), the trips on a daily service of 2019.
std::string line_feed_zip(const std::vector<LineStop>& stops, const std::vector<LineTrip>& trips,
                          int route_type = 3);

// The network of the street (with `extra_osm`) and the feed; null (with a
// test failure) when it cannot be built.
std::unique_ptr<Network> line_network(const std::vector<LineStop>& stops, const std::vector<LineTrip>& trips,
                                      int route_type = 3, const std::string& extra_osm = "");

// The same street without a feed.
std::unique_ptr<Network> line_street_network(const std::string& extra_osm = "");

// The same street with a feed zip of the test's own.
std::unique_ptr<Network> line_feed_network(const std::string& feed_zip);

// One-way car streets north, 100 m at 10 m/s each: a -F-> b -V1-> c -V2-> d
// -T-> e -> g from (45.000, 7) to (45.005, 7), with "no" F, V1, V2, T
// (relation 77), and a two-way street on from g to (45.006, 7) (points link
// to two-way streets only). Its stop at (45.0025, 7.0) is not linked; no
// walking transfers. A trip from (45.0005, 7.0) to (45.0055, 7.0) starts on F
// (the restriction does not bind its direct drive), while the backward car
// search of its egress meets the restriction.
Network two_via_car_network();

// Whether a trip of the leg's route, running on `active` services, leaves
// the leg's board stop at `at` and reaches its alight stop (later on the
// pattern) `leg.duration` s after.
bool leg_is_ridden(const TransitLayer& t, const ServiceFlags& active, const LegPlan& leg, int32_t at);

}  // namespace velkora::testing
