#include "gtfs/feed.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gtfs/csv.hpp"
#include "gtfs/jparse.hpp"
#include "gtfs/feed_error.hpp"
#include "gtfs/table_read.hpp"

namespace velkora {

namespace {

// ---- value conventions -------------------------------------------------------

std::int32_t int_value(std::string_view f) {
  if (f.empty()) return 0;
  auto v = parse_java_int(f);
  return v ? *v : kUnreadableInt;
}

double double_value(std::string_view f) {
  auto v = parse_java_double(f);
  return v ? *v : std::nan("");
}

bool flag_value(std::string_view f) {
  auto v = parse_java_int(f);
  return v && *v == 1;
}

std::optional<std::string> optional_text(std::string_view f) {
  if (f.empty()) return std::nullopt;
  return std::string(f);
}

// Column indexes of one table, looked up in the header at its first record
// (the header is fixed for the whole table, so this gives what a lookup by
// name on every record would give).
template <std::size_t N>
class Columns {
 public:
  explicit Columns(const char* const (&names)[N]) : names_(names) {}
  void bind(const CsvRecord& r) {
    if (bound_) return;
    for (std::size_t k = 0; k < N; ++k) index_[k] = find_column(r.header(), names_[k]);
    bound_ = true;
  }
  std::string_view operator()(const CsvRecord& r, std::size_t k) const { return r.at(index_[k]); }
  bool present(std::size_t k) const { return index_[k] != kCsvNoColumn; }

