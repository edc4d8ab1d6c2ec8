/*
 * Flattens a network's public transport into tables: one row per stop, one row per pattern with
 * its line of points, and the dates on which services run. Without a transit layer each of the
 * three gives an empty result. Stops take their coordinates from the street vertex they are linked
 * to. service_dates makes two passes, first checking calendars and finding the span of dates, then
 * filling a DateBits of that span, which yields the dates sorted and without duplicates.
 */
#include "network/transit_inspect.hpp"

#include <algorithm>
#include <bit>

#include "transit/services.hpp"

namespace velkora {

TransitStopColumns transit_stops(const Network& network) {
  TransitStopColumns c;
  if (!network.has_transit()) return c;
  const TransitLayer& t = *network.transit_layer;
  const StreetLayer& s = network.street_layer;
  const size_t n = t.stop_ids.size();
  c.stop_index.reserve(n);
  c.stop_id.reserve(n);
  c.stop_name.reserve(n);
  c.lat.reserve(n);
  c.lon.reserve(n);
  c.linked.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    c.stop_index.push_back(static_cast<int32_t>(i));
    c.stop_id.push_back(t.stop_ids[i]);
    // The name list may be shorter than the id list; a stop beyond its end has no name.
    c.stop_name.push_back(i < t.stop_names.size() ? t.stop_names[i] : std::nullopt);
    // A negative vertex marks an unlinked stop. It still gets a row, with empty coordinates, so
    // all columns keep the same length.
    const int32_t v = t.stop_vertex[i];
    if (v >= 0) {
      c.lat.emplace_back(s.vertex_lat[static_cast<size_t>(v)] / 1e7);
      c.lon.emplace_back(s.vertex_lon[static_cast<size_t>(v)] / 1e7);
    } else {
      c.lat.emplace_back();
      c.lon.emplace_back();
    }
    c.linked.push_back(v >= 0);
  }
  return c;
}

Result<TransitRoutes, CoreError> transit_routes(const Network& network) {
  TransitRoutes out;
  if (!network.has_transit()) return out;
  const TransitLayer& t = *network.transit_layer;
  const StreetLayer& s = network.street_layer;
  out.rows.reserve(t.patterns.size());
  // route_points reads entries row and row + 1, hence room for one offset more than there are
  // patterns.
  out.point_offsets.reserve(t.patterns.size() + 1);
  for (size_t i = 0; i < t.patterns.size(); ++i) {
    const Pattern& p = t.patterns[i];
    // Stays null when the pattern has no route entry within range; the pattern's own route type
    // and id are used then.
    const Route* route = nullptr;
    if (i < t.pattern_route.size() && t.pattern_route[i].pos() < t.routes.size())
      route = &t.routes[t.pattern_route[i]];
    const int32_t route_type = route ? route->route_type : p.route_type;
    const std::optional<TransitMode> mode = mode_of_route_type(route_type);
    // One unknown code fails the whole call, and the rows made so far are dropped.
    if (!mode) return err(CoreError::message("Unknown GTFS route_type code: " + std::to_string(route_type)));
    TransitRouteRow row;
    row.mode = *mode;
    if (route) {
      row.agency_id = route->agency_id;
      row.agency_name = route->agency_name;
      row.route_id = route->route_id;
      row.long_name = route->route_long_name;
      row.short_name = route->route_short_name;
    } else {
      row.route_id = p.route_id;
    }
    out.rows.push_back(std::move(row));
    // A stored shape is preferred; without one the line runs from stop to stop.
    if (i < t.pattern_shape.size() && t.pattern_shape[i]) {
      const auto& shape = t.shapes[*t.pattern_shape[i]];
      out.points.insert(out.points.end(), shape.begin(), shape.end());
    } else {
      for (uint32_t stop : p.stops) {
        const int32_t v = t.stop_vertex[stop];
        // Unlinked stops have no position and are passed over, so a line can have fewer points
        // than stops, or none.
        if (v < 0) continue;
        out.points.emplace_back(s.vertex_lon[static_cast<size_t>(v)] / 1e7, s.vertex_lat[static_cast<size_t>(v)] / 1e7);
      }
    }
    // The end of this row is the start of the next. A row that adds no points repeats the previous
    // offset and gives an empty span.
    out.point_offsets.push_back(out.points.size());
  }
  return out;
}

// The span points into routes, which must outlive it. The row is not checked and must be below the
// number of rows.
std::span<const ShapePoint> route_points(const TransitRoutes& routes, size_t row) {
  const size_t begin = routes.point_offsets[row], end = routes.point_offsets[row + 1];
  return std::span<const ShapePoint>(routes.points).subspan(begin, end - begin);
}

bool is_calendar_date(uint32_t value) noexcept {
  // The limits keep the year at four digits, 1000 to 9999.
  return value >= 10000101 && value <= 99991231 && is_yyyymmdd_date(value);
}

