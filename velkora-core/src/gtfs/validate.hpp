// The validation report of a GTFS feed: "what is wrong with my GTFS?".
//
// `validate_gtfs_zip` reads a feed's archive by itself (its own table lookup,
// its own readers, nothing of the loader's results) and checks every table it
// knows, record by record and column by column. The result is either the list
// of findings (`GtfsError`), in the order they were made, or one failure text:
// the archive cannot be opened, a table cannot be extracted or parsed, or a
// defect makes the feed impossible to store (a "fatal" message).
//
// Order of the report: table by table in the order of `read_validated_tables`;
// within a table, the lookup findings (TableInSubdirectoryError, then
// MissingTableError), then the findings of each record in record order, then
// EmptyTableError; within a record, in the order its handler reads the
// columns. Nothing is sorted, merged or de-duplicated. Hash containers serve
// look-ups only; no order that reaches a finding comes from hashing.
//
// Threads: a run owns its `ValidationState` and only reads the archive's
// bytes, so several feeds can be checked at once, and a feed can be checked
// while another thread loads the same bytes. Nothing is printed or thrown for
// any input.
//
// Files: validate.cpp (record, table procedure, driver), validate_fields.cpp
// (field readers, URL rule, reference check), validate_services.cpp
// (feed_info, agency, calendar, calendar_dates, fare tables),
// validate_stops.cpp (stops, transfers), validate_trips.cpp (routes, shapes,
// trips, frequencies), validate_flex.cpp (locations.geojson, location groups,
// stop_times), validate_feed.cpp (the pattern and post-load checks).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "gtfs/csv.hpp"
#include "gtfs/zip.hpp"
#include "gtfs/feed_error.hpp"
#include "base/result.hpp"

namespace velkora {

// ---- the error record ------------------------------------------------------

// Priority of a finding; the codes are fixed. Findings of priority HIGH make
// the network build refuse the feed.
enum class Priority : std::uint8_t { High = 0, Medium = 1, Low = 2, Unknown = 3 };

// "HIGH", "MEDIUM", "LOW" or "UNKNOWN".
std::string_view priority_text(Priority p) noexcept;

// The seventeen kinds of finding. Each kind has one name (the `type` of its
// records) and one priority wherever it is raised.
enum class GtfsErrorKind : std::uint8_t {
  NumberParse,          // "NumberParseError", HIGH: a number that does not read
  TableInSubdirectory,  // "TableInSubdirectoryError", HIGH: a table found only in a folder
  ReferentialIntegrity, // "ReferentialIntegrityError", HIGH: a reference to a key never read
  NoAgencyInFeed,       // "NoAgencyInFeedError", HIGH: routes without any agency
  TimeParse,            // "TimeParseError", MEDIUM
  EmptyField,           // "EmptyFieldError", MEDIUM: a required column absent or empty
  MissingTable,         // "MissingTableError", MEDIUM: a required table not under its name
  MissingKey,           // "MissingKeyError", MEDIUM: a record without its key
  DuplicateKey,         // "DuplicateKeyError", MEDIUM
  EmptyTable,           // "EmptyTableError", MEDIUM: no header, and again no data record
  UnsupportedFlex,      // "UnsupportedFlexError", MEDIUM
  RestrictedBooking,    // "RestrictedBookingError", MEDIUM
  SuspectStopLocation,  // "SuspectStopLocationError", MEDIUM
  ForbiddenField,       // "ForbiddenFieldError", MEDIUM
  Range,                // "RangeError", LOW: a readable value outside its bounds
  UrlParse,             // "URLParseError", LOW
  General,              // "GeneralError", UNKNOWN
};
inline constexpr std::size_t kGtfsErrorKindCount = 17;

// The static name and the priority of a kind.
std::string_view gtfs_error_type(GtfsErrorKind k) noexcept;
Priority gtfs_error_priority(GtfsErrorKind k) noexcept;

// One finding.
struct GtfsError {
  std::string file;     // table name without ".txt" ("stops"), or "locations.geojson"
  std::int32_t line;    // record number, header = 1; 0 for a whole table; -1 for
                        // locations.geojson and Flex trips missing from trips.txt
  std::string_view type;  // the kind's static name, e.g. "NumberParseError"
  std::optional<std::string> field;  // the column concerned
  std::optional<std::string> id;     // the offending or repeated key
  Priority priority;

  bool operator==(const GtfsError&) const = default;
};

// Record counters are unsigned 64-bit; findings keep their low 32 bits as a
// signed number.
inline std::int32_t finding_line(std::uint64_t record) noexcept {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(record));
}

