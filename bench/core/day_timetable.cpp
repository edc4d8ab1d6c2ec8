// The day timetable of one request: active_services and day_timetable for
// one date on atlanta's feed and on cobb-county's two feeds together (built
// into one transit layer by the real layer build), once per request as the
// search set-up runs them. Counters give what the timetable holds against the
// layer it was made from: bytes of the timetable's arrays, bytes of the
// layer's trip times (arrivals and departures of every trip) and an estimate
// of the whole layer's heap (trips, patterns, frequency entries, stops,
// services, routes and shapes).
//
// Data: $VELKORA_TEST_DATA (the shared data directory).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "gtfs/feed.hpp"
#include "gtfs/zip.hpp"
#include "raptor/timetable.hpp"
#include "transit/build.hpp"
#include "transit/services.hpp"

namespace {

using namespace velkora;

using bench::data_dir;
using bench::read_bytes;

// The layer of the feeds, or the text of what went wrong.
std::string build(const std::vector<std::string>& rel, TransitLayer& layer) {
  for (const auto& r : rel) {
    auto bytes = read_bytes(data_dir() + "/" + r);
    if (bytes.empty()) return "feed not found: set VELKORA_TEST_DATA to the shared data directory";
    auto feed =
        load_feed(r, std::span<const uint8_t>(bytes), kZipEntryLimitBytes, kZipTotalLimitBytes);
    if (!feed.ok()) return feed.error().text();
    auto counts = build_transit_layer(layer, feed->feed, r);
    if (!counts.ok()) return counts.error().text();
    layer.feeds.push_back(r);
  }
  fill_patterns_of_stop(layer);
  return "";
}

template <class T>
size_t vec_bytes(const std::vector<T>& v) {
  return v.capacity() * sizeof(T);
}

size_t trip_time_bytes(const TransitLayer& layer) {
  size_t b = 0;
  for (const Pattern& p : layer.patterns)
    for (const Trip& t : p.trips) b += vec_bytes(t.arrivals) + vec_bytes(t.departures);
  return b;
}

// Heap of the layer's lists and texts (strings counted by capacity beyond the
// small-string buffer; hash-map nodes of the exceptions at two words each
// beside the entry).
size_t layer_bytes(const TransitLayer& layer) {
  auto str = [](const std::string& s) { return s.capacity() > 15 ? s.capacity() + 1 : 0; };
  size_t b = vec_bytes(layer.patterns) + vec_bytes(layer.services) + vec_bytes(layer.stop_ids) +
             vec_bytes(layer.stop_lat) + vec_bytes(layer.stop_lon) + vec_bytes(layer.stop_vertex) +
             vec_bytes(layer.stop_names) + vec_bytes(layer.service_ids) + vec_bytes(layer.routes) +
             vec_bytes(layer.pattern_route) + vec_bytes(layer.pattern_shape) +
             vec_bytes(layer.pattern_shape_positions) + vec_bytes(layer.shapes) +
             vec_bytes(layer.patterns_of_stop);
  for (const auto& s : layer.stop_ids) b += str(s);
  for (const auto& s : layer.service_ids) b += str(s);
  for (const auto& s : layer.services)
    b += s.exceptions.bucket_count() * sizeof(void*) +
         s.exceptions.size() * (sizeof(std::pair<const int32_t, bool>) + 2 * sizeof(void*));
  for (const auto& l : layer.patterns_of_stop) b += vec_bytes(l);
  for (const auto& s : layer.shapes) b += vec_bytes(s);
  for (const auto& s : layer.pattern_shape_positions)
    if (s) b += vec_bytes(*s);
  for (const Pattern& p : layer.patterns) {
    b += str(p.route_id) + vec_bytes(p.stops) + vec_bytes(p.services) + vec_bytes(p.trips) +
         (p.pickup_allowed.capacity() + p.drop_off_allowed.capacity()) / 8;
    for (const Trip& t : p.trips)
      b += str(t.trip_id) + vec_bytes(t.arrivals) + vec_bytes(t.departures) +
           vec_bytes(t.frequencies);
  }
  return b;
}

void timetable_of_date(benchmark::State& state, std::vector<std::string> rel, uint32_t date) {
  TransitLayer layer;
  if (std::string e = build(rel, layer); !e.empty()) {
    state.SkipWithError(e.c_str());
    return;
  }
  const std::vector<TransitMode> modes(std::begin(kSelectableModes), std::end(kSelectableModes));
  for (auto _ : state) {
    ServiceFlags active = active_services(layer, date, weekday_index(date));
    auto t = day_timetable(layer, active, modes);
    if (!t.ok()) {
      state.SkipWithError(t.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(t->pattern_count());
  }
  // What one request's timetable holds.
  auto t = day_timetable(layer, active_services(layer, date, weekday_index(date)), modes);
  size_t running = 0, scheduled = 0, frequency = 0;
  for (size_t p = 0; p < t->pattern_count(); ++p) {
    const PatternIdx pi = PatternIdx::at(p);
    if (!t->runs(pi)) continue;
    ++running;
    scheduled += t->scheduled_trips(pi).size();
    frequency += t->frequency_trips(pi).size();
  }
  const size_t bytes = t->memory_bytes();
  size_t trips = 0;
  for (const Pattern& p : layer.patterns) trips += p.trips.size();
  state.counters["patterns"] = static_cast<double>(layer.patterns.size());
  state.counters["patterns_running"] = static_cast<double>(running);
  state.counters["trips"] = static_cast<double>(trips);
  state.counters["scheduled_trips_of_date"] = static_cast<double>(scheduled);
  state.counters["frequency_trips_of_date"] = static_cast<double>(frequency);
  state.counters["timetable_bytes"] = static_cast<double>(bytes);
  state.counters["layer_trip_time_bytes"] = static_cast<double>(trip_time_bytes(layer));
  state.counters["layer_bytes"] = static_cast<double>(layer_bytes(layer));
}

const std::vector<std::string> kAtlanta{"atlanta/atlanta-blue-green-line.gtfs.zip"};
const std::vector<std::string> kCobb{"cobb-county/cobblinc-bus-30-only.gtfs.zip",
                                     "cobb-county/marta-bus-856-only.gtfs.zip"};

}  // namespace

// A weekday on which every weekday service runs, and a Sunday.
BENCHMARK_CAPTURE(timetable_of_date, atlanta_weekday, kAtlanta, 20210913)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(timetable_of_date, atlanta_sunday, kAtlanta, 20210919)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(timetable_of_date, cobb_weekday, kCobb, 20210913)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(timetable_of_date, cobb_sunday, kCobb, 20210919)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
