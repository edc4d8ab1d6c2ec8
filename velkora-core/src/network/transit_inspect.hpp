// Descriptions of a network's public transport for the inspection routines:
// the stops with their street links, one row per trip pattern with its route,
// mode and line, and the dates on which the timetable runs. A network without
// feeds gives empty columns; none of these reads its transit layer then.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/core_error.hpp"
#include "base/result.hpp"
#include "network/network.hpp"
#include "transit/mode.hpp"

namespace velkora {

// One entry per stop, in the layer's stop order.
struct TransitStopColumns {
  std::vector<int32_t> stop_index;  // counted from 0
  std::vector<std::string> stop_id;
  std::vector<std::optional<std::string>> stop_name;  // absent when the stop has none
  // Degrees of the stop's street vertex (its fixed-point value / 1e7);
  // absent when the stop is not linked.
  std::vector<std::optional<double>> lat;
  std::vector<std::optional<double>> lon;
  std::vector<bool> linked;  // the stop has a street vertex
};

TransitStopColumns transit_stops(const Network& network);

// One row per trip pattern, in pattern order. The agency and name columns are
// absent where the route has none or the pattern has no route; a pattern
// without a route shows the route_id that its trips name.
struct TransitRouteRow {
  std::optional<std::string> agency_id;
  std::optional<std::string> agency_name;
  std::string route_id;
  std::optional<std::string> long_name;
  std::optional<std::string> short_name;
  TransitMode mode = TransitMode::BUS;
};

// The rows and the points of all their lines, row after row: the points of
// row i are points[point_offsets[i]] up to points[point_offsets[i + 1]].
struct TransitRoutes {
  std::vector<TransitRouteRow> rows;
  std::vector<size_t> point_offsets{0};  // one more than there are rows; the first is 0
  std::vector<ShapePoint> points;        // (longitude, latitude) in degrees
};

// The rows of every pattern. A pattern's line is its shape's points when it
// has a shape, else the street vertices of its linked stops in travel order
// (stops without a vertex give no point). The mode comes from the route's
// route_type (the pattern's own without a route); one that maps to no mode
// fails the whole table with "Unknown GTFS route_type code: {route_type}".
Result<TransitRoutes, CoreError> transit_routes(const Network& network);

// The points of row `row` (below routes.rows.size()).
std::span<const ShapePoint> route_points(const TransitRoutes& routes, size_t row);

// A date written yyyymmdd from 10000101 to 99991231, with a month of 1 to 12
// and a day within the month (29 February in leap years).
bool is_calendar_date(uint32_t value) noexcept;

// The dates, yyyymmdd, on which at least one service that some trip uses
// runs, ascending and distinct: each such service's calendar walked day by
// day and its exception dates (those that are calendar dates). A used
// service whose calendar start or end is no calendar date fails with
// "Cannot discover operating dates for service '{service_id}': invalid
// calendar bounds {start} to {end}. Specify dates explicitly or correct the
// GTFS calendar."; a calendar whose start lies after its end gives no date.
Result<std::vector<int32_t>, CoreError> service_dates(const Network& network);

}  // namespace velkora
