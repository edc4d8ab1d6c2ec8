// A small network for itinerary tests: one residential street along
// latitude 45 from longitude 7.000 to 7.030 (a node every 0.0005 degree,
// about 39 m, one way per segment, ways 500 to 559) and a GTFS feed of bus
// stops just north of it with trips given per test, built at test time by
// osmium and network_from_directory.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "itinerary/fastest.hpp"
#include "itinerary/request.hpp"
#include "network/network.hpp"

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

}  // namespace velkora::testing
