// The error record, the table procedure and the driver of the validation run.
#include "gtfs/validate.hpp"

#include <array>
#include <cstring>
#include <new>

#include "gtfs/feed_error.hpp"
#include "gtfs/table_read.hpp"

namespace velkora {

// ---- the error record ------------------------------------------------------

namespace {

struct KindInfo {
  std::string_view type;
  Priority priority;
};

// Indexed by GtfsErrorKind.
constexpr std::array<KindInfo, kGtfsErrorKindCount> kKinds = {{
    {"NumberParseError", Priority::High},
    {"TableInSubdirectoryError", Priority::High},
    {"ReferentialIntegrityError", Priority::High},
    {"NoAgencyInFeedError", Priority::High},
    {"TimeParseError", Priority::Medium},
    {"EmptyFieldError", Priority::Medium},
    {"MissingTableError", Priority::Medium},
    {"MissingKeyError", Priority::Medium},
    {"DuplicateKeyError", Priority::Medium},
    {"EmptyTableError", Priority::Medium},
    {"UnsupportedFlexError", Priority::Medium},
    {"RestrictedBookingError", Priority::Medium},
    {"SuspectStopLocationError", Priority::Medium},
    {"ForbiddenFieldError", Priority::Medium},
    {"RangeError", Priority::Low},
    {"URLParseError", Priority::Low},
    {"GeneralError", Priority::Unknown},
}};
// Ties the count to General being the last enumerator. The order of the rows is not checked: a new
// kind needs its row at the position of its enum value, or later kinds take on their neighbour's
// name and priority.
static_assert(static_cast<std::size_t>(GtfsErrorKind::General) + 1 == kGtfsErrorKindCount,
              "one name and priority per kind");

}  // namespace

std::string_view priority_text(Priority p) noexcept {
  switch (p) {
    case Priority::High: return "HIGH";
    case Priority::Medium: return "MEDIUM";
    case Priority::Low: return "LOW";
    case Priority::Unknown: return "UNKNOWN";
  }
  // Reached only by a value that is none of the enumerators.
  return "UNKNOWN";
}

// The index is not checked, so k must be one of the enumerators.
std::string_view gtfs_error_type(GtfsErrorKind k) noexcept {
  return kKinds[static_cast<std::size_t>(k)].type;
}

Priority gtfs_error_priority(GtfsErrorKind k) noexcept {
  return kKinds[static_cast<std::size_t>(k)].priority;
}

// Builds the finding in place at the end of the list, with type and priority looked up from the
// kind so that callers cannot mismatch them. An absent field or id stays unset, which differs from
// one that is present but empty.
void push_gtfs_error(std::vector<GtfsError>& errors, std::string_view file, std::int32_t line,
                     GtfsErrorKind kind, std::optional<std::string_view> field,
                     std::optional<std::string_view> id) {
  GtfsError& e = errors.emplace_back();
  e.file.assign(file);
  e.line = line;
  e.type = gtfs_error_type(kind);
  if (field) e.field.emplace(*field);
  if (id) e.id.emplace(*id);
  e.priority = gtfs_error_priority(kind);
}

// ---- state -------------------------------------------------------------------

void set_fatal_error(ValidationState& state, std::string message) {
  // Only the first message is kept. Setting it does not stop the run: the following tables are
  // still read, and a failure to read one of them is returned in its place.
  if (!state.fatal) state.fatal = std::move(message);
}

// Tells whether a value is new for its column, and records it if so: for one column the values A,
// B, A give true, true, false. Each column has its own set, so the same value under two columns is
// new in both.
bool ReferenceRegistry::first_use(std::string_view column, std::string_view value) {
  TextSet* seen = nullptr;
  // Callers pass static column names: the address usually decides at once.
  for (Column& c : columns_)
    if (c.text == column.data() || c.name == column) {
      seen = &c.values;
      break;
    }
  // The pointer is taken after the column is appended, because growing the list may move the sets
  // already in it.
  if (!seen) seen = &columns_.emplace_back(Column{column.data(), std::string(column), TextSet{}}).values;
  if (seen->find(value) != seen->end()) return false;
  seen->emplace(value);
  return true;
}

// Remembers where each column stands in the header, so that find_column runs once per name and not
// once per row. Rows that ask for a, b, c in turn leave next_ at 3; the next row finds a by the
// scan, which sets next_ to 1, and then b and c match at once. Names are compared by address, and
// the positions hold for one header only, so each table needs its own object.
std::size_t AskedColumns::position(ColumnName column, const std::vector<std::string>& header) {
  const char* name = column.text().data();
  if (next_ < entries_.size() && entries_[next_].name == name) return entries_[next_++].position;
  for (std::size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i].name == name) {
      next_ = i + 1;
      return entries_[i].position;
    }
  std::size_t pos = find_column(header, column.text());
  entries_.push_back({name, pos});
  next_ = entries_.size();
  return pos;
}

