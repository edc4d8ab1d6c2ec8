// Services of a date: which services of a transit layer run on one calendar
// date, the weekday arithmetic on yyyymmdd dates and the date check that
// every request and the availability count apply first.
//
// Dates are unsigned 32-bit integers written yyyymmdd (20240315 is 15 March
// 2024) on the proleptic Gregorian calendar, years 1 to 9999. Weekdays are
// 0 Monday to 6 Sunday. Everything here only reads the layer and may run on
// any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/ids.hpp"
#include "base/result.hpp"
#include "transit/layer.hpp"

namespace velkora {

// Per service of a layer, in service order: 1 when it runs on the request's
// date, else 0. Made once per request before its workers start, then only
// read.
using ServiceFlags = IdxVec<ServiceIdx, uint8_t>;

// The number of days of `month` (1 to 12) in `year`: February has 29 in
// leap years (divisible by 4 and not by 100, or by 400).
constexpr uint32_t days_in_month(uint32_t year, uint32_t month) noexcept {
  constexpr uint32_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// Whether `date` is a calendar date written yyyymmdd: 10000 to 99999999,
// month 1 to 12, day 1 to the month's length.
constexpr bool is_yyyymmdd_date(uint32_t date) noexcept {
  const uint32_t year = date / 10000, month = (date / 100) % 100, day = date % 100;
  return date >= 10000 && date <= 99999999 && month >= 1 && month <= 12 && day >= 1 &&
         day <= days_in_month(year, month);
}

// None for a date that is_yyyymmdd_date accepts. Else "date must be a
// calendar date written yyyymmdd, got {date}".
std::optional<std::string> check_date(uint32_t date);

// The weekday of a date that passed check_date, 0 Monday to 6 Sunday.
constexpr uint32_t weekday_index(uint32_t date) noexcept {
  int64_t year = date / 10000, month = (date / 100) % 100, day = date % 100;
  int64_t m;
  if (month <= 2) {
    year -= 1;
    m = month + 9;
  } else {
    m = month - 3;
  }
  int64_t era = (year >= 0 ? year : year - 399) / 400;
  int64_t yoe = year - 400 * era;
  // Days since 1 January 1970 (a Thursday), plus 3.
  int64_t n = 146097 * era + 365 * yoe + yoe / 4 - yoe / 100 + (153 * m + 2) / 5 + day - 719466;
  int64_t w = n % 7;
  return static_cast<uint32_t>(w < 0 ? w + 7 : w);
}

// Whether the service runs on `date`, whose weekday is `weekday` (0 to 6).
// An exception of the date decides in both directions; else a service
// without a calendar does not run, nor one whose calendar range (both ends
// inclusive) misses the date; else the weekday flag decides. The date is not
// checked.
bool service_runs_on(const Service& service, uint32_t date, uint32_t weekday) noexcept;

// service_runs_on for every service of the layer, in order. Never fails; a
// layer without services gives an empty list.
ServiceFlags active_services(const TransitLayer& layer, uint32_t date, uint32_t weekday);

// The number of services of the layer that run on `date`, or check_date's
// text for a date that is not a calendar date.
Result<uint64_t, std::string> transit_availability(const TransitLayer& layer, uint32_t date);

}  // namespace velkora
