// The per-origin result writers: one CSV file per origin, built in a
// per-thread buffer and written with one whole-file write.
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "io/output.hpp"
#include "io/text_buffer.hpp"
#include "numerics/number_text.hpp"
#include "parallel/workers.hpp"
#include "base/files.hpp"
#include "base/text.hpp"

namespace velkora {

namespace {

constexpr std::string_view kLineEnd = "\r\n";
// This counts characters without a terminator. It sizes the room asked for per integer column and
// the stack buffer for minutes in the street writer.
constexpr size_t kMaxInt32Text = 11;  // "-2147483648"

// Copies without a bounds check and returns the position just past the copy, so calls chain along
// a row. The caller must already have asked the buffer for enough room.
inline char* put_bytes(std::string_view s, char* p) noexcept {
  std::memcpy(p, s.data(), s.size());
  return p + s.size();
}

// Every id as its CSV field, once per writer call rather than once per row.
std::vector<std::string> csv_fields(std::span<const std::string> texts, size_t n) {
  // texts[i] is not range-checked, so n must not exceed texts.size(). Callers run
  // check_destination_ids first, pass the full size, or pass the smaller of two counts.
  std::vector<std::string> out(n);
  for (size_t i = 0; i < n; ++i) write_csv_text(texts[i], out[i]);
  return out;
}

// The frame of every writer: `count` origins of the chunk starting at global
// origin `first`; rows(i, from, buf) appends the rows of local origin i
// (nothing when it has none), `from` being its id as a CSV field.
template <class Rows>
Status<WriteError> write_origin_files(const OutputDir& out, size_t first, size_t count,
                                      std::string_view header, Rows&& rows) {
  const size_t n_ids = out.from_ids.size();
  // Testing first before subtracting keeps n_ids - first from wrapping below zero. With 3 ids,
  // first 3 and count 1, the first test passes and 1 > 0 raises the fault.
  if (first > n_ids || count > n_ids - first)
    internal_error("origins " + std::to_string(first) + ".." + std::to_string(first + count) +
                   " of " + std::to_string(n_ids));
  if (count == 0) return Unit{};
  // slot_mu guards slot while workers run. The read after for_each_index takes no lock.
  std::mutex slot_mu;
  std::optional<WriteError> slot;
  const size_t threads = worker_count(out.n_threads, count);
  struct Scratch {
    TextBuffer buf;
    std::string from;
  };
  // Each worker uses its own entry by worker index, so buffers are reused from one origin to the
  // next without locking.
  std::vector<Scratch> scratch(threads);  // per worker
  // After the first failed file no worker takes another origin.
  for_each_index(threads, count, [&](size_t worker, size_t i) {
    TextBuffer& buf = scratch[worker].buf;
    std::string& from = scratch[worker].from;
    buf.clear();
    buf.append(header);
    buf.append(kLineEnd);
    // The size with just the header line in place. If rows() leaves it unchanged, the origin has
    // no result and no file is written.
    const size_t empty_size = buf.size();
    from.clear();
    // i counts within the chunk and first + i is the global id index: for a chunk starting at 2,
    // local origin 0 takes from_ids[2].
    write_csv_text(out.from_ids[first + i], from);
    rows(i, std::string_view(from), buf);
    if (buf.size() == empty_size) return true;  // no rows: no file
    std::string path = output_file_path(out, first + i);
    if (int e = write_whole_file(path, buf.view())) {
      WriteError we{e, "cannot write '" + path_text(path) + "': " + os_message(e)};
      std::lock_guard<std::mutex> l(slot_mu);
      // Several workers may fail before all have stopped. The first to get the lock is reported,
      // so with more than one thread the reported origin can vary between runs.
      if (!slot) slot = std::move(we);
      return false;
    }
    return true;
  });
  if (slot) return err(std::move(*slot));
  return Unit{};
}

void check_destination_ids(const OutputDir& out, uint64_t n_destinations) {
  // More ids than destinations is accepted here. Fewer is a fault, because csv_fields and the row
  // loops index the ids by destination.
  if (n_destinations > out.to_ids.size())
    internal_error(std::to_string(n_destinations) + " destinations for " +
                   std::to_string(out.to_ids.size()) + " destination ids");
}

}  // namespace

Status<WriteError> write_transit_matrix_files(const OutputDir& out, size_t first,
                                              const TravelTimeMatrix& m) {
  const size_t p = m.percentiles.size();
  const size_t nd = static_cast<size_t>(m.n_destinations);
  // The cell arithmetic below relies on this exact size, with percentiles varying fastest, then
  // destinations, then origins.
  if (m.values.size() != static_cast<size_t>(m.n_origins) * nd * p)
    internal_error("a travel-time matrix of " + std::to_string(m.values.size()) +
                   " values for " + std::to_string(m.n_origins) + " x " + std::to_string(nd) +
                   " x " + std::to_string(p));
  check_destination_ids(out, nd);
  const auto to = csv_fields(out.to_ids, nd);
  const std::string header = matrix_header(m.percentiles);
  return write_origin_files(
      out, first, static_cast<size_t>(m.n_origins), header,
      [&](size_t i, std::string_view from, TextBuffer& buf) {
        // Without percentiles there is no cell[0] to test, so no origin gets a row and no file is
        // written.
        if (p == 0) return;
        auto row = matrix_row(m, i);
        // Upper bound for a row without its destination id: each percentile takes a comma and up
        // to 11 characters, plus the comma after the origin id and the line end. For origin o3 and
        // three percentiles that is 2 + 36 + 1 + 2 = 41.
        const size_t fixed = from.size() + p * (kMaxInt32Text + 1) + 1 + kLineEnd.size();
        for (size_t k = 0; k < nd; ++k) {
          const auto* cell = row.data() + k * p;
          // The first percentile alone decides whether the destination gets a row. Absent, 30, 40
          // gives none, although later values exist.
          if (!cell[0]) continue;
          char* q = buf.room(fixed + to[k].size());
          q = put_bytes(from, q);
          *q++ = ',';
          q = put_bytes(to[k], q);
          for (size_t j = 0; j < p; ++j) {
            *q++ = ',';
            // The comma is already written, so an absent later percentile becomes an empty field:
            // 7, 9, absent ends the row as 7,9, and keeps the column count.
            if (cell[j]) q = put_int(*cell[j], q);
          }
          // The row is usually shorter than the room requested, so commit is given the true end of
          // the written bytes.
          buf.commit(put_bytes(kLineEnd, q));
        }
      });
}

Status<WriteError> write_street_matrix_files(const OutputDir& out, size_t first,
                                             const StreetTimeMatrix& m,
                                             std::span<const int32_t> percentiles) {
  const size_t nd = m.n_destinations;
  // Each origin-destination pair has one cell here, whatever the number of percentiles; the
  // percentiles shape just the columns.
  if (m.cells.size() != m.n_origins * nd)
    internal_error("a street matrix of " + std::to_string(m.cells.size()) + " cells for " +
                   std::to_string(m.n_origins) + " x " + std::to_string(nd));
  check_destination_ids(out, nd);
  const auto to = csv_fields(out.to_ids, nd);
  const std::string header = matrix_header(percentiles);
  const size_t np = percentiles.size();
  return write_origin_files(
      out, first, m.n_origins, header, [&](size_t i, std::string_view from, TextBuffer& buf) {
        const StreetCell* row = m.cells.data() + i * nd;
        const size_t fixed = from.size() + np * (kMaxInt32Text + 1) + 1 + kLineEnd.size();
        for (size_t k = 0; k < nd; ++k) {
          // The flag decides, not the time: a cell reached in 0 minutes still gets a row.
          if (!row[k].reached) continue;
          char minutes[kMaxInt32Text];
          // The time is formatted once and copied into each percentile column. mt points into the
          // local array, so it is valid for this destination only.
          const std::string_view mt(minutes, static_cast<size_t>(
                                                 put_int(row[k].minutes, minutes) - minutes));
          char* q = buf.room(fixed + to[k].size());
          q = put_bytes(from, q);
          *q++ = ',';
          q = put_bytes(to[k], q);
          for (size_t j = 0; j < np; ++j) {
            *q++ = ',';
            q = put_bytes(mt, q);
          }
          buf.commit(put_bytes(kLineEnd, q));
        }
      });
}

Status<WriteError> write_expanded_files(const OutputDir& out, size_t first,
                                        const ExpandedRows& rows, bool breakdown) {
  const std::string_view header =
      breakdown ? "from_id,to_id,departure_time,draw_number,access_time,wait_time,ride_time,"
                  "transfer_time,egress_time,routes,n_rides,total_time"
                : "from_id,to_id,departure_time,draw_number,routes,total_time";
  const size_t n_to = out.to_ids.size();
  // Rows refer to destinations by index, so all ids are prepared and each index is checked as its
  // row is written.
  const auto to = csv_fields(out.to_ids, n_to);
  // Clock, draw, six numbers, n_rides, eleven commas and the line end.
  const size_t fixed = 20 + kMaxInt32Text + 6 * kMaxNumberText + kMaxInt32Text + 11 + 2;
  return write_origin_files(
      out, first, rows.size(), header, [&](size_t i, std::string_view from, TextBuffer& buf) {
        for (const ExpandedRow& r : rows[i]) {
          if (r.destination >= n_to)
            internal_error("destination " + std::to_string(r.destination) + " of " +
                           std::to_string(n_to) + " destination ids");
          // Worst case for the quoted text: every character doubled plus two enclosing quotes. For
          // a,b this reserves 8 bytes, of which 5 are used.
          const size_t routes = r.breakdown ? 2 * r.breakdown->routes.size() + 2 : 0;
          char* q = buf.room(fixed + from.size() + to[r.destination].size() + routes);
          q = put_bytes(from, q);
          *q++ = ',';
          q = put_bytes(to[r.destination], q);
          *q++ = ',';
          q = put_clock(r.departure, q);
          *q++ = ',';
          q = put_int(r.draw, q);
          if (!r.breakdown) {
            // Four fields are already written. The long header has 12 columns and the short one 6,
            // so 8 or 2 commas fill the row with empty fields.
            q = put_bytes(breakdown ? ",,,,,,,," : ",,", q);
          } else {
            const BreakdownRow& b = *r.breakdown;
            if (breakdown) {
              // This order must match the column names in the long header.
              for (double t : {b.access_time, b.wait_time, b.ride_time, b.transfer_time,
                               b.egress_time}) {
                *q++ = ',';
                q = put_number(t, q);
              }
            }
            *q++ = ',';
            q = put_csv_text(b.routes, q);
            if (breakdown) {
              *q++ = ',';
              q = put_int(b.n_rides, q);
            }
            *q++ = ',';
            q = put_number(b.total_time, q);
          }
          buf.commit(put_bytes(kLineEnd, q));
        }
      });
}

Status<WriteError> write_accessibility_files(const OutputDir& out, size_t first,
                                             const AccessibilityArray& a,
                                             std::span<const std::string> opportunities) {
  // The smaller count wins, so columns without a name and names without a column are left out. If
  // either is zero, no file is written.
  const size_t n_columns =
      a.column_count < opportunities.size() ? a.column_count : opportunities.size();
  const auto names = csv_fields(opportunities, n_columns);
  std::vector<std::string> p_text, c_text;
  for (int32_t p : a.percentiles) p_text.push_back(std::to_string(p));
  for (int32_t c : a.cutoffs) c_text.push_back(std::to_string(c));
  const size_t fixed = 2 * kMaxInt32Text + kMaxNumberText + 4 + kLineEnd.size();
  return write_origin_files(
      out, first, accessibility_origin_count(a), "id,opportunity,percentile,cutoff,accessibility",
      [&](size_t i, std::string_view from, TextBuffer& buf) {
        // Cutoffs vary fastest, then percentiles, then opportunities. accessibility_value takes
        // the positions, while the row shows the percentile and cutoff themselves. Zero values are
        // written too, so an origin with all zeros still gets its file.
        for (size_t o = 0; o < n_columns; ++o)
          for (size_t p = 0; p < p_text.size(); ++p)
            for (size_t c = 0; c < c_text.size(); ++c) {
              char* q = buf.room(fixed + from.size() + names[o].size());
              q = put_bytes(from, q);
              *q++ = ',';
              q = put_bytes(names[o], q);
              *q++ = ',';
              q = put_bytes(p_text[p], q);
              *q++ = ',';
              q = put_bytes(c_text[c], q);
              *q++ = ',';
              q = put_number(accessibility_value(a, i, o, p, c), q);
              buf.commit(put_bytes(kLineEnd, q));
            }
      });
}

}  // namespace velkora
