// A GTFS feed as the network build reads it, and the loading of one feed.
//
// The loader is lenient: it never judges a value (that is the validation
// report's work) and fails only when the archive or the CSV reader fails.
// Stored value conventions, one per type:
//   text            the CSV field as read; empty when the column is absent or
//                   the record too short to reach it
//   optional text   none when absent, too short or empty
//   int32           parse_java_int; 0 when absent or empty, kUnreadableInt
//                   (-2147483648) when it does not parse
//   double          parse_java_double; NaN when absent, empty or unreadable
//   optional time   parse_gtfs_time (seconds after midnight); none when absent,
//                   empty or unreadable
//   flag            true only when the field parses as the integer 1
// Rows keep file order; ids are texts; nothing is indexed or deduplicated.
// A row of stops, routes, trips or stop_times without its id is skipped.
#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "gtfs/feed_error.hpp"
#include "gtfs/zip.hpp"
#include "base/result.hpp"

namespace velkora {

// Marks an integer (or a time of frequencies.txt) that does not parse.
inline constexpr std::int32_t kUnreadableInt = std::numeric_limits<std::int32_t>::min();

struct GtfsAgency {
  std::string agency_id;
  std::string agency_name;
};

struct GtfsStop {
  std::string stop_id;  // never empty
  std::string stop_name;
  std::string parent_station;
  double stop_lat;  // degrees, NaN when absent or unreadable
  double stop_lon;
  std::int32_t location_type;
};

struct GtfsRoute {
  std::string route_id;  // never empty
  std::string agency_id;
  std::string route_short_name;
  std::string route_long_name;
  std::int32_t route_type;
};

struct GtfsTrip {
  std::string trip_id;  // never empty
  std::optional<std::string> route_id;
  std::optional<std::string> service_id;
  std::string shape_id;
};

struct GtfsStopTime {
  std::string trip_id;  // never empty
  std::string stop_id;  // empty in GTFS-Flex rows that name a location instead
  std::optional<std::int32_t> arrival_time;    // seconds after midnight
  std::optional<std::int32_t> departure_time;  // seconds after midnight
  std::int32_t stop_sequence;
  std::int32_t pickup_type;
  std::int32_t drop_off_type;
  double shape_dist_traveled;  // NaN when absent or unreadable
};

struct GtfsCalendar {
  std::string service_id;
  bool monday, tuesday, wednesday, thursday, friday, saturday, sunday;
  // The digits yyyymmdd read as an integer, not checked as a date.
  std::int32_t start_date;
  std::int32_t end_date;
};

struct GtfsCalendarDate {
  std::string service_id;
  std::optional<std::int32_t> date;  // yyyymmdd; none unless a valid calendar date
  std::int32_t exception_type;
};

struct GtfsFrequency {
  std::string trip_id;      // may be empty: no row is skipped
  std::int32_t start_time;  // seconds after midnight; kUnreadableInt when absent or unreadable
  std::int32_t end_time;
  std::int32_t headway_secs;
  bool exact_times;
};

// Per shape_id, points by shape_pt_sequence (ascending): (lon, lat) degrees.
using ShapePoints = std::unordered_map<std::string, std::map<std::int32_t, std::pair<double, double>>>;
// Per shape_id, shape_dist_traveled by shape_pt_sequence (NaN kept).
using ShapeDistances = std::unordered_map<std::string, std::map<std::int32_t, double>>;

// The tables of one feed. The hash maps and the set iterate in an arbitrary
// order; nothing that reads them may depend on it.
struct GtfsFeed {
  std::optional<std::string> feed_id;  // first data row of feed_info.txt
  std::vector<GtfsStop> stops;
  std::vector<GtfsRoute> routes;
  std::vector<GtfsTrip> trips;
  std::vector<GtfsStopTime> stop_times;  // file order, not grouped or sorted
  std::vector<GtfsCalendar> calendars;
  std::vector<GtfsCalendarDate> calendar_dates;
  std::vector<GtfsFrequency> frequencies;
  std::vector<GtfsAgency> agencies;
  ShapePoints shape_points;
  ShapeDistances shape_distances;
  // trip_id of every trip with at least one GTFS-Flex stop time; the transit
  // network leaves these trips out.
  std::unordered_set<std::string> flex_trip_ids;
};

// The ten tables of a load, in the order they are read and reported.
inline constexpr const char* kFeedTables[10] = {
    "agency.txt",         "feed_info.txt",  "stops.txt",       "routes.txt", "trips.txt",
    "stop_times.txt",     "calendar.txt",   "calendar_dates.txt", "frequencies.txt", "shapes.txt"};

struct FeedLoad {
  GtfsFeed feed;
  // Full entry names (e.g. "gtfs/stops.txt") of the tables, in kFeedTables
  // order, that were found only inside a folder of the archive.
  std::vector<std::string> subdirectory_tables;
  // No entry serves for agency.txt, at the top or in a folder.
  bool agency_missing = false;
};

// Loads one feed. `name` only labels errors; the bytes are borrowed (kept
// alive by the caller for the call) or handed over; the limits are bytes per
// member and in total (the network build passes kZipEntryLimitBytes and
// kZipTotalLimitBytes). Every failure is a Context error "{name}: {inner}"
// around a Zip or Csv error; nothing of a failed load survives.
// Thread safety: loads of the same bytes may run on several threads at once.
Result<FeedLoad, FeedError> load_feed(std::string_view name, std::span<const std::uint8_t> bytes,
                                      std::uint64_t entry_limit, std::uint64_t total_limit);
Result<FeedLoad, FeedError> load_feed(std::string_view name, std::vector<std::uint8_t> bytes,
                                      std::uint64_t entry_limit, std::uint64_t total_limit);
// load_feed with the tables read in pieces of at most `piece_bytes`, and the
// deflated ones larger than `whole_inflate_bytes` inflated as streams (see
// ZipArchive): for tests and fuzzers, which show that where the pieces end
// changes nothing.
Result<FeedLoad, FeedError> load_feed_in_pieces(std::string_view name,
                                                std::span<const std::uint8_t> bytes,
                                                std::uint64_t entry_limit,
                                                std::uint64_t total_limit, std::size_t piece_bytes,
                                                std::uint64_t whole_inflate_bytes = kZipWholeInflateBytes);

// Reads the ten tables of an opened archive, in kFeedTables order, into a new
// feed; the first Zip or Csv error ends the reading. Absent tables stay empty.
Result<GtfsFeed, FeedError> read_feed_tables(ZipArchive& archive);

// The loaders of the last four tables, used by read_feed_tables. Each reads
// its table when the archive has it, appends to its part of `feed`, and fails
// only with a Zip or Csv error (rows added before it stay).
Status<FeedError> read_calendar(ZipArchive& archive, GtfsFeed& feed);
Status<FeedError> read_calendar_dates(ZipArchive& archive, GtfsFeed& feed);
Status<FeedError> read_frequencies(ZipArchive& archive, GtfsFeed& feed);
Status<FeedError> read_shapes(ZipArchive& archive, GtfsFeed& feed);

}  // namespace velkora
