// Validating readers of the GTFS-Flex tables (locations.geojson,
// location_groups.txt, location_group_stops.txt) and of stop_times.txt, whose
// rows may be GTFS-Flex stop times.
#include <algorithm>
#include <limits>
#include <new>
#include <string>

#include "gtfs/flex.hpp"
#include "gtfs/table_read.hpp"
#include "gtfs/validate.hpp"

namespace velkora {

// ---- stop ids and stop times ---------------------------------------------------

std::uint32_t StopIds::intern(std::string_view id) {
  auto it = positions_.find(id);
  if (it != positions_.end()) return it->second;
  // Positions stay below kNoStop: a stop_id takes at least two bytes of a
  // table, and a table holds at most 4 GiB.
  const auto position = static_cast<std::uint32_t>(texts_.size());
  const std::string& kept = texts_.emplace_back(id);
  positions_.emplace(std::string_view(kept), position);
  return position;
}

namespace {

// Sorts by stop_sequence and keeps, of entries with equal stop_sequence, the
// one read last (the stable sort leaves them in file order).
void order_list(std::vector<StopTimeEntry>& list) {
  std::stable_sort(list.begin(), list.end(), [](const StopTimeEntry& a, const StopTimeEntry& b) {
    return a.stop_sequence < b.stop_sequence;
  });
  std::size_t out = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i + 1 < list.size() && list[i + 1].stop_sequence == list[i].stop_sequence) continue;
    list[out++] = list[i];
  }
  list.resize(out);
  list.shrink_to_fit();
}

}  // namespace

void TripStopTimes::order_by_sequence() {
  for (auto& [trip, list] : by_trip) order_list(list);
  order_list(without_trip);
}

std::span<const StopTimeEntry> TripStopTimes::of(std::string_view trip_id) const noexcept {
  auto it = by_trip.find(trip_id);
  if (it == by_trip.end()) return {};
  return it->second;
}

// ---- locations.geojson -----------------------------------------------------------

const ZipEntry* find_locations_geojson(const std::vector<ZipEntry>& entries) noexcept {
  for (auto it = entries.rbegin(); it != entries.rend(); ++it)
    if (it->name == "locations.geojson") return &*it;
  return nullptr;
}

