// Validating readers of stops.txt and transfers.txt.
#include <limits>
#include <string>

#include "gtfs/validate.hpp"

namespace velkora {

namespace {

constexpr std::int32_t kIntMax = std::numeric_limits<std::int32_t>::max();
// location_type from which coordinates are optional, and from which a
// parent_station is required (values as read, out-of-range ones included).
constexpr std::int32_t kFirstTypeWithoutCoordinates = 3;
constexpr std::int32_t kFirstTypeWithParent = 2;

void stop_row(ValidationState& s, const RowContext& row) {
  auto stop_id = get_field(s, row, "stop_id", true);
  get_field(s, row, "stop_code", false);
  auto stop_name = get_field(s, row, "stop_name", true);
  get_field(s, row, "stop_desc", false);
  get_field(s, row, "zone_id", false);
  read_url_field(s, row, "stop_url", false);
  // Read before the coordinates and the parent because it decides whether they are required. Empty
  // gives 0, so coordinates are required and a parent is not; 7 gives a RangeError but is used as
  // 7, so the reverse holds.
  const std::int32_t location_type = read_int_field(s, row, "location_type", false, 0, 4, 0);
  const bool coordinates = location_type < kFirstTypeWithoutCoordinates;
  const double lat = read_double_field(s, row, "stop_lat", coordinates, -90.0, 90.0);
  const double lon = read_double_field(s, row, "stop_lon", coordinates, -180.0, 180.0);
  auto parent = get_field(s, row, "parent_station", location_type >= kFirstTypeWithParent);
  get_field(s, row, "stop_timezone", false);
  get_field(s, row, "wheelchair_boarding", false);

  // Comes on top of the EmptyFieldError already given for stop_id. The row is not stored, so no
  // reference can find it.
  if (!stop_id) {
    push_row(s, row, GtfsErrorKind::MissingKey, "stop_id");
    return;
  }
  // The parent id is copied into a string of its own, and the coordinates are kept as read, even
  // out of range.
  ValidatedStop stop{parent ? std::optional<std::string>(std::in_place, *parent) : std::nullopt,
                     row.line, lat, lon, location_type, stop_name.has_value()};
  auto it = s.stop_records.find(*stop_id);
  if (it == s.stop_records.end()) {
    s.stop_records.emplace(std::string(*stop_id), std::move(stop));
  } else {
    // The last row of a repeated stop_id wins whole; nothing of the earlier record is merged in.
    it->second = std::move(stop);
    push_row(s, row, GtfsErrorKind::DuplicateKey, "stop_id", *stop_id);
  }
}

void transfer_row(ValidationState& s, const RowContext& row) {
  get_field(s, row, "from_stop_id", true);
  get_field(s, row, "to_stop_id", true);
  read_int_field(s, row, "transfer_type", true, 0, 5, 0);
  read_int_field(s, row, "min_transfer_time", false, 0, kIntMax, 0);
  get_field(s, row, "from_route_id", false);
  get_field(s, row, "to_route_id", false);
  get_field(s, row, "from_trip_id", false);
  get_field(s, row, "to_trip_id", false);
  auto known_stop = [&](std::string_view id) { return s.stop_records.contains(id); };
  // Both stop ids are read a second time so that their references are checked after all the
  // columns. An empty one therefore gives a second EmptyFieldError here, and the reference check
  // is skipped.
  if (auto from = get_field(s, row, "from_stop_id", true))
    check_reference(s, row, "from_stop_id", *from, known_stop);
  if (auto to = get_field(s, row, "to_stop_id", true))
    check_reference(s, row, "to_stop_id", *to, known_stop);
}

}  // namespace

// Fills state.stop_records, so it has to run before read_transfers_checked, which looks stops up
// there.
Status<std::string> read_stops_checked(ValidationState& state, ZipArchive& archive) {
  return validate_table(state, archive, "stops", true, stop_row);
}

Status<std::string> read_transfers_checked(ValidationState& state, ZipArchive& archive) {
  return validate_table(state, archive, "transfers", false, transfer_row);
}

}  // namespace velkora