// ---- the table procedure -------------------------------------------------------

namespace {

bool in_macosx_folder(std::string_view name) { return name.starts_with("__MACOSX"); }

// An entry holding the table `file_name` inside a folder.
bool in_subdirectory(std::string_view entry, std::string_view file_name) {
  return entry.size() > file_name.size() && entry.ends_with(file_name) &&
         entry[entry.size() - file_name.size() - 1] == '/' && !in_macosx_folder(entry);
}

}  // namespace

// Finds the member of one table, hands each row after the header to the handler, and adds findings
// about the table as a whole. A missing or empty table is a finding and not a failure; an error is
// returned only when the member cannot be read to its end.
Status<std::string> validate_table(ValidationState& state, ZipArchive& archive,
                                   std::string_view table, bool required, RowHandler handler) {
  std::string file_name(table);
  file_name += ".txt";

  const ZipEntry* entry = nullptr;
  const auto& entries = archive.entries;
  // Searching from the back makes the last entry win when the archive holds the same name twice.
  for (auto it = entries.rbegin(); it != entries.rend() && !entry; ++it)
    if (it->name == file_name) entry = &*it;
  const bool exact = entry != nullptr;
  if (!exact) {
    // The loop does not stop at a match: every copy in a folder gets its own finding, and the last
    // one is the one read.
    for (const ZipEntry& e : entries)
      if (in_subdirectory(e.name, file_name)) {
        push_gtfs_error(state.errors, table, 0, GtfsErrorKind::TableInSubdirectory);
        entry = &e;
      }
    // A required table found only in a folder is reported as missing too, although its rows are
    // still checked.
    if (required) push_gtfs_error(state.errors, table, 0, GtfsErrorKind::MissingTable);
  }
  if (!entry) return Unit{};

  AskedColumns asked;
  // Counts records and not text lines: the first row after the header gets 2, and a quoted field
  // with a line break inside does not advance it further.
  std::uint64_t counter = 1;  // the header
  auto handle = [&](const CsvRecord& record) {
    ++counter;
    const RowContext row{table, record, asked, counter};
    handler(state, row);
  };
  // A byte-order mark of the table's own is skipped before the CSV reader
  // skips one of its own.
  TableReadOptions options;
  options.byte_order_marks = 2;
  auto read = read_table_member(archive, *entry, handle, options);
  if (!read.ok()) {
    const TableReadError& e = read.error();
    switch (e.kind()) {
      case TableReadError::Kind::Zip: return err(zip_error_message(*e.zip_error()));
      case TableReadError::Kind::Csv: return err(file_name + " " + e.csv_error().text());
      case TableReadError::Kind::OutOfMemory: break;
    }
    return err(e.memory_text());
  }

  // No record at all: not even a header.
  if (*read == 0) push_gtfs_error(state.errors, table, 0, GtfsErrorKind::EmptyTable);
  // Also holds when there was no header, so a member without any record gets two of these findings
  // and a header without rows gets one.
  if (counter < 2) push_gtfs_error(state.errors, table, 0, GtfsErrorKind::EmptyTable);
  return Unit{};
}

// ---- the run -------------------------------------------------------------------

