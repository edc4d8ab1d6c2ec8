// Test helper: the whole of a loaded feed as text, so that two loads can be
// compared byte for byte (the load dump tool, the tests and the fuzzer of the
// loader).
#pragma once

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "gtfs/feed.hpp"

namespace velkora::testing {

namespace feed_text_detail {

inline std::string num(double v) {
  char b[40];
  std::snprintf(b, sizeof b, "%.17g", v);
  return b;
}
inline std::string num(std::int32_t v) { return std::to_string(v); }
inline std::string num(const std::optional<std::int32_t>& v) { return v ? std::to_string(*v) : "-"; }
inline std::string text(const std::optional<std::string>& v) { return v ? *v : "-"; }

inline void row(std::string& out, const char* table, std::initializer_list<std::string> fields) {
  out += table;
  for (const std::string& f : fields) out += "\t" + f;
  out += "\n";
}

template <class Map>
std::vector<const typename Map::value_type*> by_key(const Map& m) {
  std::vector<const typename Map::value_type*> out;
  for (const auto& kv : m) out.push_back(&kv);
  std::sort(out.begin(), out.end(), [](auto* a, auto* b) { return a->first < b->first; });
  return out;
}

}  // namespace feed_text_detail

// Every row of a load, one line each: the table's name, then its fields
// tab-separated (absent values "-", numbers with 17 digits); then the
// folders' tables, whether agency.txt is missing and the GTFS-Flex trips. The
// hash-keyed parts (shapes, Flex trips) come in key order.
inline std::string feed_text(const FeedLoad& load) {
  using namespace feed_text_detail;
  std::string out;
  const GtfsFeed& f = load.feed;
  row(out, "feed_id", {text(f.feed_id)});
  for (const auto& a : f.agencies) row(out, "agency", {a.agency_id, a.agency_name});
  for (const auto& s : f.stops)
    row(out, "stop", {s.stop_id, s.stop_name, s.parent_station, num(s.stop_lat), num(s.stop_lon),
                 num(s.location_type)});
  for (const auto& r : f.routes)
    row(out, "route", {r.route_id, r.agency_id, r.route_short_name, r.route_long_name, num(r.route_type)});
  for (const auto& t : f.trips) row(out, "trip", {t.trip_id, text(t.route_id), text(t.service_id), t.shape_id});
  for (const auto& st : f.stop_times)
    row(out, "stop_time", {st.trip_id, st.stop_id, num(st.arrival_time), num(st.departure_time),
                      num(st.stop_sequence), num(st.pickup_type), num(st.drop_off_type),
                      num(st.shape_dist_traveled)});
  for (const auto& c : f.calendars)
    row(out, "calendar", {c.service_id, num(c.monday), num(c.tuesday), num(c.wednesday), num(c.thursday),
                     num(c.friday), num(c.saturday), num(c.sunday), num(c.start_date), num(c.end_date)});
  for (const auto& c : f.calendar_dates) row(out, "calendar_date", {c.service_id, num(c.date), num(c.exception_type)});
  for (const auto& q : f.frequencies)
    row(out, "frequency", {q.trip_id, num(q.start_time), num(q.end_time), num(q.headway_secs), num(q.exact_times)});
  for (const auto* kv : by_key(f.shape_points))
    for (const auto& [seq, p] : kv->second) row(out, "shape_point", {kv->first, num(seq), num(p.first), num(p.second)});
  for (const auto* kv : by_key(f.shape_distances))
    for (const auto& [seq, d] : kv->second) row(out, "shape_distance", {kv->first, num(seq), num(d)});
  std::vector<std::string> flex(f.flex_trip_ids.begin(), f.flex_trip_ids.end());
  std::sort(flex.begin(), flex.end());
  for (const auto& t : flex) row(out, "flex_trip", {t});
  for (const auto& t : load.subdirectory_tables) row(out, "subdirectory_table", {t});
  row(out, "agency_missing", {num(load.agency_missing)});
  return out;
}

}  // namespace velkora::testing
