// Validating readers of routes.txt, shapes.txt, trips.txt and frequencies.txt.
#include <algorithm>
#include <limits>
#include <string>

#include "gtfs/validate.hpp"

namespace velkora {

namespace {

constexpr std::int32_t kIntMax = std::numeric_limits<std::int32_t>::max();
constexpr double kDoubleMax = std::numeric_limits<double>::max();
// route_type: the basic types and the extended ones alike.
constexpr std::int32_t kMaxRouteType = 1500;
// Upper bound for headway_secs, inclusive: 86400 passes and 86401 is out of range.
constexpr std::int32_t kSecondsPerDay = 86400;

// The order of the reads is the order of the findings, so moving one changes the report.
// s.agency_ids must be filled before the first route is read, and s.route_ids is what trip_row
// checks against later.
void route_row(ValidationState& s, const RowContext& row) {
  auto route_id = get_field(s, row, "route_id", true);
  if (auto agency_id = get_field(s, row, "agency_id", false))
    check_reference(s, row, "agency_id", *agency_id,
                    [&](std::string_view id) { return s.agency_ids.contains(id); });
  // Without any agency no route can name one: a finding about agency.txt,
  // once per route.
  if (s.agency_ids.empty())
    push_gtfs_error(s.errors, "agency", 0, GtfsErrorKind::NoAgencyInFeed, "agency_id");
  get_field(s, row, "route_short_name", false);
  get_field(s, row, "route_long_name", false);
  get_field(s, row, "route_desc", false);
  read_int_field(s, row, "route_type", true, 0, kMaxRouteType, 0);
  read_url_field(s, row, "route_url", false);
  get_field(s, row, "route_color", false);
  get_field(s, row, "route_text_color", false);
  read_url_field(s, row, "route_branding_url", false);

  // An empty route_id gets two findings, EmptyFieldError from the read above and MissingKeyError
  // here. The row ends here, as there is no key to store.
  if (!route_id) {
    push_row(s, row, GtfsErrorKind::MissingKey, "route_id");
    return;
  }
  if (s.route_ids.contains(*route_id))
    push_row(s, row, GtfsErrorKind::DuplicateKey, "route_id", *route_id);
  else
    s.route_ids.emplace(*route_id);
}

// Points are stored whatever their findings: a sequence of -3 is kept as -3, an empty one as the
// default 0. Only a missing shape_id keeps a point out, and that after its values have been
// checked.
void shape_row(ValidationState& s, const RowContext& row) {
  auto shape_id = get_field(s, row, "shape_id", true);
  read_double_field(s, row, "shape_pt_lat", true, -90.0, 90.0);
  read_double_field(s, row, "shape_pt_lon", true, -180.0, 180.0);
  const std::int32_t sequence = read_int_field(s, row, "shape_pt_sequence", true, 0, kIntMax, 0);
  read_double_field(s, row, "shape_dist_traveled", false, 0.0, kDoubleMax);
  if (!shape_id) return;
  auto it = s.shape_point_sequences.find(*shape_id);
  if (it == s.shape_point_sequences.end())
    it = s.shape_point_sequences.emplace(std::string(*shape_id), std::vector<std::int32_t>{}).first;
  it->second.push_back(sequence);
}

// route_id and service_id are read twice. The second reads run the reference checks once the key
// has been dealt with, and they repeat EmptyFieldError for an empty value.
void trip_row(ValidationState& s, const RowContext& row) {
  read_double_field(s, row, "safe_duration_factor", false, 1.0, 10.0);
  read_double_field(s, row, "safe_duration_offset", false, 0.0, 3600.0);
  auto route_id = get_field(s, row, "route_id", true);
  get_field(s, row, "service_id", true);
  auto trip_id = get_field(s, row, "trip_id", true);
  get_field(s, row, "trip_headsign", false);
  get_field(s, row, "trip_short_name", false);
  read_int_field(s, row, "direction_id", false, 0, 1, 0);
  get_field(s, row, "block_id", false);
  auto shape_id = get_field(s, row, "shape_id", false);
  read_int_field(s, row, "bikes_allowed", false, 0, 2, 0);
  read_int_field(s, row, "wheelchair_accessible", false, 0, 2, 0);

  if (!trip_id) {
    push_row(s, row, GtfsErrorKind::MissingKey, "trip_id");
  } else {
    TripEntry entry{owned(route_id), owned(shape_id), row.line};
    auto it = s.trips.find(*trip_id);
    if (it == s.trips.end()) {
      s.trips.emplace(std::string(*trip_id), std::move(entry));
    } else {
      // The later row replaces the whole entry: if it has no shape_id, the one of the earlier row
      // is gone too.
      it->second = std::move(entry);
      push_row(s, row, GtfsErrorKind::DuplicateKey, "trip_id", *trip_id);
    }
  }

  if (auto service = get_field(s, row, "service_id", true))
    check_reference(s, row, "service_id", *service, [&](std::string_view id) {
      // The keys are optional strings, so the id is copied into a filled optional, which cannot
      // equal a key without a value.
      return s.service_dates.contains(std::optional<std::string>(std::in_place, id));
    });
  if (auto route = get_field(s, row, "route_id", true))
    check_reference(s, row, "route_id", *route,
                    [&](std::string_view id) { return s.route_ids.contains(id); });
}

void frequency_row(ValidationState& s, const RowContext& row) {
  auto trip_id = get_field(s, row, "trip_id", true);
  // Stays false for an empty trip_id as well, so such a row is fatal too, though without a
  // reference finding.
  bool known = false;
  if (trip_id) {
    known = s.trips.contains(*trip_id);
    check_reference(s, row, "trip_id", *trip_id, [&](std::string_view) { return known; });
  }
  if (!known) {
    // A frequency that belongs to no trip cannot be stored.
    set_fatal_error(s, "frequencies.txt line " + std::to_string(row.line) +
                           ": a trip_id missing from trips.txt makes the feed unreadable");
    // The other values of this row go unchecked, but the rows after it are still read: the message
    // is kept in the state, not returned as an error.
    return;
  }
  read_time_field(s, row, "start_time", true);
  read_time_field(s, row, "end_time", true);
  read_int_field(s, row, "headway_secs", true, 1, kSecondsPerDay, 0);
  read_int_field(s, row, "exact_times", false, 0, 1, 0);
}

}  // namespace

// true makes the table required, so its absence is reported as MissingTableError. Shapes and
// frequencies pass false.
Status<std::string> read_routes_checked(ValidationState& state, ZipArchive& archive) {
  return validate_table(state, archive, "routes", true, route_row);
}

Status<std::string> read_shapes_checked(ValidationState& state, ZipArchive& archive) {
  VK_CHECK(validate_table(state, archive, "shapes", false, shape_row));
  // A list of values per point is far smaller than a tree node per point;
  // repeated values go here.
  for (auto& [id, values] : state.shape_point_sequences) {
    // std::unique drops only neighbouring repeats, so the list is sorted first: 2, 1, 1 becomes 1,
    // 1, 2 and then 1, 2.
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    values.shrink_to_fit();
  }
  return Unit{};
}

// Needs the routes and the service dates in the state already, or the ids it meets count as
// unknown.
Status<std::string> read_trips_checked(ValidationState& state, ZipArchive& archive) {
  return validate_table(state, archive, "trips", true, trip_row);
}

// Must follow read_trips_checked: with s.trips empty, the first row would already set the fatal
// message.
Status<std::string> read_frequencies_checked(ValidationState& state, ZipArchive& archive) {
  return validate_table(state, archive, "frequencies", false, frequency_row);
}

}  // namespace velkora