// Appends one finding; `file`, `field` and `id` are copied. Validates nothing.
void push_gtfs_error(std::vector<GtfsError>& errors, std::string_view file, std::int32_t line,
                     GtfsErrorKind kind, std::optional<std::string_view> field = std::nullopt,
                     std::optional<std::string_view> id = std::nullopt);

// ---- the state of one run --------------------------------------------------

// Hash and equality for string-keyed look-ups by std::string_view without
// making a std::string.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept {
    return std::hash<std::string_view>{}(s);
  }
};
using TextSet = std::unordered_set<std::string, TextHash, std::equal_to<>>;
template <class V>
using TextMap = std::unordered_map<std::string, V, TextHash, std::equal_to<>>;

// What the validation keeps of one stops.txt row.
struct ValidatedStop {
  std::optional<std::string> parent_station;  // absent when absent or empty
  std::uint64_t line;                         // record number of the row
  double stop_lat;                            // NaN when absent, empty or unreadable
  double stop_lon;
  std::int32_t location_type;  // 0 absent, -2147483648 unreadable, else as read
  bool has_stop_name;
};

// What the validation keeps of one trips.txt row.
struct TripEntry {
  std::optional<std::string> route_id;
  std::optional<std::string> shape_id;
  std::uint64_t line;  // record number of the row that last set the entry
};

// The stop_id texts of stop_times.txt, each stored once; a stop time holds
// the position of its stop_id. Positions count from 0 in order of first use.
class StopIds {
 public:
  StopIds() = default;
  // Moves keep the texts in place; a copy would leave its keys viewing the
  // original's texts.
  StopIds(const StopIds&) = delete;
  StopIds& operator=(const StopIds&) = delete;
  StopIds(StopIds&&) = default;
  StopIds& operator=(StopIds&&) = default;

  // The position of `id`, appending it at its first use.
  std::uint32_t intern(std::string_view id);
  std::string_view text(std::uint32_t position) const noexcept { return texts_[position]; }
  std::size_t size() const noexcept { return texts_.size(); }

 private:
  std::deque<std::string> texts_;  // stable addresses: the map's keys view them
  std::unordered_map<std::string_view, std::uint32_t> positions_;
};

// A stop time without a stop_id.
inline constexpr std::uint32_t kNoStop = 0xFFFFFFFFu;

// What the validation keeps of one stop_times.txt row.
struct StopTimeEntry {
  std::int32_t stop_sequence;  // 0 absent, -2147483648 unreadable, else as read
  std::uint32_t stop;          // position in StopIds, or kNoStop
  std::uint64_t line;          // record number of the row
  std::int32_t pickup_type;    // as read_int_field returns them
  std::int32_t drop_off_type;
};

// The stop times of each trip (rows without trip_id under their own list).
// While stop_times.txt is read each list is in file order; once the table is
// done (`order_by_sequence`) it is sorted by stop_sequence and, of rows
// sharing a trip and a stop_sequence, only the last one read is kept.
struct TripStopTimes {
  TextMap<std::vector<StopTimeEntry>> by_trip;
  std::vector<StopTimeEntry> without_trip;

  void order_by_sequence();
  // The list of `trip_id`, or an empty one.
  std::span<const StopTimeEntry> of(std::string_view trip_id) const noexcept;
};

// Referencing values already checked, per referencing column name: each
// distinct value is looked up, and reported, once per column name for the
// whole feed (trip_id of frequencies and of stop_times share one set).
class ReferenceRegistry {
 public:
  // True the first time `value` is met under `column`, recording it.
  bool first_use(std::string_view column, std::string_view value);

 private:
  struct Column {
    const char* text;  // the address the name was first given with
    std::string name;
    TextSet values;
  };
  std::vector<Column> columns_;  // a handful of names
};

// The working state of one validation run, made empty by validate_gtfs_zip
// and handed to every reader by exclusive reference.
struct ValidationState {
  std::vector<GtfsError> errors;     // every finding, in the order made
  std::optional<std::string> fatal;  // the first message that makes the feed unreadable

  bool feed_info_seen = false;            // a data row of feed_info.txt was read
  std::set<std::string, std::less<>> agency_ids;  // agency_id, or "NONE" per row without one
  // service_id of each accepted calendar.txt row (absent: a row without one).
  std::unordered_set<std::optional<std::string>> calendar_service_ids;
  // Every service_id of calendar.txt or calendar_dates.txt, with the dates of
  // its calendar_dates rows (absent date: no value or not a date).
  std::unordered_map<std::optional<std::string>, std::unordered_set<std::optional<std::uint32_t>>>
      service_dates;
  // Every fare_id of fare_attributes.txt or fare_rules.txt; true when a
  // fare_attributes row defined it.
  std::unordered_map<std::optional<std::string>, bool> fare_ids;

