// A test-only library that links the routine frame (boundary, binding layer,
// runner, argument parsers) with routines that exercise it: faults with and
// without text, body errors, and jobs run through the interruptible runner.
#include <chrono>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>

#include "frame_jobs.h"
#include "convert_args.h"
#include "frame_runner.h"
#include "convert_scenario.h"
#include "convert_fares.h"
#include "convert_itinerary.h"
#include "../tests/support/grid_city.hpp"
#include "street/components.hpp"
#include "street/routing/matrix.hpp"

#include <R_ext/Rdynload.h>

using namespace vk;

namespace {

// A job that sleeps in 5 ms steps for `seconds`, or until the flag is raised.
velkora::Result<double, velkora::CoreError> sleeping_job(const velkora::CancelFlag& flag,
                                                         double seconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (flag.is_cancelled()) return velkora::err(velkora::CoreError::cancelled());
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return seconds;
}

template <class T>
SEXP outcome_value(RunOutcome<T>& o, SEXP (*make)(const T&)) {
  switch (o.kind) {
    case RunKind::Interrupted: return stopped_result(o.condition);
    case RunKind::Failed: throw TextFault(o.error->text());
    case RunKind::Done: return make(*o.value);
  }
  return R_NilValue;
}

SEXP make_seconds(const double& d) { return make_double(d); }

size_t g_polls_before = 0;

}  // namespace

