/*
 * Holds the tables of the package's callable routines and turns them into the metadata that R
 * registration and the R wrapper text are made from. make_module passes the rows of one table
 * through make_entry and adds two hidden entries for the module itself; get_velkora_metadata joins
 * the modules into a single list. From there metadata_to_list makes R lists and
 * render_wrapper_text makes R source. The tables are function-local statics, built on first use
 * and only read afterwards. The argument text of a row must agree with its entry point, because
 * the argument count given to R is derived from it.
 */
#include "metadata.h"

#include <sstream>

#include "convert_values.h"
#include "routines_entries.h"

namespace vk {

namespace {

// Maps a kind letter to the type text shown in the metadata. Case matters: 'd' is a single number
// and 'D' a vector, likewise 'i' and 'I'. The text only describes the argument; nothing here
// checks or converts a value.
const char* arg_type_of(char kind) {
  switch (kind) {
    case 'R': return "any R value";
    case 'D': return "double vector";
    case 'I': return "integer vector";
    case 'd': return "number";
    case 'i': return "integer";
    case 'b': return "logical";
    case 's': return "string";
    case 't': return "borrowed string";
    case 'V': return "character vector";
    case 'L': return "list";
    case 'W': return "raw vector";
  }
  // An unlisted letter raises no error, it just shows up as "?" in the metadata. A new kind needs
  // its case above.
  return "?";
}

// One row of a routine table: "name:K name:K ..." arguments (the kinds are
// the letters of arg_type_of), the kind of result, the documentation (one
// line, or lines joined by '\n'), the entry point, the argument struct of the
// routine's family (its body then takes that struct instead of one parameter
// per argument) and whether the body is still to be built. Each row is the
// only place where its routine's arguments are listed: tools/make-wrappers.R
// reads these rows and writes R/wrappers.R, routines_bodies.h,
// routines_entries.h, routines_entries.cpp and routines_pending.cpp from them.
struct Row {
  // Becomes the R function name as it stands and, with "wrap__" in front, the name registered with
  // R.
  const char* name;
  // Order and number matter: the wrapper passes its arguments in this order, and their count is
  // registered with R.
  const char* args;
  const char* returns;
  // Lines are split at '\n' by make_entry, which adds the leading blanks and the closing tag, so
  // the rows carry neither.
  const char* doc;
  DL_FUNC entry;
  // This and the next field have defaults, so a row may stop after its entry point. make_entry
  // copies neither into the metadata.
  const char* family = "";
  bool pending = false;
};

// The return text shared by the rows whose routine can answer with an R error; rows that name a
// plain type, such as "logical", do without it.
constexpr const char* kResult = "result value or R error";
// The families whose bodies take one struct of arguments.
constexpr const char* kPositional = "";
constexpr const char* kStreetMatrix = "StreetMatrixArgs";
// Also the family of the accessibility, expanded matrix, frontier, itinerary and trip option rows,
// although their argument lists differ from one another.
constexpr const char* kTransitSearch = "TransitSearchArgs";
constexpr const char* kIsochrone = "IsochroneArgs";
// Routines that answer "... is not available yet".
constexpr bool kPending = true;

// Builds the metadata of one routine from its row. The three R-side names are the same; only
// c_name differs, so rs_network_info is registered as wrap__rs_network_info. Hidden entries are
// registered like the others but get no R wrapper.
FunctionMetadata make_entry(const Row& r, bool hidden, const char* module) {
  FunctionMetadata f;
  f.native_name = r.name;
  f.mod_name = r.name;
  f.r_name = r.name;
  f.c_name = std::string("wrap__") + r.name;
  f.return_type = r.returns;
  f.func_ptr = r.entry;
  f.hidden = hidden;
  (void)module;
  // A hidden entry's text is never rendered as roxygen comments, so it stays as written.
  if (hidden) {
    f.doc = r.doc;
  } else {
    // Every documentation line starts with one blank; the last is " @noRd".
    std::string doc;
    // Worked through, the text "A\nB" becomes " A\n B\n @noRd". render_wrapper_text puts "#'"
    // before each of these lines, and the leading blank then separates the mark from the words.
    // The @noRd tag keeps roxygen from writing a help page.
    std::istringstream in(r.doc);
    std::string line;
    while (std::getline(in, line)) doc += " " + line + "\n";
    f.doc = doc + " @noRd";
  }
  // Tokens are split at white space, so a literal that is continued on the next source line must
  // end in a blank. Without it, "max_lts:i" and "max_trip_duration:i" would fuse into one token,
  // read as max_lts of kind 'i', and the routine would be registered with one argument too few.
  std::istringstream args(r.args);
  std::string a;
  while (args >> a) {
    // Each token needs its colon. Without one, find gives npos, npos + 1 wraps to 0, and the first
    // letter of the name would be read as the kind.
    auto colon = a.find(':');
    f.args.push_back({a.substr(0, colon), arg_type_of(a[colon + 1])});
  }
  return f;
}

// Turns a table into a module: the rows in table order, then the hidden metadata getter, then the
// hidden wrapper generator. get_velkora_metadata relies on these two being last and in this order.
Metadata make_module(const char* name, const std::vector<Row>& rows, DL_FUNC get_meta,
                     DL_FUNC make_wrappers) {
  Metadata m;
  m.name = name;
  for (const auto& r : rows) m.functions.push_back(make_entry(r, false, name));
  // For the module "inspect" this gives get_inspect_metadata, which make_entry registers as
  // wrap__get_inspect_metadata. Both strings must outlive the make_entry calls below, because a
  // Row holds only pointers to its texts.
  std::string get = std::string("get_") + name + "_metadata";
  std::string mk = std::string("make_") + name + "_wrappers";
  m.functions.push_back(
      make_entry({get.c_str(), "", "module metadata", "Metadata access function.", get_meta}, true, name));
  // The generator takes two arguments, a logical and a string, in the order in which
  // render_wrapper_text has them after the module.
  m.functions.push_back(make_entry(
      {mk.c_str(), "use_symbols:b package_name:t", "text", "Wrapper generator.", make_wrappers}, true,
      name));
  return m;
}

// Casts an entry point to R's generic function pointer type, so that functions with different
// parameter lists fit one field. The cast drops the parameter list: the compiler cannot notice a
// row whose argument text and entry point disagree.
#define E(f) reinterpret_cast<DL_FUNC>(&f)

// The main module's rows. Their order is the order of registration and of the wrappers in the
// rendered text. The vector is built once, on the first call, and later calls return the same one.
const std::vector<Row>& velkora_rows() {
  static const std::vector<Row> rows = {
      {"rs_core_version", "", "string",
       "The version of the core library that the package was built against (\"0.1.0\").",
       E(wrap__rs_core_version)},
      {"rs_check_output_ids", "ids:V", kResult,
       "Checks the ids that output file names are built from (missing ids are checked in R).",
       E(wrap__rs_check_output_ids)},
      {"rs_build_network", "data_path:s n_threads:i elevation:s", kResult,
       "Builds a network from a directory with one .pbf file, any GTFS .zip feeds and an\n"
       "optional .tif elevation raster, used unless `elevation` is \"NONE\".",
       E(wrap__rs_build_network)},
      {"rs_network_valid", "ptr:R", "logical", "Whether `ptr` points to a live network.",
       E(wrap__rs_network_valid)},
      {"rs_network_build_warnings", "ptr:R", kResult,
       "The warnings of the network build: one per GTFS feed with HIGH priority errors\n"
       "(when the build went on despite them), then those about the elevation raster.",
       E(wrap__rs_network_build_warnings)},
      {"rs_network_info", "ptr:R", kResult, "The sizes of the network, for print().",
       E(wrap__rs_network_info)},
      {"rs_transit_availability", "ptr:R date:i", kResult,
       "The number of services in the network and of those active on `date` (yyyymmdd).",
       E(wrap__rs_transit_availability)},
      {"rs_street_ttm",
       "ptr:R olat:D olon:D dlat:D dlon:D mode:s walk_speed:d bike_speed:d max_lts:i "
       "max_trip_duration:i n_threads:i scenario:R output:R",
       kResult,
       "Street-only travel-time matrix of the reported pairs, origin-major; with `output`\n"
       "the files are written instead and NULL is returned.",
       E(wrap__rs_street_ttm), kStreetMatrix},
      {"rs_transit_ttm",
       "ptr:R olat:D olon:D dlat:D dlon:D transit_modes:s access_mode:s egress_mode:s "
       "bike_speed:d max_lts:i max_bike_time:i max_car_time:i date:i departure_time:i "
       "time_window:i percentiles:I max_walk_time:i max_trip_duration:i walk_speed:d "
       "max_rides:i draws_per_minute:i has_seed:b seed:i n_threads:i scenario:R output:R "
       "fare_structure:R max_fare:d",
       kResult,
       "Public transport travel-time matrix of the reported pairs with one column per\n"
       "percentile (ascending, NA beyond the trip limit), origin-major; with `output` the\n"
       "files are written instead and NULL is returned.",
       E(wrap__rs_transit_ttm), kTransitSearch},
      {"rs_accessibility",
       "ptr:R olat:D olon:D dlat:D dlon:D opportunities:L mode:s transit_modes:s "
       "egress_mode:s decay_function:s decay_value:d cutoffs:I percentiles:I date:i "
       "departure_time:i time_window:i max_walk_time:i max_bike_time:i max_car_time:i "
       "max_trip_duration:i walk_speed:d bike_speed:d max_lts:i max_rides:i "
       "draws_per_minute:i has_seed:b seed:i n_threads:i scenario:R output:R "
       "fare_structure:R max_fare:d",
       kResult,
       "Accessibility by origin, opportunity column, percentile and cutoff, flattened.\n"
       "`mode` is the street mode (of the access to public transport when `transit_modes`\n"
       "is not empty); `opportunities` is a list of double vectors, one per column; with\n"
       "`output` the files are written instead and NULL is returned.",
       E(wrap__rs_accessibility), kTransitSearch},
      {"rs_expanded",
       "ptr:R olat:D olon:D dlat:D dlon:D transit_modes:s access_mode:s egress_mode:s "
       "bike_speed:d max_lts:i max_bike_time:i max_car_time:i arrival:b date:i "
       "departure_time:i time_window:i max_walk_time:i max_trip_duration:i walk_speed:d "
       "max_rides:i draws_per_minute:i has_seed:b seed:i n_threads:i scenario:R output:R",
       kResult,
       "Expanded (or, with `arrival`, arrival) travel-time matrix with the breakdown of each\n"
       "draw. For an arrival search the R code passes the departure side (the arrival minus\n"
       "`max_trip_duration`, with `time_window` equal to `max_trip_duration`); with `output`\n"
       "the files are written instead and NULL is returned.",
       E(wrap__rs_expanded), kTransitSearch},
      {"rs_isochrone_polygons",
       "ptr:R olat:D olon:D mode:s transit_modes:s egress_mode:s cutoffs:D zoom:i "
       "percentiles:I date:i departure_time:i time_window:i max_walk_time:i "
       "max_bike_time:i max_car_time:i max_trip_duration:i walk_speed:d bike_speed:d "
       "max_lts:i max_rides:i draws_per_minute:i has_seed:b seed:i n_threads:i",
       kResult,
       "Polygon isochrones as flat columns that the R code assembles into sf objects;\n"
       "`max_trip_duration` is the search limit (the largest cutoff plus 10).",
       E(wrap__rs_isochrone_polygons), kIsochrone},
      {"rs_street_edges", "ptr:R", kResult,
       "The street edges of street_network_to_sf()$edges as columns, with the centroid that\n"
       "line isochrones route to and the line of each edge as flat coordinates.",
       E(wrap__rs_street_edges)},
      {"rs_scenario_street_edges", "ptr:R scenario:R", kResult,
       "The street edges of the network that a scenario makes (as rs_street_edges), for\n"
       "inspecting it; NULL when the scenario changes nothing.",
       E(wrap__rs_scenario_street_edges)},
      {"rs_isochrone_lines", "n_origins:i n_edges:i minutes:I cutoffs:D", kResult,
       "Line isochrones from an integer matrix of median minutes (NA where not reported),\n"
       "`n_origins` rows of `n_edges` values, origin-major.",
       E(wrap__rs_isochrone_lines)},
  };
  return rows;
}

// Rows that show the contents of a built network or of GTFS feeds. The last two take a path or
// paths instead of a network handle, so they can be called before any network is built.
const std::vector<Row>& inspect_rows() {
  static const std::vector<Row> rows = {
      {"rs_find_snap", "ptr:R lat:D lon:D radius:d mode:s", kResult,
       "The snapped points of find_snap(): snap_lat, snap_lon, distance (NA where not\n"
       "found) and found, one per point.",
       E(wrap__rs_find_snap)},
      {"rs_street_bbox", "ptr:R", kResult,
       "xmin, ymin, xmax, ymax of the street network's bounding envelope.",
       E(wrap__rs_street_bbox)},
      {"rs_street_vertices", "ptr:R", kResult,
       "The vertices of street_network_to_sf() as columns.", E(wrap__rs_street_vertices)},
      {"rs_transit_stops", "ptr:R", kResult,
       "The stops of transit_network_to_sf() as columns (NA coordinates for stops that are\n"
       "not linked to the streets).",
       E(wrap__rs_transit_stops)},
      {"rs_transit_routes", "ptr:R", kResult,
       "The routes of transit_network_to_sf() as columns, with the line of each row as flat\n"
       "coordinates.",
       E(wrap__rs_transit_routes)},
      {"rs_transit_service_dates", "ptr:R", kResult,
       "The operating dates of the network's services (yyyymmdd, ascending), as\n"
       "check_transit_availability() lists them.",
       E(wrap__rs_transit_service_dates)},
      {"rs_feed_paths", "ptr:R", kResult,
       "The paths of the network's GTFS feeds, in loading order.", E(wrap__rs_feed_paths)},
      {"rs_gtfs_files", "dir:s", kResult,
       "The GTFS feeds of a directory, in the order in which the network build loads them.",
       E(wrap__rs_gtfs_files)},
      {"rs_gtfs_errors", "paths:V", kResult,
       "The validation errors of the feeds at `paths`, read in this order, as the columns\n"
       "of get_gtfs_errors() (`line` is never NA).",
       E(wrap__rs_gtfs_errors)},
  };
  return rows;
}

// Fare rows. The reading, text and zip routines work without a network handle; the frontier search
// at the end is a transit search and so carries that family.
const std::vector<Row>& fares_rows() {
  static const std::vector<Row> rows = {
      {"rs_check_fare_structure", "ptr:R fare_structure:R", kResult,
       "Checks a fare structure against the network's routes (NULL passes).",
       E(wrap__rs_check_fare_structure)},
      {"rs_setup_fare_structure", "ptr:R base_fare:d by:s", kResult,
       "setup_fare_structure() as a list of table columns.",
       E(wrap__rs_setup_fare_structure)},
      {"rs_read_fare_structure", "bytes:W encoding:s", kResult,
       "read_fare_structure() of the bytes of the .zip file.",
       E(wrap__rs_read_fare_structure)},
      {"rs_fwrite", "df:L", kResult,
       "The fwrite text of a data frame (a list of character, logical, integer or double\n"
       "columns).",
       E(wrap__rs_fwrite)},
      {"rs_zip_texts", "names:V texts:V", "raw vector",
       "A deflated .zip archive of the named texts.", E(wrap__rs_zip_texts)},
      {"rs_pareto_frontier",
       "ptr:R olat:D olon:D dlat:D dlon:D mode:s transit_modes:s egress_mode:s date:i "
       "departure_time:i time_window:i percentiles:I max_walk_time:i max_bike_time:i "
       "max_car_time:i max_trip_duration:i walk_speed:d bike_speed:d max_lts:i max_rides:i "
       "has_seed:b seed:i n_threads:i fare_structure:R fare_cutoffs:D",
       kResult,
       "`pareto_frontier()`: `list(from, to, percentile, travel_time,\n"
       "monetary_cost)`, `from`/`to` 1-based. `transit_modes` empty routes by\n"
       "`mode` alone.",
       E(wrap__rs_pareto_frontier), kTransitSearch},
  };
  return rows;
}

// A single row with 29 arguments. Here max_rides comes before max_lts, while rs_accessibility has
// them the other way round; both are integers, so the kinds would not reveal a swap.
const std::vector<Row>& itinerary_rows() {
  static const std::vector<Row> rows = {
      {"rs_detailed_itineraries",
       "ptr:R olat:D olon:D dlat:D dlon:D mode:s transit:s egress_mode:s date:i "
       "departure_time:i time_window:i max_walk_time:i max_bike_time:i max_car_time:i "
       "max_trip_duration:i walk_speed:d bike_speed:d max_rides:i max_lts:i "
       "shortest_path:b n_threads:i drop_geometry:b scenario:R osm_link_ids:b output:R "
       "suboptimal_minutes:i fare_structure:R max_fare:d fail_fast_raptor:b",
       kResult,
       "Itineraries between the i-th origin and the i-th destination as columns (`pair`\n"
       "from 1; the four id columns NULL without `osm_link_ids`, `geometry` NULL with\n"
       "`drop_geometry`). With `output` (dir, from_ids, to_ids) the files are written\n"
       "instead and only the warnings are returned. `fail_fast_raptor` is a test switch\n"
       "that makes the first router fail so that the fallback runs.",
       E(wrap__rs_detailed_itineraries), kTransitSearch},
  };
  return rows;
}

// A single row with 30 arguments, in the same max_rides, max_lts order as the itinerary row. The
// doc text quotes R expressions and is split at each '\n' like the others, so a line break inside
// the quoted list is harmless.
const std::vector<Row>& options_rows() {
  static const std::vector<Row> rows = {
      {"rs_trip_options",
       "ptr:R olat:D olon:D dlat:D dlon:D mode:s transit:s egress_mode:s date:i "
       "departure_time:i time_window:i criteria:V max_walk_time:i max_bike_time:i "
       "max_car_time:i max_trip_duration:i walk_speed:d bike_speed:d max_rides:i max_lts:i "
       "n_threads:i scenario:R fare_structure:R max_fare:d max_options:i itineraries:b "
       "drop_geometry:b osm_link_ids:b output:R walk_resolution:i",
       kResult,
       "Options between `origins[i]` and `destinations[i]` as\n"
       "`list(options = list(pair, option, total_time, fare, transfers,\n"
       "walk_time, departure_time, arrival_time, n_departures, first_departure,\n"
       "last_departure, description), departures = list(pair, option,\n"
       "departure_time, arrival_time, total_time), legs = list(pair, option,\n"
       "segment, mode, cumulative_fare, segment_duration, wait, distance, route,\n"
       "osm_id_list, edge_id_list, board_stop_id, alight_stop_id, geometry))`\n"
       "(`pair` 1-based; `fare` and `cumulative_fare` `NULL` without a fare\n"
       "structure, the id columns `NULL` without `osm_link_ids`, `geometry`\n"
       "`NULL` with `drop_geometry`, `legs` `NULL` without `itineraries`).",
       E(wrap__rs_trip_options), kTransitSearch},
  };
  return rows;
}

#undef E

}  // namespace

// This and the next three getters follow one pattern: the module name, its rows and the two entry
// points of the module itself. The name must match the entry points, since make_module derives the
// registered names from it. A new module also has to be added to the list in get_velkora_metadata,
// or its routines are not registered.
Metadata get_inspect_metadata() {
  return make_module("inspect", inspect_rows(), reinterpret_cast<DL_FUNC>(&wrap__get_inspect_metadata),
                     reinterpret_cast<DL_FUNC>(&wrap__make_inspect_wrappers));
}
Metadata get_fares_metadata() {
  return make_module("fares", fares_rows(), reinterpret_cast<DL_FUNC>(&wrap__get_fares_metadata),
                     reinterpret_cast<DL_FUNC>(&wrap__make_fares_wrappers));
}
Metadata get_itinerary_metadata() {
  return make_module("itinerary", itinerary_rows(),
                     reinterpret_cast<DL_FUNC>(&wrap__get_itinerary_metadata),
                     reinterpret_cast<DL_FUNC>(&wrap__make_itinerary_wrappers));
}
Metadata get_options_metadata() {
  return make_module("options", options_rows(),
                     reinterpret_cast<DL_FUNC>(&wrap__get_options_metadata),
                     reinterpret_cast<DL_FUNC>(&wrap__make_options_wrappers));
}

// Joins the modules into the list that is registered at load. The result has the main rows first,
// then each sub-module whole, its own two hidden entries included, and finally the main module's
// two. With the present tables that is 15 + 11 + 8 + 3 + 3 + 2 = 42 functions.
Metadata get_velkora_metadata() {
  Metadata main = make_module("velkora", velkora_rows(),
                              reinterpret_cast<DL_FUNC>(&wrap__get_velkora_metadata),
                              reinterpret_cast<DL_FUNC>(&wrap__make_velkora_wrappers));
  // The main module's own two metadata entries go last, after the sub-modules.
  FunctionMetadata get = std::move(main.functions[main.functions.size() - 2]);
  // Both entries have to be moved out before resize destroys their slots. With 17 functions they
  // sit at indices 15 and 16, and 15 remain.
  FunctionMetadata make = std::move(main.functions.back());
  main.functions.resize(main.functions.size() - 2);
  // The order of this list sets the order of the sub-modules. The elements of an initializer list
  // are const, so sub is a copy, and moving its functions out leaves nothing else emptied.
  for (Metadata sub : {get_inspect_metadata(), get_fares_metadata(), get_itinerary_metadata(),
                       get_options_metadata()}) {
    for (auto& f : sub.functions) main.functions.push_back(std::move(f));
    for (auto& i : sub.impls) main.impls.push_back(i);
  }
  main.functions.push_back(std::move(get));
  main.functions.push_back(std::move(make));
  return main;
}

// Builds the nested R list name, functions, impls. Each function is a list of its own, with one
// name and arg_type pair per argument. The result is unprotected, so the caller must protect it
// before R allocates again. Runs on the R thread, as it allocates throughout.
SEXP metadata_to_list(const Metadata& m) {
  Protected functions(new_vector(VECSXP, static_cast<R_xlen_t>(m.functions.size())));
  for (size_t i = 0; i < m.functions.size(); ++i) {
    const FunctionMetadata& f = m.functions[i];
    // Protected for one turn of the loop, because the calls that follow allocate and could trigger
    // R's garbage collector before args hangs in its function's list.
    Protected args(new_vector(VECSXP, static_cast<R_xlen_t>(f.args.size())));
    for (size_t k = 0; k < f.args.size(); ++k) {
      ListBuilder a;
      a.add("name", make_string(f.args[k].name)).add("arg_type", make_string(f.args[k].arg_type));
      // The fresh list goes straight into the protected vector; SET_VECTOR_ELT does not allocate,
      // so there is no moment at which the collector could take it.
      SET_VECTOR_ELT(args, static_cast<R_xlen_t>(k), a.build());
    }
    Protected invisible(new_vector(LGLSXP, 1));
    // Three states: TRUE, FALSE, or NA when the metadata does not say whether the result is
    // invisible. make_entry leaves the field alone.
    LOGICAL(invisible)[0] = f.invisible ? (*f.invisible ? 1 : 0) : NA_LOGICAL;
    ListBuilder fl;
    fl.add("doc", make_string(f.doc))
        .add("native_name", make_string(f.native_name))
        .add("mod_name", make_string(f.mod_name))
        .add("r_name", make_string(f.r_name))
        .add("c_name", make_string(f.c_name))
        .add("args", args)
        .add("return_type", make_string(f.return_type))
        .add("hidden", make_logical(f.hidden))
        .add("invisible", invisible);
    SET_VECTOR_ELT(functions, static_cast<R_xlen_t>(i), fl.build());
  }
  ListBuilder out;
  // The element names are what R code reads the list by, so a renamed element changes the
  // interface. No module built here adds impls, and an empty list stands in that place.
  out.add("name", make_string(m.name))
      .add("functions", functions)
      .add("impls", new_vector(VECSXP, 0));
  return out.build();
}

// Renders the R source of the wrappers, one assignment per visible function with its roxygen lines
// above. For rs_network_valid the code line is rs_network_valid <- function(ptr)
// .Call(wrap__rs_network_valid, ptr) with symbols, and .Call("wrap__rs_network_valid", ptr,
// PACKAGE = "velkora") without them, given that package name.
std::string render_wrapper_text(const Metadata& m, bool use_symbols, const std::string& package_name) {
  std::string out;
  for (const auto& f : m.functions) {
    // The metadata getters and wrapper generators stay reachable through .Call but get no R
    // function.
    if (f.hidden) continue;
    if (!f.doc.empty()) {
      // The mark is written at the start and again after each newline, so no documentation line
      // can end up as R code. The text from make_entry ends without a newline, which is why one is
      // added after the loop.
      out += "#'";
      for (char c : f.doc) {
        out += c;
        if (c == '\n') out += "#'";
      }
      out += "\n";
    }
    // The same joined text serves as the parameter list and as the arguments of .Call, which keeps
    // the two in the same order.
    std::string names;
    for (size_t k = 0; k < f.args.size(); ++k) {
      if (k) names += ", ";
      names += f.args[k].name;
    }
    out += f.r_name + " <- function(" + names + ") .Call(";
    // A bare symbol needs an R object of that name in the package, as useDynLib with registration
    // creates; the quoted form is looked up by name among the registered routines.
    out += use_symbols ? f.c_name : "\"" + f.c_name + "\"";
    // The comma belongs to the arguments: a routine without any, such as rs_core_version, must
    // give .Call(wrap__rs_core_version) with no empty argument after it.
    if (!f.args.empty()) out += ", " + names;
    // package_name is used only here, to limit the lookup by string to that package's library;
    // with symbols it has no effect.
    if (!use_symbols) out += ", PACKAGE = \"" + package_name + "\"";
    out += ")\n\n";
  }
  return out;
}

}  // namespace vk