  TextSet route_ids;  // route_id of routes.txt
  // The distinct shape_pt_sequence values of each shape_id of shapes.txt,
  // ascending (in file order while the table is read, sorted and made
  // distinct once it is done).
  TextMap<std::vector<std::int32_t>> shape_point_sequences;
  // stops.txt rows by stop_id, in byte order of stop_id (walks meet them so).
  std::map<std::string, ValidatedStop, std::less<>> stop_records;
  TextMap<TripEntry> trips;  // trips.txt rows by trip_id

  // Feature ids of locations.geojson (empty without the file).
  TextSet location_ids;
  // locations.geojson holds a zone routing does not support (a MultiPolygon,
  // say): its ids are unknown, so stop_times' location_id references are not
  // judged; the UnsupportedFlexError about the file stands for them.
  bool location_ids_unsupported = false;
  // location_group_id of location_groups.txt; whether a row had none.
  TextSet location_group_ids;
  bool location_group_without_id = false;

  StopIds stop_ids;                // stop_id texts of stop_times.txt
  TripStopTimes trip_stop_times;   // stop times per trip, by stop_sequence
  // Trips with at least one GTFS-Flex stop time; absent: such a stop time
  // without trip_id. Ordered: absent first, then by trip_id bytes.
  std::set<std::optional<std::string>, std::less<>> flex_trips;
  // Whether stop_times.txt's header names a GTFS-Flex column: decided at the
  // table's first data record, none before.
  std::optional<bool> stop_times_flex_columns;

  ReferenceRegistry referenced_ids;
};

// Stores `message` as the run's fatal message unless one is stored already:
// the first one wins.
void set_fatal_error(ValidationState& state, std::string message);

// ---- reading one record ----------------------------------------------------

// A column name of static storage (a string literal). The field readers cache
// each column's header position by the name's address, so a name must not be
// a temporary; the consteval constructor admits only constant texts.
class ColumnName {
 public:
  template <std::size_t N>
  consteval ColumnName(const char (&text)[N]) : text_(text, N - 1) {}
  std::string_view text() const noexcept { return text_; }

 private:
  std::string_view text_;
};

// The header positions a table's readers asked for, by column name identity;
// made empty for each table.
class AskedColumns {
 public:
  // The position of `column` in `header` (last column of that name), or
  // kCsvNoColumn; searched in the header once per name and table.
  std::size_t position(ColumnName column, const std::vector<std::string>& header);

 private:
  struct Entry {
    const char* name;
    std::size_t position;
  };
  std::vector<Entry> entries_;
  // Handlers ask for the columns of every record in the same order, so the
  // entry after the last one found is tried first.
  std::size_t next_ = 0;
};

// The view of one record that the field readers take.
struct RowContext {
  std::string_view file;       // table name without ".txt"; the `file` of findings
  const CsvRecord& record;     // the header and this record's fields
  AskedColumns& asked_columns; // the table's cache
  std::uint64_t line;          // record number, header = 1
};

// Appends a finding of `kind` at this record (and its field and id, when given).
inline void push_row(ValidationState& s, const RowContext& row, GtfsErrorKind kind,
                     std::optional<std::string_view> field = std::nullopt,
                     std::optional<std::string_view> id = std::nullopt) {
  push_gtfs_error(s.errors, row.file, finding_line(row.line), kind, field, id);
}

// An owned copy of an optional view.
inline std::optional<std::string> owned(std::optional<std::string_view> v) {
  return v ? std::optional<std::string>(std::in_place, *v) : std::nullopt;
}

// The record's value of `column`, or absent when the header lacks the column,
// the record is too short to reach it or the value is empty; then, when
// `required`, appends EmptyFieldError.
std::optional<std::string_view> get_field(ValidationState& state, const RowContext& row,
                                          ColumnName column, bool required);

// A Java-syntax 32-bit integer: absent gives `fallback`; unreadable gives
// NumberParseError and -2147483648; outside [minimum, maximum] gives
// RangeError and the value.
std::int32_t read_int_field(ValidationState& state, const RowContext& row, ColumnName column,
                            bool required, std::int32_t minimum, std::int32_t maximum,
                            std::int32_t fallback);

// A Java-syntax double: absent gives NaN; unreadable gives NumberParseError
// and NaN; outside [minimum, maximum] gives RangeError and the value (NaN
// passes every bound).
double read_double_field(ValidationState& state, const RowContext& row, ColumnName column,
                         bool required, double minimum, double maximum);