namespace {

Result<FlexLocations, std::string> read_locations_member(ZipArchive& archive, const ZipEntry& entry) {
  // The zones are read whole; running out of memory on them is their failure.
  try {
    auto bytes = read_entry(archive, entry);
    if (!bytes.ok()) return err(zip_error_message(bytes.error()));
    return read_locations_geojson(
        std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  } catch (const std::bad_alloc&) {
    return err(memory_failure_text(entry.name));
  }
}

}  // namespace

Status<std::string> read_locations_checked(ValidationState& state, ZipArchive& archive) {
  const ZipEntry* entry = find_locations_geojson(archive.entries);
  if (!entry) return Unit{};
  auto read = read_locations_member(archive, *entry);
  if (!read.ok()) return err(std::move(read).error());
  if (read->outcome == FlexLocations::Outcome::Unsupported) {
    static_assert(kUnsupportedFlexGeometry.priority ==
                  static_cast<std::uint8_t>(Priority::Medium));
    push_gtfs_error(state.errors, kUnsupportedFlexGeometry.file, kUnsupportedFlexGeometry.line,
                    GtfsErrorKind::UnsupportedFlex, kUnsupportedFlexGeometry.field);
    state.location_ids_unsupported = true;
    return Unit{};
  }
  for (const std::string& id : read->ids) state.location_ids.emplace(id);
  return Unit{};
}

// ---- location groups ---------------------------------------------------------------

namespace {

void location_group_row(ValidationState& s, const RowContext& row) {
  auto id = get_field(s, row, "location_group_id", true);
  get_field(s, row, "location_group_name", false);
  if (id)
    s.location_group_ids.emplace(*id);
  else
    s.location_group_without_id = true;
}

// Memberships cannot be stored without their stop, or in a group that does
// not exist; a stop that is not in stops.txt is reported on every row.
void location_group_stop_row(ValidationState& s, const RowContext& row) {
  auto group = get_field(s, row, "location_group_id", true);
  auto stop = get_field(s, row, "stop_id", true);
  if (!stop) {
    set_fatal_error(s, "location_group_stops.txt line " + std::to_string(row.line) +
                           ": a row without stop_id makes the feed unreadable");
    return;
  }
  if (!s.stop_records.contains(*stop)) {
    push_row(s, row, GtfsErrorKind::ReferentialIntegrity, "stop_id");
    return;
  }
  const bool known = group ? s.location_group_ids.contains(*group) : s.location_group_without_id;
  if (!known)
    set_fatal_error(s, "location_group_stops.txt line " + std::to_string(row.line) +
                           ": a location_group_id missing from location_groups.txt makes the "
                           "feed unreadable");
}

// ---- stop_times ----------------------------------------------------------------------

constexpr std::int32_t kIntMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kIntMax = std::numeric_limits<std::int32_t>::max();
constexpr double kDoubleMax = std::numeric_limits<double>::max();

// The GTFS-Flex columns of stop_times.txt. The field readers cache column
// positions by the name's address, so each name is spelt once, here.
constexpr ColumnName kStartWindow = "start_pickup_drop_off_window";
constexpr ColumnName kEndWindow = "end_pickup_drop_off_window";
constexpr ColumnName kLocationId = "location_id";
constexpr ColumnName kLocationGroupId = "location_group_id";
constexpr ColumnName kPickupRule = "pickup_booking_rule_id";
constexpr ColumnName kDropOffRule = "drop_off_booking_rule_id";
constexpr ColumnName kFlexColumns[] = {kStartWindow, kEndWindow,  kLocationId,
                                       kLocationGroupId, kPickupRule, kDropOffRule};
constexpr ColumnName kTripId = "trip_id";
constexpr ColumnName kStopId = "stop_id";

// A GTFS-Flex stop time serves a zone or a group during a time window; the
// routing does not, and says so.
void flex_checks(ValidationState& s, const RowContext& row) {
  read_time_field(s, row, kStartWindow, false);
  read_time_field(s, row, kEndWindow, false);
  auto location = get_field(s, row, kLocationId, false);
  auto group = get_field(s, row, kLocationGroupId, false);
  auto pickup_rule = get_field(s, row, kPickupRule, false);
  auto drop_off_rule = get_field(s, row, kDropOffRule, false);
  if (location && !s.location_ids_unsupported)
    check_reference(s, row, kLocationId, *location,
                    [&](std::string_view id) { return s.location_ids.contains(id); });
  if (group)
    check_reference(s, row, kLocationGroupId, *group,
                    [&](std::string_view id) { return s.location_group_ids.contains(id); });
  // Exactly one of a zone and a group.
  if (location.has_value() == group.has_value()) push_row(s, row, GtfsErrorKind::UnsupportedFlex);
  if (!is_valid_time(row.record, kStartWindow.text()) || !is_valid_time(row.record, kEndWindow.text()))
    push_row(s, row, GtfsErrorKind::UnsupportedFlex);
  if (pickup_rule || drop_off_rule)
    push_row(s, row, GtfsErrorKind::RestrictedBooking, "*_booking_rule_id");
}

void stop_time_row(ValidationState& s, const RowContext& row) {
  if (!s.stop_times_flex_columns) {
    bool any = false;
    for (ColumnName c : kFlexColumns)
      any = any || row.asked_columns.position(c, row.record.header()) != kCsvNoColumn;
    s.stop_times_flex_columns = any;
  }
  bool flex = false;
  if (*s.stop_times_flex_columns)
    for (ColumnName c : kFlexColumns)
      flex = flex || !row.record.at(row.asked_columns.position(c, row.record.header())).empty();
  if (flex) flex_checks(s, row);

  auto trip_id = get_field(s, row, kTripId, true);
  read_time_field(s, row, "arrival_time", false);
  read_time_field(s, row, "departure_time", false);
  auto stop_id = get_field(s, row, kStopId, false);
  const std::int32_t sequence = read_int_field(s, row, "stop_sequence", true, 0, kIntMax, 0);
  get_field(s, row, "stop_headsign", false);
  const std::int32_t pickup = read_int_field(s, row, "pickup_type", false, 0, 3, 0);
  const std::int32_t drop_off = read_int_field(s, row, "drop_off_type", false, 0, 3, 0);
  read_double_field(s, row, "shape_dist_traveled", false, 0.0, kDoubleMax);
  read_int_field(s, row, "timepoint", false, 0, 1, kIntMin);

  const StopTimeEntry entry{sequence, stop_id ? s.stop_ids.intern(*stop_id) : kNoStop, row.line,
                            pickup, drop_off};
  if (trip_id) {
    auto it = s.trip_stop_times.by_trip.find(*trip_id);
    if (it == s.trip_stop_times.by_trip.end())
      it = s.trip_stop_times.by_trip.emplace(std::string(*trip_id), std::vector<StopTimeEntry>{}).first;
    it->second.push_back(entry);
  } else {
    s.trip_stop_times.without_trip.push_back(entry);
  }

  if (auto trip = get_field(s, row, kTripId, true))
    check_reference(s, row, kTripId, *trip, [&](std::string_view id) { return s.trips.contains(id); });
  if (!flex) {
    if (auto stop = get_field(s, row, kStopId, true))
      check_reference(s, row, kStopId, *stop,
                      [&](std::string_view id) { return s.stop_records.contains(id); });
    return;
  }
  // A Flex trip cannot be told apart from the others without its trip_id.
  if (!trip_id)
    set_fatal_error(s, "stop_times.txt line " + std::to_string(row.line) +
                           ": a GTFS-Flex stop time without trip_id makes the feed unreadable");
  s.flex_trips.emplace(trip_id ? std::optional<std::string>(std::in_place, *trip_id) : std::nullopt);
}

}  // namespace

Status<std::string> read_location_groups_checked(ValidationState& state, ZipArchive& archive) {
  return validate_table(state, archive, "location_groups", false, location_group_row);
}

Status<std::string> read_location_group_stops_checked(ValidationState& state, ZipArchive& archive) {
  return validate_table(state, archive, "location_group_stops", false, location_group_stop_row);
}

Status<std::string> read_stop_times_checked(ValidationState& state, ZipArchive& archive) {
  state.stop_times_flex_columns.reset();
  VK_CHECK(validate_table(state, archive, "stop_times", true, stop_time_row));
  state.trip_stop_times.order_by_sequence();
  return Unit{};
}

}  // namespace velkora