namespace {

std::string bounds_text(const std::string& service_id, int32_t start, int32_t end) {
  return "Cannot discover operating dates for service '" + service_id + "': invalid calendar bounds " +
         std::to_string(start) + " to " + std::to_string(end) +
         ". Specify dates explicitly or correct the GTFS calendar.";
}

// The distinct dates of a call, one bit per yyyymmdd value from `lo` on.
class DateBits {
 public:
  // Needs lo <= hi. 20240101 to 20241231 differ by 1130, which takes 18 words; values in between
  // that are no dates just leave their bits at zero.
  DateBits(uint32_t lo, uint32_t hi) : lo_(lo), words_((hi - lo) / 64 + 1, 0) {}
  // The date must lie within the span given to the constructor, as nothing is checked here. With
  // lo = 20240101, 20240301 is bit 200: word 3, bit 8. Adding a date twice sets the same bit.
  void add(uint32_t date) noexcept {
    const uint32_t b = date - lo_;
    words_[b / 64] |= uint64_t{1} << (b % 64);
  }
  std::vector<int32_t> ascending() const {
    std::vector<int32_t> out;
    size_t n = 0;
    // Counting the bits first lets the result be allocated once.
    for (uint64_t w : words_) n += static_cast<size_t>(std::popcount(w));
    out.reserve(n);
    // The position of the lowest set bit gives the date, and w &= w - 1 clears that bit, so dates
    // come out ascending: 1010 in binary gives 1, then 3.
    for (size_t i = 0; i < words_.size(); ++i)
      for (uint64_t w = words_[i]; w != 0; w &= w - 1)
        out.push_back(static_cast<int32_t>(lo_ + i * 64 + static_cast<uint32_t>(std::countr_zero(w))));
    return out;
  }

 private:
  uint32_t lo_;
  std::vector<uint64_t> words_;
};

// Adds the days from `start` to `end` (calendar dates, start <= end) on
// which the calendar runs. A date runs by its weekday flag unless an
// exception decides: `removed` (ascending) holds the exception dates of the
// range on which it does not run; the added ones come with the exceptions.
// So the walk decides each day as service_runs_on does, without a lookup.
void add_calendar_days(DateBits& bits, const Service& service, uint32_t start, uint32_t end,
                       const std::vector<uint32_t>& removed) {
  uint32_t year = start / 10000, month = (start / 100) % 100, day = start % 100;
  // Looked up once for the start, then stepped by one for each day, whether the service runs or
  // not.
  uint32_t weekday = weekday_index(start);
  size_t next_removed = 0;
  // Month by month: within a month the next date is the one after; then the
  // first of the next month, or of January of the next year.
  for (uint32_t first = start; first <= end;) {
    // Taking the day off and adding the month's length gives its last date: 20240215 - 15 + 29 =
    // 20240229.
    const uint32_t last = std::min(end, first - day + days_in_month(year, month));
    for (uint32_t k = first; k <= last; ++k) {
      if (service.weekdays[weekday]) {
        while (next_removed < removed.size() && removed[next_removed] < k) ++next_removed;
        if (next_removed == removed.size() || removed[next_removed] != k) bits.add(k);
      }
      weekday = weekday == 6 ? 0 : weekday + 1;
    }
    // Later months are entered on their first day, and the end of the month is computed from day.
    day = 1;
    if (month < 12) {
      ++month;
    } else {
      month = 1;
      ++year;
    }
    first = year * 10000 + month * 100 + 1;
  }
}

}  // namespace

Result<std::vector<int32_t>, CoreError> service_dates(const Network& network) {
  if (!network.has_transit()) return std::vector<int32_t>{};
  const TransitLayer& t = *network.transit_layer;
  const size_t n = t.services.size();
  // Only services that some trip uses contribute dates or can fail the call.
  std::vector<uint8_t> used(n, 0);
  for (const Pattern& p : t.patterns)
    for (const Trip& trip : p.trips)
      if (trip.service < n) used[trip.service] = 1;

  // The bounds of every used calendar first, in service order: a failure
  // discards every date anyway. Meanwhile the span of all dates to add.
  uint32_t lo = UINT32_MAX, hi = 0;
  for (size_t i = 0; i < n; ++i) {
    if (!used[i]) continue;
    const Service& s = t.services[i];
    if (s.has_calendar) {
      // A negative value becomes a huge unsigned one and fails the range check.
      const auto start = static_cast<uint32_t>(s.start_date), end = static_cast<uint32_t>(s.end_date);
      if (!is_calendar_date(start) || !is_calendar_date(end))
        return err(CoreError::message(
            bounds_text(i < t.service_ids.size() ? t.service_ids[i] : std::string(), s.start_date, s.end_date)));
      // A calendar that ends before it starts is no error; it simply adds no days.
      if (start <= end) {
        lo = std::min(lo, start);
        hi = std::max(hi, end);
      }
    }
    for (const auto& [date, runs] : s.exceptions) {
      const auto x = static_cast<uint32_t>(date);
      // A removed date adds nothing, so it does not widen the span.
      if (!runs || !is_yyyymmdd_date(x)) continue;
      lo = std::min(lo, x);
      hi = std::max(hi, x);
    }
  }
  if (lo > hi) return std::vector<int32_t>{};

  DateBits bits(lo, hi);
  std::vector<uint32_t> removed;
  for (size_t i = 0; i < n; ++i) {
    if (!used[i]) continue;
    const Service& s = t.services[i];
    const auto start = static_cast<uint32_t>(s.start_date), end = static_cast<uint32_t>(s.end_date);
    // The same condition as in the first pass, so every day walked lies within lo and hi.
    if (s.has_calendar && start <= end) {
      removed.clear();
      for (const auto& [date, runs] : s.exceptions) {
        const auto x = static_cast<uint32_t>(date);
        if (!runs && x >= start && x <= end) removed.push_back(x);
      }
      // The walk goes through this list with a single forward cursor and needs it ascending.
      std::sort(removed.begin(), removed.end());
      add_calendar_days(bits, s, start, end, removed);
    }
    // Added dates may lie outside the calendar or belong to a service without one, so the walk
    // alone would miss them. One that the walk has already set does no harm.
    for (const auto& [date, runs] : s.exceptions) {
      const auto x = static_cast<uint32_t>(date);
      if (is_yyyymmdd_date(x) && service_runs_on(s, x, weekday_index(x))) bits.add(x);
    }
  }
  return bits.ascending();
}

}  // namespace velkora