// A time H:MM:SS (three Java integers once trailing empty parts are dropped):
// TimeParseError otherwise; then a RangeError each for hours above 72,
// minutes of 60 or more and seconds of 60 or more (negatives count as large).
void read_time_field(ValidationState& state, const RowContext& row, ColumnName column,
                     bool required);

// True when the record has a non-empty value in `column` (last header column
// of that name) that splits into three integer parts as read_time_field
// demands. No range check, no finding.
bool is_valid_time(const CsvRecord& record, std::string_view column) noexcept;

// A GTFS date yyyymmdd: absent gives absent; a date outside 20000000 to
// 21009999 gives RangeError and is returned; a text that is not a date makes
// the feed unreadable ("{file}.txt line {line}: {column} '{value}' is not a
// date written YYYYMMDD, and the feed cannot be read") and gives absent.
std::optional<std::uint32_t> read_date_field(ValidationState& state, const RowContext& row,
                                             ColumnName column, bool required);

// An absolute URL of a known scheme (is_absolute_url); URLParseError otherwise.
void read_url_field(ValidationState& state, const RowContext& row, ColumnName column,
                    bool required);

// The URL rule: blanks and controls (code <= 0x20) trimmed, a leading "url:"
// (any case) dropped; a scheme before the first ':' and before any '/', made of
// an ASCII letter then letters, digits, '+', '-', '.', one of http, https,
// ftp, file, jar, jrt, jmod, mailto (any case). mailto passes; jar needs "!/"
// in the rest; the others, when the rest begins with "//", need an authority
// whose host part (after the last '@') is a bracketed literal of hex digits,
// '.' and ':' (then nothing or ':' and a port) or a name with an optional
// port after its last ':'; a port is empty or a Java integer of -1 or more.
bool is_absolute_url(std::string_view text) noexcept;

// The reference rule: the first time `value` is met under `column`, appends
// ReferentialIntegrityError (field `column`, the record's line) unless
// `known(value)`; later uses of the value under that name are not looked up.
template <class Known>
void check_reference(ValidationState& state, const RowContext& row, ColumnName column,
                     std::string_view value, Known&& known) {
  if (!state.referenced_ids.first_use(column.text(), value)) return;
  if (!known(value))
    push_gtfs_error(state.errors, row.file, finding_line(row.line),
                    GtfsErrorKind::ReferentialIntegrity, column.text());
}

// ---- tables and the run ----------------------------------------------------

// Handles one data record of a table: records findings, fills the state.
using RowHandler = void (*)(ValidationState& state, const RowContext& row);

// Finds, reads and checks table `table` (file name `table` + ".txt"):
//  1. the last entry named exactly so; else
//  2. every entry in a folder of that name (its name ends with '/' and the
//     file name; entries under "__MACOSX" are passed over) gets one
//     TableInSubdirectoryError, in archive order, and the last one is read;
//  3. a required table without an exact entry gets MissingTableError;
//  4. each data record goes to `handler` with its record number (header 1);
//  5. no header record gives EmptyTableError, no data record another one.
// The table is read as a stream (read_table_member), a byte-order mark of its
// own skipped before the CSV reader's. Fails, ending the run, when the entry
// cannot be extracted (the ZipError's text), the CSV reader fails ("{table}.txt
// {CsvError text}") or memory runs out ("not enough memory to read {entry}").
Status<std::string> validate_table(ValidationState& state, ZipArchive& archive,
                                   std::string_view table, bool required, RowHandler handler);

// The text of a ZipError as the run reports it.
inline std::string zip_error_message(const ZipError& e) { return e.text(); }

// Every table check of one run, in the fixed order; a failure ends the run.
Status<std::string> read_validated_tables(ValidationState& state, ZipArchive& archive);

// The table readers that read_validated_tables runs after the six tables it
// checks with its own handlers (each a validate_table call).
Status<std::string> read_routes_checked(ValidationState& state, ZipArchive& archive);
Status<std::string> read_shapes_checked(ValidationState& state, ZipArchive& archive);
Status<std::string> read_stops_checked(ValidationState& state, ZipArchive& archive);
Status<std::string> read_transfers_checked(ValidationState& state, ZipArchive& archive);
Status<std::string> read_trips_checked(ValidationState& state, ZipArchive& archive);
Status<std::string> read_frequencies_checked(ValidationState& state, ZipArchive& archive);
Status<std::string> read_location_groups_checked(ValidationState& state, ZipArchive& archive);
Status<std::string> read_location_group_stops_checked(ValidationState& state, ZipArchive& archive);
Status<std::string> read_stop_times_checked(ValidationState& state, ZipArchive& archive);

