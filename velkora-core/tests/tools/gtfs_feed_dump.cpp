// Developer command: prints what load_feed reads from GTFS feeds, every
// field of every row, so that two builds of the loader can be compared byte
// for byte (tests/tools/compare_installs.sh builds this file against each
// commit's core).
//
//   gtfs_feed_dump PATH...
//
// PATH is a GTFS .zip. For each feed: a line "== PATH", then either
// "failure: TEXT" or one line per row of each table, prefixed by the table's
// name, fields tab-separated (absent values "-", numbers with 17 digits),
// then the folders' tables, whether agency.txt is missing, and the GTFS-Flex
// trips. The hash-keyed parts (shapes, Flex trips) are printed in key order.
// Exit status 0, 2 on a usage error or an unreadable path.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "gtfs/feed.hpp"

namespace {

std::string num(double v) {
  char b[40];
  std::snprintf(b, sizeof b, "%.17g", v);
  return b;
}
std::string num(std::int32_t v) { return std::to_string(v); }
std::string num(const std::optional<std::int32_t>& v) { return v ? std::to_string(*v) : "-"; }
std::string text(const std::optional<std::string>& v) { return v ? *v : "-"; }

void row(const char* table, std::initializer_list<std::string> fields) {
  std::string line = table;
  for (const std::string& f : fields) line += "\t" + f;
  line += "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
}

template <class Map>
std::vector<const typename Map::value_type*> by_key(const Map& m) {
  std::vector<const typename Map::value_type*> out;
  for (const auto& kv : m) out.push_back(&kv);
  std::sort(out.begin(), out.end(), [](auto* a, auto* b) { return a->first < b->first; });
  return out;
}

void dump(const velkora::FeedLoad& load) {
  const velkora::GtfsFeed& f = load.feed;
  row("feed_id", {text(f.feed_id)});
  for (const auto& a : f.agencies) row("agency", {a.agency_id, a.agency_name});
  for (const auto& s : f.stops)
    row("stop", {s.stop_id, s.stop_name, s.parent_station, num(s.stop_lat), num(s.stop_lon),
                 num(s.location_type)});
  for (const auto& r : f.routes)
    row("route", {r.route_id, r.agency_id, r.route_short_name, r.route_long_name, num(r.route_type)});
  for (const auto& t : f.trips) row("trip", {t.trip_id, text(t.route_id), text(t.service_id), t.shape_id});
  for (const auto& st : f.stop_times)
    row("stop_time", {st.trip_id, st.stop_id, num(st.arrival_time), num(st.departure_time),
                      num(st.stop_sequence), num(st.pickup_type), num(st.drop_off_type),
                      num(st.shape_dist_traveled)});
  for (const auto& c : f.calendars)
    row("calendar", {c.service_id, num(c.monday), num(c.tuesday), num(c.wednesday), num(c.thursday),
                     num(c.friday), num(c.saturday), num(c.sunday), num(c.start_date), num(c.end_date)});
  for (const auto& c : f.calendar_dates) row("calendar_date", {c.service_id, num(c.date), num(c.exception_type)});
  for (const auto& q : f.frequencies)
    row("frequency", {q.trip_id, num(q.start_time), num(q.end_time), num(q.headway_secs), num(q.exact_times)});
  for (const auto* kv : by_key(f.shape_points))
    for (const auto& [seq, p] : kv->second) row("shape_point", {kv->first, num(seq), num(p.first), num(p.second)});
  for (const auto* kv : by_key(f.shape_distances))
    for (const auto& [seq, d] : kv->second) row("shape_distance", {kv->first, num(seq), num(d)});
  std::vector<std::string> flex(f.flex_trip_ids.begin(), f.flex_trip_ids.end());
  std::sort(flex.begin(), flex.end());
  for (const auto& t : flex) row("flex_trip", {t});
  for (const auto& t : load.subdirectory_tables) row("subdirectory_table", {t});
  row("agency_missing", {num(load.agency_missing)});
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: gtfs_feed_dump PATH...\n");
    return 2;
  }
  for (int a = 1; a < argc; ++a) {
    const std::string path = argv[a];
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "cannot read %s\n", path.c_str());
      return 2;
    }
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::printf("== %s\n", path.c_str());
    auto r = velkora::load_feed("feed.zip", std::move(bytes), velkora::kZipEntryLimitBytes,
                                velkora::kZipTotalLimitBytes);
    if (!r.ok()) {
      std::printf("failure: %s\n", r.error().text().c_str());
      continue;
    }
    dump(*r);
  }
  return 0;
}
