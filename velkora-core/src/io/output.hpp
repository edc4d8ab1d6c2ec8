// Result texts and per-origin result files.
//
// Two layers:
//  - text routines shared by every result file (the per-origin files here and
//    the per-pair itinerary and trip-option files): CSV fields with minimal
//    quoting and the rule for ids that become part of file names (numbers by
//    write_number of numerics/number_text.hpp, included here);
//  - the per-origin writers: one CSV file per origin ("{dir}/from_{id}.csv")
//    for street and transit matrices, expanded matrices and accessibility,
//    written whole on scoped threads, CR LF after every line.
//
// Everything here appends to caller buffers or returns values; nothing
// prints, and failures are returned (faults only for broken invariants:
// results and ids that do not match).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/core_error.hpp"
#include "base/result.hpp"
#include "numerics/number_text.hpp"
#include "street/routing/ttm.hpp"
#include "analysis/accessibility.hpp"
#include "analysis/expanded.hpp"
#include "analysis/matrix.hpp"

namespace velkora {

// ---- text formatting -------------------------------------------------------------

// Numbers are written by the rules of numerics/number_text.hpp (write_number
// for every number of a result file).

// Appends `text` as one CSV field: between double quotes, inner quotes
// doubled, when it holds a comma, a double quote, CR or LF; else unchanged
// (nothing else causes quoting, the empty text included).
void write_csv_text(std::string_view text, std::string& out);

// write_csv_text at p (room for 2 * text.size() + 2 bytes); returns the end.
char* put_csv_text(std::string_view text, char* p) noexcept;

// `text` with every double quote doubled.
std::string double_quotes(std::string_view text);

// Why `id` cannot be part of a file name, or nothing. Tested in this order
// over the whole id: "a path separator" ('/' or '\'), "a NUL character",
// "a character Windows does not allow in file names" (" * : < > ? | or a
// character below U+0020). The empty id, dots and blanks are accepted.
std::optional<std::string_view> bad_file_name_char(std::string_view id) noexcept;

// The refusal of the ids that cannot be part of a file name, or nothing when
// every id can:
//   "with output_dir the file names are built from the ids (from_<id>.csv),
//    and {this id|these ids} cannot be part of a file name in the directory
//    ({reason of the first refused id}[, or another character not allowed]):
//    {the refused ids as quoted_text, distinct, in order, joined by ", "}"
// The plural forms are used when more than one distinct id is refused.
std::optional<std::string> refused_ids_message(std::span<const std::string> ids);

// ---- per-pair result files ----------------------------------------------------------
//
// Itineraries and trip options write one file per origin-destination pair,
// "{dir}/from_{origin id}_to_{destination id}.csv", the ids used as they are.

// "from_{from_id}_to_{to_id}.csv".
std::string pair_file_name(std::string_view from_id, std::string_view to_id);
// "{dir}/" then pair_file_name; the separator is always '/'.
std::string pair_file_path(std::string_view dir, std::string_view from_id, std::string_view to_id);

// refused_ids_message over the ids of the pairs in check order: pair by pair
// (as many pairs as both lists hold), its origin id, then its destination id.
std::optional<std::string> refused_pair_ids_message(std::span<const std::string> from_ids,
                                                    std::span<const std::string> to_ids);

// The checked output settings of a request that writes one file per pair.
// The id lists are borrowed and must outlive every use.
struct PairOutput {
  std::string dir;
  std::span<const std::string> from_ids;  // one per pair
  std::span<const std::string> to_ids;    // one per pair
};

// Checks the output settings of a per-pair request before any work, in this
// order (the first failure is the error):
//  1. the directory is not empty: "output$dir is empty: give the directory to
//     write the files into";
//  2. one id per origin and per destination, with the texts of
//     open_output_dir ("output$from_ids must hold one id per origin: it holds
//     {n} ids for {m} origins", then to_ids alike);
//  3. every id can be part of a file name (refused_pair_ids_message);
//  4. no two pairs share a file name (a repeated pair, or "a_to_b" with "c"
//     against "a" with "b_to_c"), names compared byte for byte: "pairs {i}
//     and {j} would both be written to the file {name}; give each
//     origin-destination pair its own ids" (1-based, the first pair whose
//     name equals an earlier pair's, with that earlier pair).
// The texts of 3 and 4 read "cannot write {dir}: " first.
Result<PairOutput, CoreError> open_pair_output(std::string_view dir,
                                               std::span<const std::string> from_ids,
                                               std::span<const std::string> to_ids,
                                               size_t n_origins, size_t n_destinations);

// ---- per-origin result files ------------------------------------------------------

// Chunks of origins hold about this many result values.
inline constexpr uint64_t kChunkValues = 8'388'608;
// ... and never fewer than this many origins.
inline constexpr size_t kMinChunkOrigins = 64;

// The output directory of one request. The id lists are borrowed from the
// caller's output settings and must outlive every use of the OutputDir.
struct OutputDir {
  std::string dir;                       // as given; not checked to exist
  std::span<const std::string> from_ids; // one per origin: the file names
  std::span<const std::string> to_ids;   // one per destination: a row field
  size_t n_threads = 0;                  // writer threads; 0 = all processors
};

// Checks the ids of a request that writes one file per origin, before any
// work, in this order:
//  0. the directory is not empty: "output$dir is empty: give the directory to
//     write the files into";
//  1. one id per origin and per destination: "output$from_ids must hold one
//     id per origin: it holds {n} ids for {m} origins" (and to_ids alike);
//  2. every origin id can be part of a file name (refused_ids_message);
//  3. no origin id comes twice (two origins would write one file):
//     "output$from_ids holds the id {quoted id} more than once".
// Destination ids are never file names and are not checked for characters.
Result<OutputDir, CoreError> open_output_dir(std::string_view dir,
                                             std::span<const std::string> from_ids,
                                             std::span<const std::string> to_ids,
                                             size_t n_origins, size_t n_destinations,
                                             size_t n_threads);

// "{dir}/from_{id}.csv" for the global origin index. Faults when the index is
// not below the number of origin ids.
std::string output_file_path(const OutputDir& out, size_t origin);

// "from_id,to_id" then ",travel_time_p{p}" per percentile, p zero-padded to
// two digits ("travel_time_p05"); no line end.
std::string matrix_header(std::span<const int32_t> percentiles);

// How the origins of a file request are cut: chunk k is origins
// [begin(k), end(k)), computed, written and released before chunk k + 1.
struct OriginChunks {
  size_t chunk_size = 0;  // max(64, 8,388,608 / max(item size, 1))
  size_t n_chunks = 0;    // ceil(n_origins / chunk_size)
  size_t n_origins = 0;   // the number of origin ids
  size_t begin(size_t k) const noexcept { return k * chunk_size; }
  size_t end(size_t k) const noexcept {
    size_t e = (k + 1) * chunk_size;
    return e < n_origins ? e : n_origins;
  }
};
// `item_size`: result values per origin.
OriginChunks origin_chunks(const OutputDir& out, uint64_t item_size) noexcept;

// A file that could not be written.
struct WriteError {
  int code = 0;      // the system's error number
  std::string text;  // "cannot write '{path}': {system text}"
};

// The four writers. Each writes one file per origin of the chunk that has at
// least one row (an origin without rows leaves no file, not even a header),
// replacing a file of the same name whole; local origin i of the chunk is
// global origin first + i. Files are written on worker_count(n_threads,
// origins) threads, one whole-file write each; the contents never depend on
// the thread count. After the first failed file no worker starts another;
// the files already written stay. Returns nothing, or that first failure.
// Results and ids that do not match (more origins than ids from `first` on,
// a destination without an id) are faults.

// Header matrix_header(m.percentiles); one row per destination whose first
// percentile has a value: from id, to id, the minutes per percentile (an
// empty field where absent).
Status<WriteError> write_transit_matrix_files(const OutputDir& out, size_t first,
                                              const TravelTimeMatrix& m);

// Header matrix_header(percentiles); one row per reached destination, its
// minutes repeated once per percentile column.
Status<WriteError> write_street_matrix_files(const OutputDir& out, size_t first,
                                             const StreetTimeMatrix& m,
                                             std::span<const int32_t> percentiles);

// Rows in the order given: from id, to id, departure as HH:MM:SS (hours not
// wrapped at 24), draw; then, with `breakdown`, access, wait, ride, transfer
// and egress times, routes, n_rides and the total; without it the routes and
// the total. A row without a trip leaves all of these fields empty.
Status<WriteError> write_expanded_files(const OutputDir& out, size_t first,
                                        const ExpandedRows& rows, bool breakdown);

// Header "id,opportunity,percentile,cutoff,accessibility"; per opportunity
// (as many as both the array and `opportunities` hold), percentile and
// cutoff, in that nesting: the origin id, the opportunity name, p, c and the
// value by write_number. Zero values are written too.
Status<WriteError> write_accessibility_files(const OutputDir& out, size_t first,
                                             const AccessibilityArray& a,
                                             std::span<const std::string> opportunities);

}  // namespace velkora