extern "C" {

SEXP frame_fault_text(SEXP msg) {
  return guarded("frame_fault_text", [&]() -> SEXP {
    std::string m = arg_string(msg);
    std::vector<int> alive(10);
    throw std::runtime_error(m);
  });
}

SEXP frame_fault_opaque() {
  return guarded("frame_fault_opaque", [&]() -> SEXP { throw 42; });
}

SEXP frame_body_error(SEXP msg) {
  return guarded("frame_body_error", [&]() -> SEXP {
    std::string m = arg_string(msg);
    return finish(velkora::err(RoutineError(m)));
  });
}

// Sleeps `seconds` on a worker; returns the seconds, or the stopped result.
SEXP frame_sleep(SEXP seconds) {
  return guarded("frame_sleep", [&]() -> SEXP {
    double s = arg_number(seconds);
    velkora::CancelFlag flag;
    g_polls_before = interrupt_poll_count();
    auto o = run_interruptible<double>(flag, [&](JobCompletion&) { return sleeping_job(flag, s); });
    return outcome_value(o, &make_seconds);
  });
}

// Polls made by the latest frame_sleep.
SEXP frame_polls() {
  return guarded("frame_polls", [&] {
    return make_int(static_cast<int>(interrupt_poll_count() - g_polls_before));
  });
}

// Waits for the interrupt, then faults: the fault must win over the stop.
SEXP frame_fault_after_interrupt() {
  return guarded("frame_fault_after_interrupt", [&]() -> SEXP {
    velkora::CancelFlag flag;
    auto o = run_interruptible<double>(flag, [&](JobCompletion&) -> velkora::Result<double, velkora::CoreError> {
      while (!flag.is_cancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      throw std::runtime_error("worker fault after the interrupt");
    });
    return outcome_value(o, &make_seconds);
  });
}

// A job that fails with a computation error.
SEXP frame_job_error() {
  return guarded("frame_job_error", [&]() -> SEXP {
    velkora::CancelFlag flag;
    auto o = run_interruptible<double>(flag, [&](JobCompletion&) -> velkora::Result<double, velkora::CoreError> {
      return velkora::err(velkora::CoreError::message("max_rides must be from 1 to 8, got 0"));
    });
    return outcome_value(o, &make_seconds);
  });
}

// A job that signals completion before it returns its value: the runner
// must still wait for the value (it travels through the join).
SEXP frame_finish_early() {
  return guarded("frame_finish_early", [&]() -> SEXP {
    velkora::CancelFlag flag;
    auto o = run_interruptible<double>(flag, [&](JobCompletion& done) -> velkora::Result<double, velkora::CoreError> {
      done.finish();
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      return 7.0;
    });
    return outcome_value(o, &make_seconds);
  });
}

// The shared parsers and output settings, for table tests.
SEXP frame_parse_transit_modes(SEXP text) {
  return guarded("frame_parse_transit_modes", [&]() -> SEXP {
    auto modes = finish_value(parse_transit_modes(arg_string(text)));
    std::vector<std::string> names;
    for (auto m : modes) names.emplace_back(velkora::transit_mode_text(m));
    return make_strings(names);
  });
}

SEXP frame_parse_street_mode(SEXP text) {
  return guarded("frame_parse_street_mode", [&]() -> SEXP {
    auto m = finish_value(parse_street_mode(arg_string(text)));
    return make_string(velkora::street_mode_text(m));
  });
}

SEXP frame_street_options(SEXP n_threads) {
  return guarded("frame_street_options", [&]() -> SEXP {
    auto a = street_options_from_args(3.6, 12, 2, 120, arg_int(n_threads));
    auto b = street_options_from_args(3.6, 12, 2, 120, arg_int(n_threads));
    a.cancel.cancel();
    ListBuilder l;
    l.add("n_threads", make_int(static_cast<int>(a.n_threads)))
        .add("distinct_flags", make_logical(!b.cancel.is_cancelled()));
    return l.build();
  });
}

SEXP frame_check_no_na(SEXP x) {
  return guarded("frame_check_no_na", [&]() -> SEXP {
    auto v = finish_value(check_no_na(x, "fare_structure$x"));
    std::vector<int> out(v.begin(), v.end());
    return make_logicals(out);
  });
}

// A fare-structure list read and written back: NULL for no structure, else
// list(list = the written list, settings = the three settings as read).
SEXP frame_fare_structure(SEXP x) {
  return guarded("frame_fare_structure", [&]() -> SEXP {
    const FareStructurePtr s = finish_value(fare_structure_from_list(x));
    if (!s) return R_NilValue;
    ListBuilder b;
    b.add("list", fare_structure_to_list(*s));
    b.add("settings", make_doubles({s->max_discounted_transfers, s->transfer_time_allowance, s->fare_cap}));
    return b.build();
  });
}

// The detailed-itinerary columns of hand-made records: with `empty` no pair
// has a row; else pair 1 has itineraries of three and two segments, pair 2
// none, pair 3 one itinerary without fares (absent values) and an itinerary
// without segments.
SEXP frame_itinerary_columns(SEXP empty, SEXP fares, SEXP osm_link_ids, SEXP drop_geometry) {
  return guarded("frame_itinerary_columns", [&]() -> SEXP {
    using velkora::Itinerary;
    using velkora::Segment;
    auto seg = [](std::string mode, std::string route, double minutes, int32_t metres,
                  std::vector<velkora::Point> points) {
      Segment s;
      s.mode = std::move(mode);
      s.route = std::move(route);
      s.segment_duration = minutes;
      s.wait = minutes / 10;
      s.distance = metres;
      s.geometry = std::move(points);
      return s;
    };
    const bool with_fares = Rf_asLogical(fares) == TRUE;
    std::vector<std::vector<Itinerary>> pairs(3);
    if (Rf_asLogical(empty) != TRUE) {
      Itinerary a;
      a.option = 1;
      a.departure_time = "07:30:00";
      a.total_duration = 42.5;
      a.total_distance = 12000;
      a.segments = {seg("WALK", "", 4.0, 300, {{-84.5, 33.75}, {-84.4, 33.8}}),
                    seg("BUS", "10", 30.0, 11000, {{-84.4, 33.8}, {-84.3, 33.85}, {-84.2, 33.9}}),
                    seg("WALK", "", 8.5, 700, {})};
      a.segments[0].osm_id_list = {10, 11};
      a.segments[0].edge_id_list = {velkora::EdgeIdx{3}};
      a.segments[1].board_stop_id = "s1";
      a.segments[1].alight_stop_id = "s2";
      Itinerary b;
      b.option = 2;
      b.departure_time = "07:31:00";
      b.total_duration = 50.0;
      b.total_distance = 9000;
      b.segments = {seg("WALK", "", 10.0, 800, {{1.5, 2.5}}), seg("RAIL", "r,1", 40.0, 8200, {})};
      Itinerary c;
      c.option = 1;
      c.departure_time = "25:00:00";
      c.total_duration = 0.5;
      c.total_distance = 40;
      c.segments = {seg("CAR", "", 0.5, 40, {})};
      Itinerary none;
      none.option = 2;
      if (with_fares) {
        a.total_fare = 2.5;
        a.segments[0].cumulative_fare = 0.0;
        a.segments[1].cumulative_fare = 2.5;
        a.segments[2].cumulative_fare = 2.5;
        b.total_fare = 3.75;
        b.segments[0].cumulative_fare = 1.25;
        // b's rail segment and all of c have no fare
      }
      pairs[0] = {a, b};
      pairs[2] = {c, none};
    }
    std::vector<std::string> warnings;
    if (Rf_asLogical(empty) != TRUE) warnings.push_back("a warning");
    return itinerary_result(pairs, with_fares, Rf_asLogical(osm_link_ids) == TRUE,
                            Rf_asLogical(drop_geometry) == TRUE, warnings);
  });
}

// The per-pair output settings for n origins and destinations: the
// directory and the ids as read, or the refusal.
SEXP frame_pair_files(SEXP output, SEXP n_origins, SEXP n_destinations) {
  return guarded("frame_pair_files", [&]() -> SEXP {
    PairFiles f = finish_value(pair_files_from_robj(output, static_cast<size_t>(Rf_asInteger(n_origins)),
                                                    static_cast<size_t>(Rf_asInteger(n_destinations))));
    ListBuilder b;
    b.add("dir", make_string(f.dir));
    b.add("from_ids", make_strings(f.from_ids));
    b.add("to_ids", make_strings(f.to_ids));
    return b.build();
  });
}

// Result texts holding NUL bytes and invalid UTF-8, through every maker.
SEXP frame_result_texts() {
  return guarded("frame_result_texts", [&]() -> SEXP {
    using namespace std::string_literals;
    ListBuilder b;
    b.add("one", make_string("a\0b"s));
    b.add("many", make_strings({"x\0"s, "\0\xff"s, "ok"}));
    b.add("optional", make_optional_strings({std::optional<std::string>("\0"s), std::nullopt}));
    return b.build();
  });
}

SEXP frame_check_opportunities(SEXP x) {
  return guarded("frame_check_opportunities", [&]() -> SEXP {
    auto v = finish_value(check_opportunities(x));
    return make_int(static_cast<int>(v.size()));
  });
}

SEXP frame_output(SEXP output) {
  return guarded("frame_output", [&]() -> SEXP {
    auto o = finish_value(output_from_robj(output));
    if (!o) return R_NilValue;
    ListBuilder l;
    l.add("dir", make_string(o->dir))
        .add("from_ids", make_strings(o->from_ids))
        .add("to_ids", make_strings(o->to_ids));
    return l.build();
  });
}

// The chunked file job of the matrix routines, over made-up street matrices:
// `output` as the routines take it, the values per origin that set the chunk
// size, and the seconds each chunk takes (the cancel flag is tested every
// 5 ms meanwhile). Origin o reaches destination d in o * 10 + d minutes
// unless (o + d) % 3 == 0. Returns NULL, the stopped result or the error.
size_t g_chunks_computed = 0;

SEXP frame_street_files(SEXP output, SEXP values_per_origin, SEXP chunk_seconds) {
  return guarded("frame_street_files", [&]() -> SEXP {
    auto out = finish_value(output_from_robj(output));
    if (!out) return R_NilValue;
    auto pe = finish_value(output_element(*out, "percentiles"));
    IntView pv = arg_integers(pe);
    std::vector<int32_t> percentiles(pv.begin(), pv.end());
    const double per_origin = arg_number(values_per_origin);
    const double seconds = arg_number(chunk_seconds);
    auto dir = finish_value(open_output_writer(*out, out->from_ids.size(), out->to_ids.size(), 2));
    const size_t n_dest = out->to_ids.size();
    velkora::CancelFlag flag;
    g_chunks_computed = 0;
    auto o = run_interruptible<velkora::Unit>(flag, [&](JobCompletion& done) {
      auto r = write_origin_chunks(
          dir, static_cast<uint64_t>(per_origin),
          [&](size_t b, size_t e) -> velkora::Result<velkora::StreetTimeMatrix, velkora::CoreError> {
            ++g_chunks_computed;
            auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
            while (std::chrono::steady_clock::now() < until) {
              if (flag.is_cancelled()) return velkora::err(velkora::CoreError::cancelled());
              std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            velkora::StreetTimeMatrix m;
            m.n_origins = e - b;
            m.n_destinations = n_dest;
            m.cells.assign(m.n_origins * n_dest, velkora::StreetCell{});
            for (size_t i = 0; i < m.n_origins; ++i)
              for (size_t d = 0; d < n_dest; ++d)
                if ((b + i + d) % 3 != 0)
                  m.cells[i * n_dest + d] = {1, static_cast<int32_t>((b + i) * 10 + d)};
            return m;
          },
          [&](size_t b, const velkora::StreetTimeMatrix& m) {
            return velkora::write_street_matrix_files(dir, b, m, percentiles);
          });
      done.finish();
      return r;
    });
    return finish(outcome_result(o, [](const velkora::Unit&) { return R_NilValue; }));
  });
}


// The street matrix routine's job, assembly and file output on the grid
// city: point i (latitude i, longitude 0) is linked to a random place of a
// random street (seeded); NaN latitudes are not linked. Returns the columns,
// NULL after writing files, the stopped result or the error.
SEXP frame_street_matrix(SEXP mode, SEXP n_origins, SEXP n_destinations, SEXP n_threads,
                         SEXP side, SEXP output) {
  return guarded("frame_street_matrix", [&]() -> SEXP {
    const velkora::StreetMode m = finish_value(parse_street_mode(arg_string(mode)));
    const size_t no = static_cast<size_t>(arg_int(n_origins)), nd = static_cast<size_t>(arg_int(n_destinations));
    velkora::StreetOptions options = street_options_from_args(3.6, 12, 2, 120, arg_int(n_threads));
    const velkora::StreetLayer layer = velkora::testing::grid_city(static_cast<uint32_t>(arg_int(side)), 42);
    std::mt19937 rng(5);
    std::vector<velkora::Linkage> links(no + nd);
    for (auto& k : links) {
      uint32_t p = static_cast<uint32_t>(rng() % layer.pair_count());
      int32_t along = static_cast<int32_t>(rng() % static_cast<uint32_t>(layer.length_mm[p]));
      k = {1, 2 * p, layer.from_vertex[p], layer.to_vertex[p], along, layer.length_mm[p] - along,
           static_cast<int32_t>(rng() % 50'000), 0, 0, 0};
    }
    std::vector<velkora::GeoPoint> origins, dests;
    for (size_t i = 0; i < no; ++i) origins.push_back({static_cast<double>(i), 0});
    for (size_t i = 0; i < nd; ++i) dests.push_back({static_cast<double>(no + i), 0});
    velkora::PointLinker link = [&](const velkora::StreetLayer&, velkora::GeoPoint p, velkora::StreetMode,
                                    std::vector<uint32_t>&) {
      return links[static_cast<size_t>(p.lat)];
    };
    auto out = finish_value(output_from_robj(output));
    if (!out) {
      auto o = run_interruptible<velkora::StreetTimeMatrix>(options.cancel, [&](JobCompletion& done) {
        auto r = velkora::street_travel_time_matrix(layer, origins, dests, m, options, link);
        done.finish();
        return r;
      });
      return finish(outcome_result(o, [&](const velkora::StreetTimeMatrix& x) { return street_matrix_columns(x, arg_int(n_threads)); }));
    }
    auto pe = finish_value(output_element(*out, "percentiles"));
    IntView pv = arg_integers(pe);
    std::vector<int32_t> percentiles(pv.begin(), pv.end());
    auto dir = finish_value(open_output_writer(*out, no, nd, arg_int(n_threads)));
    auto o = run_interruptible<velkora::Unit>(options.cancel, [&](JobCompletion& done) {
      auto r = write_street_matrix_chunks(dir, nd, percentiles, [&](size_t b, size_t e) {
        return velkora::street_travel_time_matrix(layer, std::span(origins).subspan(b, e - b), dests, m,
                                                  options, link);
      });
      done.finish();
      return r;
    });
    return finish(outcome_result(o, [](const velkora::Unit&) { return R_NilValue; }));
  });
}

SEXP frame_chunks_computed() {
  return guarded("frame_chunks_computed", [&] { return make_int(static_cast<int>(g_chunks_computed)); });
}

SEXP frame_output_strings(SEXP output, SEXP name) {
  return guarded("frame_output_strings", [&]() -> SEXP {
    std::string n = arg_string(name);
    return make_strings(finish_value(output_strings(output, n.c_str())));
  });
}

// The core scenario of an R `scenario` argument, shown as an R list: the
// float carspeed_scale widened, the kinds, way ids as decimal texts (64-bit),
// features as lists of polygons of rings list(x, y), and lines.
SEXP frame_scenario(SEXP scenario) {
  return guarded("frame_scenario", [&]() -> SEXP {
    const velkora::Scenario s = finish_value(scenario_from_list(scenario));
    // A list without names.
    auto plain = [](const ListBuilder& b) {
      Protected x(b.build());
      set_attribute(x.get(), "names", R_NilValue);
      return x.release();
    };
    auto points = [](const std::vector<velkora::Point>& pts) {
      std::vector<double> x, y;
      for (const auto& p : pts) {
        x.push_back(p.x);
        y.push_back(p.y);
      }
      ListBuilder b;
      b.add("x", make_doubles(x)).add("y", make_doubles(y));
      return b.build();
    };
    const char* car_kinds[] = {"none", "scale", "km/h", "polygon"};
    const char* lts_kinds[] = {"none", "way", "line"};
    std::vector<std::string> car_ids, lts_ids;
    std::vector<double> car_values;
    std::vector<int> lts_values;
    for (const auto& w : s.new_carspeeds.ways) {
      car_ids.push_back(std::to_string(w.way_id));
      car_values.push_back(static_cast<double>(w.value));
    }
    for (const auto& w : s.new_lts.ways) {
      lts_ids.push_back(std::to_string(w.way_id));
      lts_values.push_back(w.lts);
    }
    ListBuilder features;
    for (const auto& f : s.new_carspeeds.polygons) {
      ListBuilder polygons;
      for (const auto& polygon : f.polygons) {
        ListBuilder rings;
        for (const auto& ring : polygon) rings.add("", points(ring));
        polygons.add("", plain(rings));
      }
      ListBuilder feature;
      feature.add("scale", make_double(f.scale)).add("priority", make_double(f.priority));
      feature.add("polygons", plain(polygons));
      features.add("", feature.build());
    }
    ListBuilder lines;
    for (const auto& line : s.new_lts.lines) {
      ListBuilder l;
      l.add("points", points(line.points)).add("lts", make_int(line.lts));
      lines.add("", l.build());
    }
    ListBuilder out;
    out.add("carspeed_scale", make_double(static_cast<double>(s.carspeed_scale)))
        .add("car", make_string(car_kinds[static_cast<int>(s.new_carspeeds.kind)]))
        .add("car_ids", make_strings(car_ids))
        .add("car_values", make_doubles(car_values))
        .add("features", plain(features))
        .add("lts", make_string(lts_kinds[static_cast<int>(s.new_lts.kind)]))
        .add("lts_ids", make_strings(lts_ids))
        .add("lts_values", make_ints(lts_values))
        .add("lines", plain(lines));
    return out.build();
  });
}

static const R_CallMethodDef kRoutines[] = {
    {"frame_fault_text", (DL_FUNC)&frame_fault_text, 1},
    {"frame_fault_opaque", (DL_FUNC)&frame_fault_opaque, 0},
    {"frame_body_error", (DL_FUNC)&frame_body_error, 1},
    {"frame_sleep", (DL_FUNC)&frame_sleep, 1},
    {"frame_polls", (DL_FUNC)&frame_polls, 0},
    {"frame_fault_after_interrupt", (DL_FUNC)&frame_fault_after_interrupt, 0},
    {"frame_job_error", (DL_FUNC)&frame_job_error, 0},
    {"frame_finish_early", (DL_FUNC)&frame_finish_early, 0},
    {"frame_street_files", (DL_FUNC)&frame_street_files, 3},
    {"frame_chunks_computed", (DL_FUNC)&frame_chunks_computed, 0},
    {"frame_street_matrix", (DL_FUNC)&frame_street_matrix, 6},
    {"frame_parse_transit_modes", (DL_FUNC)&frame_parse_transit_modes, 1},
    {"frame_parse_street_mode", (DL_FUNC)&frame_parse_street_mode, 1},
    {"frame_street_options", (DL_FUNC)&frame_street_options, 1},
    {"frame_check_no_na", (DL_FUNC)&frame_check_no_na, 1},
    {"frame_result_texts", (DL_FUNC)&frame_result_texts, 0},
    {"frame_check_opportunities", (DL_FUNC)&frame_check_opportunities, 1},
    {"frame_output", (DL_FUNC)&frame_output, 1},
    {"frame_output_strings", (DL_FUNC)&frame_output_strings, 2},
    {"frame_scenario", (DL_FUNC)&frame_scenario, 1},
    {"frame_fare_structure", (DL_FUNC)&frame_fare_structure, 1},
    {"frame_itinerary_columns", (DL_FUNC)&frame_itinerary_columns, 4},
    {"frame_pair_files", (DL_FUNC)&frame_pair_files, 3},
    {nullptr, nullptr, 0}};

void R_init_velkora_frame_test(DllInfo* dll) {
  install_fault_hook();
  R_registerRoutines(dll, nullptr, kRoutines, nullptr, nullptr);
  R_useDynamicSymbols(dll, FALSE);
}

}  // extern "C"