Status<std::string> read_validated_tables(ValidationState& state, ZipArchive& archive) {
  // Findings are appended as the tables are read, so this order is also the order of the report.
  // Checks that need several tables come after the last of them.
  VK_CHECK(validate_table(state, archive, "feed_info", false, validate_feed_info));
  VK_CHECK(validate_table(state, archive, "agency", true, validate_agency));
  VK_CHECK(validate_table(state, archive, "calendar", false, validate_calendar));
  VK_CHECK(validate_table(state, archive, "calendar_dates", false, validate_calendar_dates));
  // The unset key stands for a row without service_id. It is looked for after both calendar
  // tables, since either may have added it.
  if (state.service_dates.contains(std::nullopt))
    set_fatal_error(state,
                    "a calendar or calendar_dates row without service_id makes the feed "
                    "unreadable (its services cannot be stored)");
  VK_CHECK(validate_table(state, archive, "fare_attributes", false, validate_fare_attributes));
  VK_CHECK(validate_table(state, archive, "fare_rules", false, validate_fare_rules));
  if (state.fare_ids.contains(std::nullopt))
    set_fatal_error(state,
                    "a fare_attributes or fare_rules row without fare_id makes the feed "
                    "unreadable (its fares cannot be stored)");
  VK_CHECK(read_routes_checked(state, archive));
  VK_CHECK(read_shapes_checked(state, archive));
  VK_CHECK(read_stops_checked(state, archive));
  VK_CHECK(read_transfers_checked(state, archive));
  VK_CHECK(read_trips_checked(state, archive));
  VK_CHECK(read_frequencies_checked(state, archive));

  VK_CHECK(read_locations_checked(state, archive));
  VK_CHECK(read_location_groups_checked(state, archive));
  VK_CHECK(read_location_group_stops_checked(state, archive));
  if (state.location_group_without_id)
    set_fatal_error(state,
                    "a location_groups row without location_group_id makes the feed unreadable "
                    "(its groups cannot be stored)");
  VK_CHECK(read_stop_times_checked(state, archive));
  // Runs after the tables have been read; its message is dropped if an earlier step has already
  // set a fatal one.
  if (auto message = check_pattern_inputs(state)) set_fatal_error(state, std::move(*message));
  check_gtfs_feed(state);
  return Unit{};
}

Result<std::vector<GtfsError>, std::string> validate_gtfs_zip(std::span<const std::uint8_t> bytes) {
  return validate_gtfs_zip_in_pieces(bytes, kZipPieceBytes);
}

Result<std::vector<GtfsError>, std::string> validate_gtfs_zip_in_pieces(
    std::span<const std::uint8_t> bytes, std::size_t piece_bytes, std::uint64_t whole_inflate_bytes) {
  // An allocation failure inside a member is that member's failure (the
  // table procedure, the locations.geojson step); one elsewhere (the
  // directory, the checks after the tables) is the feed's.
  try {
    auto opened = read_central_directory(bytes);
    if (!opened.ok()) return err(zip_error_message(opened.error()));
    ZipArchive archive = std::move(opened).value();
    // Both sizes must be set before the first member is read. They decide how members are
    // extracted, and callers can vary them to make table data arrive in smaller pieces.
    archive.piece_bytes = piece_bytes;
    archive.whole_inflate_bytes = whole_inflate_bytes;
    ValidationState state;
    VK_CHECK(read_validated_tables(state, archive));
    // A fatal message replaces the whole report: the findings gathered so far are dropped with the
    // state.
    if (state.fatal) return err(std::move(*state.fatal));
    // The explicit move is needed because a member of a local object is not moved from implicitly
    // on return.
    return std::move(state.errors);
  } catch (const std::bad_alloc&) {
    return err(memory_failure_text("the feed"));
  }
}

// Puts the feed's name in front of a failure, as in "text.zip: malformed zip file: ...", so that a
// caller with several feeds can tell them apart. Findings pass through without the name.
Result<std::vector<GtfsError>, FeedError> gtfs_errors_of_zip(
    std::string_view name, std::span<const std::uint8_t> bytes) {
  auto r = validate_gtfs_zip(bytes);
  if (!r.ok())
    return err(with_context(name, FeedError::message(std::move(r).error())));
  return std::move(r).value();
}

}  // namespace velkora