// The GTFS-Flex zones: the last entry named exactly "locations.geojson" (no
// folder copy counts), or null.
const ZipEntry* find_locations_geojson(const std::vector<ZipEntry>& entries) noexcept;
// Reads locations.geojson when the archive has it: its feature ids become
// `location_ids`; a zone routing does not support gives UnsupportedFlexError
// (file "locations.geojson", line -1, field "geometry"). Fails, ending the
// run, when the entry cannot be extracted or is not GeoJSON of the shape
// GTFS-Flex prescribes (read_locations_geojson's texts).
Status<std::string> read_locations_checked(ValidationState& state, ZipArchive& archive);

// ---- checks of the whole feed -----------------------------------------------

// Whether the feed's trips can be grouped into transit patterns, made only
// when no finding of priority HIGH was recorded. Trips (GTFS-Flex ones left
// out) are grouped by route_id and the stops, pickup_type and drop_off_type
// of their stop times in stop_sequence order; patterns are taken in order of
// their first trip_id (bytes ascending) and each is checked through its
// representative trip (representative_trip): a shape of a single point,
// a stop time without stop_id, a first or last stop without stop_name. The
// first problem is the result, a message that makes the feed unreadable.
std::optional<std::string> check_pattern_inputs(const ValidationState& state);

// The trip of a pattern that stands for it: the one Java's HashMap, made
// with initial capacity 4 and given the pattern's trip_ids in this order,
// would iterate first. With n trips the table has the smallest power-of-two
// capacity C >= 4 with n <= C / 4 * 3; each trip_id's String.hashCode h is
// spread to (h ^ (h >>> 16)) & (C - 1); the lowest bucket wins, ties go to
// the earlier trip. (A Java table whose bucket reaches nine keys is resized
// or treeified and may order otherwise.) `trips` must not be empty.
std::size_t representative_trip(std::span<const std::string_view> trips);

// The checks after every table is read, appending their findings; run last,
// also after a fatal message:
//  1. no service at all: GeneralError (calendar, line 0, field service_id);
//  2. parent stations, in stop_id order: EmptyFieldError where location_type
//     2 to 4 needs one, ForbiddenFieldError for a station with one,
//     ReferentialIntegrityError for an unknown parent, RangeError for a
//     parent of the wrong location_type (a station; a platform for a
//     boarding area); location_types outside 0 to 4 are not judged;
//  3. stops outside the populated cells of population_grid(), in stop_id
//     order: SuspectStopLocationError (field stop_id, id the stop_id);
//  4. each GTFS-Flex trip: UnsupportedFlexError in trips (field trip_id,
//     the trip's line, -1 when trips.txt lacks it), then one in stop_times
//     (field stop_id) per stop time of the trip that has a stop_id.
void check_gtfs_feed(ValidationState& state);

// Row handlers of the tables that read_validated_tables checks itself.
void validate_feed_info(ValidationState& state, const RowContext& row);
void validate_agency(ValidationState& state, const RowContext& row);
void validate_calendar(ValidationState& state, const RowContext& row);
void validate_calendar_dates(ValidationState& state, const RowContext& row);
void validate_fare_attributes(ValidationState& state, const RowContext& row);
void validate_fare_rules(ValidationState& state, const RowContext& row);

// The report of one archive (bytes only read): the findings, or the failure
// text ("malformed zip file: ...", a table's extraction or CSV failure, "not
// enough memory to read {member}", or the first fatal message). Limits: those
// of read_central_directory (4 GiB per entry, 8 GiB extracted in total). Two
// runs over the same bytes give the same result. Tables are read as streams
// (gtfs/table_read.hpp), so the memory of a run follows what the tables hold.
Result<std::vector<GtfsError>, std::string> validate_gtfs_zip(std::span<const std::uint8_t> bytes);
// The same with the tables read in pieces of at most `piece_bytes`, and the
// deflated ones larger than `whole_inflate_bytes` inflated as streams (see
// ZipArchive): for tests and fuzzers, which show that where the pieces end
// changes nothing.
Result<std::vector<GtfsError>, std::string> validate_gtfs_zip_in_pieces(
    std::span<const std::uint8_t> bytes, std::size_t piece_bytes,
    std::uint64_t whole_inflate_bytes = kZipWholeInflateBytes);

// validate_gtfs_zip for the routine that lists a feed's errors: a failure
// becomes the feeds case of NetworkBuildError, "{name}: {failure text}".
Result<std::vector<GtfsError>, FeedError> gtfs_errors_of_zip(
    std::string_view name, std::span<const std::uint8_t> bytes);

}  // namespace velkora
