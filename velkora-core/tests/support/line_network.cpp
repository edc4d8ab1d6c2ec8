/*
 * Makes small networks whose geometry and timetable a test can work out by hand. Most go the full
 * way: OSM XML and GTFS tables are composed as text, put into a temporary directory and built from
 * there, so the import code runs too. The car network with the turn restriction is instead
 * assembled directly from street pairs. Two further helpers work on any transit layer, one picking
 * point pairs near stops that a pattern joins, the other looking up a planned leg in the
 * timetable.
 */
#include "line_network.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "network/build.hpp"
#include "street_fixture.hpp"
#include "test_support.hpp"
#include "transit_fixture.hpp"

namespace velkora::testing {

std::vector<LineStop> line_bus_stops() {
  // The stops lie 0.0002 degrees north of the street at latitude 45.0, about 22 m, and within its
  // longitudes 7.0 to 7.03.
  return {{"S1", 45.0002, 7.002}, {"S2", 45.0002, 7.006}, {"S3", 45.0002, 7.010}, {"S4", 45.0002, 7.014},
          {"S5", 45.0002, 7.018}};
}

ItineraryRequest line_bus_request(int32_t time_window) {
  ItineraryRequest r = default_itinerary_request();
  r.transit_modes = {TransitMode::BUS};
  // The date must fall within the 2019 calendar that line_feed_zip writes, or no trip of that feed
  // runs.
  r.date = 20190513;
  r.departure_time = 8 * 3600;
  r.time_window = time_window;
  r.osm_link_ids = true;
  return r;
}

// Needs a pattern with two or more stops among those the stride reaches, since the loop ends only
// once n pairs are found. A stride sharing a factor with the number of patterns visits just part
// of them.
std::pair<std::vector<PairPoint>, std::vector<PairPoint>> pattern_stop_pairs(const TransitLayer& t, size_t n,
                                                                              size_t stride) {
  std::vector<PairPoint> from, to;
  const size_t np = t.patterns.size();
  for (size_t k = 0; from.size() < n; ++k) {
    const Pattern& p = t.patterns[PatternIdx::at((k * stride) % np)];
    const size_t m = p.stops.size();
    if (m < 2) continue;
    // i stays below the last stop and j falls after i, so the ride goes forward along the pattern.
    // With k = 1 and m = 6, i = 7 % 5 = 2 and j = 3 + 13 % 3 = 4.
    const size_t i = (k * 7) % (m - 1), j = i + 1 + (k * 13) % (m - 1 - i);
    const StopIdx a(p.stops[i]), b(p.stops[j]);
    from.emplace_back(t.stop_lat[a] + 0.0004, t.stop_lon[a] - 0.0003);
    to.emplace_back(t.stop_lat[b] - 0.0003, t.stop_lon[b] + 0.0004);
  }
  return {std::move(from), std::move(to)};
}

std::string line_street_osm(const std::string& extra) {
  std::string xml = "<?xml version='1.0' encoding='UTF-8'?>\n<osm version='0.6'>\n";
  char buf[160];
  for (int i = 0; i <= 60; ++i) {
    std::snprintf(buf, sizeof buf, "<node id='%d' version='1' lat='45.0' lon='%.4f'/>\n", i + 1, 7.0 + 0.0005 * i);
    xml += buf;
  }
  // Each 0.0005 degree step is a way of its own: way 500 + i joins nodes i + 1 and i + 2, so ids 1
  // to 61 and 500 to 559 are taken when extra elements are added.
  for (int i = 0; i < 60; ++i)
    xml += "<way id='" + std::to_string(500 + i) + "' version='1'><nd ref='" + std::to_string(i + 1) +
           "'/><nd ref='" + std::to_string(i + 2) + "'/><tag k='highway' v='residential'/></way>\n";
  return xml + extra + "</osm>\n";
}

std::string gtfs_clock(int32_t s) {
  char buf[32];
  // Hours do not wrap at midnight, as GTFS lets a service day run past 24:00:00: 90061 gives
  // 25:01:01.
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", s / 3600, s / 60 % 60, s % 60);
  return buf;
}

// Calls name their stop by its position in `stops`, and trips get the ids t0, t1 and so on in list
// order. Fields are written without quoting, so stop ids and routes must not contain commas.
std::string line_feed_zip(const std::vector<LineStop>& stops, const std::vector<LineTrip>& trips, int route_type) {
  std::string stop_rows = "stop_id,stop_name,stop_lat,stop_lon\n";
  char buf[160];
  for (const LineStop& s : stops) {
    std::snprintf(buf, sizeof buf, "%s,%s,%.6f,%.6f\n", s.id.c_str(), s.id.c_str(), s.lat, s.lon);
    stop_rows += buf;
  }
  std::vector<std::string> route_ids;
  std::string trip_rows = "route_id,service_id,trip_id\n";
  std::string times = "trip_id,arrival_time,departure_time,stop_id,stop_sequence\n";
  for (size_t t = 0; t < trips.size(); ++t) {
    const std::string id = "t" + std::to_string(t);
    trip_rows += trips[t].route + ",daily," + id + "\n";
    // Trips may share a route, but routes.txt needs each route_id once; the order of first use is
    // kept.
    if (std::find(route_ids.begin(), route_ids.end(), trips[t].route) == route_ids.end())
      route_ids.push_back(trips[t].route);
    for (size_t k = 0; k < trips[t].calls.size(); ++k) {
      const auto& [stop, at] = trips[t].calls[k];
      // Arrival equals departure, so there is no dwell at a stop, and stop_sequence counts from 1.
      times += id + "," + gtfs_clock(at) + "," + gtfs_clock(at) + "," + stops[stop].id + "," + std::to_string(k + 1) + "\n";
    }
  }
  std::string routes = "route_id,agency_id,route_short_name,route_long_name,route_type\n";
  for (const std::string& r : route_ids) routes += r + ",ag," + r + ",," + std::to_string(route_type) + "\n";
  return zip_tables({
      {"agency.txt", "agency_id,agency_name,agency_url,agency_timezone\nag,Agency,http://example.com,Europe/Rome\n"},
      {"stops.txt", stop_rows},
      {"routes.txt", routes},
      {"trips.txt", trip_rows},
      {"stop_times.txt", times},
      {"calendar.txt",
       "service_id,monday,tuesday,wednesday,thursday,friday,saturday,sunday,start_date,end_date\n"
       "daily,1,1,1,1,1,1,1,20190101,20191231\n"},
  });
}

namespace {
// A null feed leaves feed.zip out, for a network from the street alone. Failures are recorded
// without stopping the test and give a null pointer, which callers must check before use.
std::unique_ptr<Network> build(const std::string& osm, const std::string* feed) {
  TempDir dir;
  if (!osm_xml_to_pbf(osm, dir.file("line.osm.pbf"))) {
    ADD_FAILURE() << "osmium could not convert the street";
    return nullptr;
  }
  if (feed) write_file(dir.file("feed.zip"), *feed);
  auto built = network_from_directory(dir.path(), 1, "NONE");
  if (!built) {
    ADD_FAILURE() << built.error();
    return nullptr;
  }
  return std::move(built).value();
}
}  // namespace

std::unique_ptr<Network> line_network(const std::vector<LineStop>& stops, const std::vector<LineTrip>& trips,
                                      int route_type, const std::string& extra_osm) {
  const std::string feed = line_feed_zip(stops, trips, route_type);
  return build(line_street_osm(extra_osm), &feed);
}

std::unique_ptr<Network> line_street_network(const std::string& extra_osm) {
  return build(line_street_osm(extra_osm), nullptr);
}

std::unique_ptr<Network> line_feed_network(const std::string& feed_zip) { return build(line_street_osm(), &feed_zip); }

Network two_via_car_network() {
  StreetFixture f;
  const uint32_t a = f.vertex(45.000, 7), b = f.vertex(45.001, 7), c = f.vertex(45.002, 7), d = f.vertex(45.003, 7),
                 e = f.vertex(45.004, 7), g = f.vertex(45.005, 7);
  auto street = [&](uint32_t x, uint32_t y) {
    return f.pair(x, y, {.length_mm = 100'000, .forward = fixture_flags::kAll, .backward = 0, .forward_cms = 1000});
  };
  // A street pair p owns edge 2p forward and 2p + 1 backward, hence the doubled indices in the
  // restriction. It spans F, V1, V2 and T, so a search has to remember two via edges to recognise
  // it.
  const uint32_t F = street(a, b), V1 = street(b, c), V2 = street(c, d), T = street(d, e);
  street(e, g);
  f.pair(g, f.vertex(45.006, 7), {.length_mm = 100'000});
  f.restriction({.from = 2 * F, .via = {2 * V1, 2 * V2}, .to = 2 * T, .relation_id = 77});
  Network n;
  n.street_layer = f.build();
  // Latitude 45.0025 puts the stop halfway between c and d, beside the second via street.
  n.transit_layer = unlinked_stops({{45.0025, 7.0}});
  return n;
}

// Checks a planned leg against the timetable: one active trip must leave the boarding stop exactly
// at `at` and reach the alighting stop exactly `duration` later. The search goes on after a stop
// match that fails, so a pattern calling twice at a stop has its later calls tried too.
bool leg_is_ridden(const TransitLayer& t, const ServiceFlags& active, const LegPlan& leg, int32_t at) {
  for (const Pattern& p : t.patterns) {
    if (p.route_id != leg.route) continue;
    for (size_t i = 0; i < p.stops.size(); ++i) {
      if (t.stop_ids[StopIdx(p.stops[i])] != leg.board_stop_id) continue;
      for (size_t j = i + 1; j < p.stops.size(); ++j) {
        if (t.stop_ids[StopIdx(p.stops[j])] != leg.alight_stop_id) continue;
        for (const Trip& trip : p.trips)
          if (active[ServiceIdx(trip.service)] != 0 && trip.departures[i] == at && trip.arrivals[j] == at + leg.duration)
            return true;
      }
    }
  }
  return false;
}

}  // namespace velkora::testing