 private:
  const char* const* names_;
  std::size_t index_[N];
  bool bound_ = false;
};

// A guess of a table's records, for reserving rows: the lines of its first
// piece that hold something (blank lines are no records), scaled to the
// member's size, with an eighth more for rows longer than those of the start
// (the reserve that is never filled costs address space, not resident
// memory). Never more than one per kMinRowBytes bytes.
constexpr std::size_t kMinRowBytes = 16;
std::uint64_t row_estimate(std::span<const std::uint8_t> first, std::uint64_t size) {
  if (first.empty()) return 0;
  std::uint64_t lines = 0;
  const std::uint8_t* const begin = first.data();
  const std::uint8_t* const end = begin + first.size();
  for (const std::uint8_t* p = begin;
       (p = static_cast<const std::uint8_t*>(std::memchr(p, '\n', end - p))); ++p) {
    const std::uint8_t* q = p > begin && p[-1] == '\r' ? p - 1 : p;  // CR LF ends one line
    lines += q > begin && q[-1] != '\n' && q[-1] != '\r';
  }
  const double scaled = static_cast<double>(lines) * static_cast<double>(size) /
                        static_cast<double>(first.size());
  const std::uint64_t guess = static_cast<std::uint64_t>(scaled * 1.125);
  return std::min<std::uint64_t>(guess, size / kMinRowBytes);
}

// The table procedure: find, read as a stream, hand every record after the
// header to `row`. When `rows` is given, it is reserved for the table's
// records at the first piece.
template <class Row, class Rows = std::vector<int>>
Status<FeedError> read_table(ZipArchive& archive, const char* file, Row&& row,
                             Rows* rows = nullptr) {
  const ZipEntry* entry = find_entry(archive, file);
  if (!entry) return Unit{};
  TableReadOptions options;
  if (rows)
    options.first_piece = [rows](std::span<const std::uint8_t> first, std::uint64_t size) {
      const std::uint64_t guess = row_estimate(first, size);
      if (guess > rows->capacity() - rows->size())
        rows->reserve(rows->size() + static_cast<std::size_t>(guess));
    };
  auto read = read_table_member(archive, *entry, row, options);
  if (read.ok()) return Unit{};
  const TableReadError& e = read.error();
  switch (e.kind()) {
    case TableReadError::Kind::Zip: return err(FeedError::zip(*e.zip_error()));
    case TableReadError::Kind::Csv: return err(FeedError::csv(file, e.csv_error()));
    case TableReadError::Kind::OutOfMemory: break;
  }
  return err(FeedError::message(e.memory_text()));
}

// ---- agency, feed_info, stops, routes ------------------------------------------

Status<FeedError> read_agency(ZipArchive& a, GtfsFeed& feed) {
  static constexpr const char* kNames[] = {"agency_id", "agency_name"};
  Columns cols(kNames);
  return read_table(a, "agency.txt", [&](const CsvRecord& r) {
    cols.bind(r);
    feed.agencies.push_back(GtfsAgency{std::string(cols(r, 0)), std::string(cols(r, 1))});
  });
}

Status<FeedError> read_feed_info(ZipArchive& a, GtfsFeed& feed) {
  bool first = true;
  // Later rows are read (their CSV errors count) and ignored.
  return read_table(a, "feed_info.txt", [&](const CsvRecord& r) {
    if (!first) return;
    first = false;
    feed.feed_id = optional_text(column_value(r, "feed_id"));
  });
}

Status<FeedError> read_stops(ZipArchive& a, GtfsFeed& feed) {
  static constexpr const char* kNames[] = {"stop_id",  "stop_name",     "stop_lat",
                                           "stop_lon", "location_type", "parent_station"};
  Columns cols(kNames);
  return read_table(a, "stops.txt", [&](const CsvRecord& r) {
    cols.bind(r);
    std::string_view id = cols(r, 0);
    if (id.empty()) return;
    feed.stops.push_back(GtfsStop{std::string(id), std::string(cols(r, 1)),
                                  std::string(cols(r, 5)), double_value(cols(r, 2)),
                                  double_value(cols(r, 3)), int_value(cols(r, 4))});
  });
}

Status<FeedError> read_routes(ZipArchive& a, GtfsFeed& feed) {
  static constexpr const char* kNames[] = {"route_id", "agency_id", "route_short_name",
                                           "route_long_name", "route_type"};
  Columns cols(kNames);
  return read_table(a, "routes.txt", [&](const CsvRecord& r) {
    cols.bind(r);
    std::string_view id = cols(r, 0);
    if (id.empty()) return;
    feed.routes.push_back(GtfsRoute{std::string(id), std::string(cols(r, 1)),
                                    std::string(cols(r, 2)), std::string(cols(r, 3)),
                                    int_value(cols(r, 4))});
  });
}

// ---- trips and stop times ------------------------------------------------------

Status<FeedError> read_trips(ZipArchive& a, GtfsFeed& feed) {
  static constexpr const char* kNames[] = {"trip_id", "route_id", "service_id", "shape_id"};
  Columns cols(kNames);
  return read_table(a, "trips.txt", [&](const CsvRecord& r) {
    cols.bind(r);
    std::string_view id = cols(r, 0);
    if (id.empty()) return;
    feed.trips.push_back(GtfsTrip{std::string(id), optional_text(cols(r, 1)),
                                  optional_text(cols(r, 2)), std::string(cols(r, 3))});
  });
}

Status<FeedError> read_stop_times(ZipArchive& a, GtfsFeed& feed) {
  static constexpr const char* kNames[] = {
      "trip_id",       "stop_id",       "arrival_time", "departure_time",
      "stop_sequence", "pickup_type",   "drop_off_type", "shape_dist_traveled",
      // GTFS-Flex columns (8 to 13): a non-empty value in any marks the trip.
      "start_pickup_drop_off_window", "end_pickup_drop_off_window", "location_id",
      "location_group_id", "pickup_booking_rule_id", "drop_off_booking_rule_id"};
  constexpr std::size_t kFirstFlex = 8, kEnd = 14;
  static_assert(kEnd == sizeof(kNames) / sizeof(kNames[0]));
  Columns cols(kNames);
  // Whether the header has any GTFS-Flex column, decided at the first row
  // with a trip_id; without such columns no row is examined for them.
  enum class Flex { Unknown, Some, None } flex = Flex::Unknown;
  return read_table(a, "stop_times.txt", [&](const CsvRecord& r) {
    cols.bind(r);
    std::string_view trip = cols(r, 0);
    if (trip.empty()) return;
    if (flex == Flex::Unknown) {
      flex = Flex::None;
      for (std::size_t k = kFirstFlex; k < kEnd; ++k)
        if (cols.present(k)) flex = Flex::Some;
    }
    if (flex == Flex::Some) {
      for (std::size_t k = kFirstFlex; k < kEnd; ++k) {
        if (cols(r, k).empty()) continue;
        feed.flex_trip_ids.emplace(trip);
        break;
      }
    }
    feed.stop_times.push_back(GtfsStopTime{
        std::string(trip), std::string(cols(r, 1)), parse_gtfs_time(cols(r, 2)),
        parse_gtfs_time(cols(r, 3)), int_value(cols(r, 4)), int_value(cols(r, 5)),
        int_value(cols(r, 6)), double_value(cols(r, 7))});
  }, &feed.stop_times);
}

}  // namespace

// ---- calendar, calendar dates, frequencies, shapes ---------------------------

Status<FeedError> read_calendar(ZipArchive& a, GtfsFeed& feed) {
  static constexpr const char* kNames[] = {"service_id", "monday",   "tuesday",    "wednesday",
                                           "thursday",   "friday",   "saturday",   "sunday",
                                           "start_date", "end_date"};
  Columns cols(kNames);
  return read_table(a, "calendar.txt", [&](const CsvRecord& r) {
    cols.bind(r);
    feed.calendars.push_back(GtfsCalendar{
        std::string(cols(r, 0)), flag_value(cols(r, 1)), flag_value(cols(r, 2)),
        flag_value(cols(r, 3)), flag_value(cols(r, 4)), flag_value(cols(r, 5)),
        flag_value(cols(r, 6)), flag_value(cols(r, 7)), int_value(cols(r, 8)),
        int_value(cols(r, 9))});
  });
}

Status<FeedError> read_calendar_dates(ZipArchive& a, GtfsFeed& feed) {
  static constexpr const char* kNames[] = {"service_id", "date", "exception_type"};
  Columns cols(kNames);
  return read_table(a, "calendar_dates.txt", [&](const CsvRecord& r) {
    cols.bind(r);
    std::optional<std::int32_t> date;
    if (auto d = parse_gtfs_date(cols(r, 1))) date = static_cast<std::int32_t>(*d);
    feed.calendar_dates.push_back(
        GtfsCalendarDate{std::string(cols(r, 0)), date, int_value(cols(r, 2))});
  });
}

Status<FeedError> read_frequencies(ZipArchive& a, GtfsFeed& feed) {
  static constexpr const char* kNames[] = {"trip_id", "start_time", "end_time", "headway_secs",
                                           "exact_times"};
  Columns cols(kNames);
  return read_table(a, "frequencies.txt", [&](const CsvRecord& r) {
    cols.bind(r);
    feed.frequencies.push_back(GtfsFrequency{
        std::string(cols(r, 0)), parse_gtfs_time(cols(r, 1)).value_or(kUnreadableInt),
        parse_gtfs_time(cols(r, 2)).value_or(kUnreadableInt), int_value(cols(r, 3)),
        flag_value(cols(r, 4))});
  });
}

Status<FeedError> read_shapes(ZipArchive& a, GtfsFeed& feed) {
  static constexpr const char* kNames[] = {"shape_id", "shape_pt_sequence", "shape_pt_lon",
                                           "shape_pt_lat", "shape_dist_traveled"};
  Columns cols(kNames);
  // Rows of one shape usually come together: keep the maps of the last shape.
  std::string last_id;
  std::map<std::int32_t, std::pair<double, double>>* points = nullptr;
  std::map<std::int32_t, double>* distances = nullptr;
  return read_table(a, "shapes.txt", [&](const CsvRecord& r) {
    cols.bind(r);
    std::string_view id = cols(r, 0);
    if (id.empty()) return;
    const std::int32_t seq = int_value(cols(r, 1));
    const double lon = double_value(cols(r, 2)), lat = double_value(cols(r, 3));
    const double dist = double_value(cols(r, 4));
    if (!points || id != last_id) {
      last_id.assign(id);
      distances = &feed.shape_distances[last_id];
      points = &feed.shape_points[last_id];
    }
    // A repeated sequence number replaces the earlier row in both maps.
    // Sequences mostly ascend, so the end is the usual insertion point.
    distances->insert_or_assign(distances->end(), seq, dist);
    points->insert_or_assign(points->end(), seq, std::pair<double, double>(lon, lat));
  });
}

Result<GtfsFeed, FeedError> read_feed_tables(ZipArchive& archive) {
  GtfsFeed feed;
  VK_CHECK(read_agency(archive, feed));
  VK_CHECK(read_feed_info(archive, feed));
  VK_CHECK(read_stops(archive, feed));
  VK_CHECK(read_routes(archive, feed));
  VK_CHECK(read_trips(archive, feed));
  VK_CHECK(read_stop_times(archive, feed));
  VK_CHECK(read_calendar(archive, feed));
  VK_CHECK(read_calendar_dates(archive, feed));
  VK_CHECK(read_frequencies(archive, feed));
  VK_CHECK(read_shapes(archive, feed));
  return feed;
}

namespace {

Result<FeedLoad, FeedError> load_opened(ZipArchive& archive) {
  auto feed = read_feed_tables(archive);
  if (!feed.ok()) return err(std::move(feed).error());
  FeedLoad load;
  load.feed = std::move(feed).value();
  for (const char* table : kFeedTables) {
    const ZipEntry* e = find_entry(archive, table);
    if (e && e->name != table) load.subdirectory_tables.push_back(e->name);
  }
  load.agency_missing = find_entry(archive, "agency.txt") == nullptr;
  return load;
}

// Opens the archive and loads it. An allocation failure inside a member is
// the member's error (read_table); one elsewhere (the directory, the list of
// folders' tables) is the feed's.
template <class Bytes>
Result<FeedLoad, FeedError> load_bytes(std::string_view name, Bytes&& bytes,
                                       std::uint64_t entry_limit, std::uint64_t total_limit,
                                       std::size_t piece_bytes = kZipPieceBytes,
                                       std::uint64_t whole_inflate_bytes = kZipWholeInflateBytes) {
  try {
    auto opened = open_zip_archive(std::forward<Bytes>(bytes), entry_limit, total_limit);
    if (!opened.ok()) return err(with_context(name, FeedError::zip(std::move(opened).error())));
    opened->piece_bytes = piece_bytes;
    opened->whole_inflate_bytes = whole_inflate_bytes;
    auto load = load_opened(*opened);
    if (!load.ok()) return err(with_context(name, std::move(load).error()));
    return load;
  } catch (const std::bad_alloc&) {
    return err(with_context(name, FeedError::message(memory_failure_text("the feed"))));
  }
}

}  // namespace

Result<FeedLoad, FeedError> load_feed(std::string_view name, std::span<const std::uint8_t> bytes,
                                      std::uint64_t entry_limit, std::uint64_t total_limit) {
  return load_bytes(name, bytes, entry_limit, total_limit);
}

Result<FeedLoad, FeedError> load_feed(std::string_view name, std::vector<std::uint8_t> bytes,
                                      std::uint64_t entry_limit, std::uint64_t total_limit) {
  return load_bytes(name, std::move(bytes), entry_limit, total_limit);
}

Result<FeedLoad, FeedError> load_feed_in_pieces(std::string_view name,
                                                std::span<const std::uint8_t> bytes,
                                                std::uint64_t entry_limit,
                                                std::uint64_t total_limit, std::size_t piece_bytes,
                                                std::uint64_t whole_inflate_bytes) {
  return load_bytes(name, bytes, entry_limit, total_limit, piece_bytes, whole_inflate_bytes);
}

}  // namespace velkora
