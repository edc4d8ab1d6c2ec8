// Value parsers of the GTFS readers: dates yyyymmdd with an optional offset
// and times H:MM:SS, beside the integers and floating-point numbers of Java's
// syntax (parse_java_int, parse_java_double of numerics/java_number.hpp,
// included here). Each gives a value or none; the caller decides what none
// means. None of them allocates, throws or reads any locale.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "numerics/java_number.hpp"

namespace velkora {

class CsvRecord;

// A calendar date written as 8 ASCII digits yyyymmdd that exists in the
// proleptic Gregorian calendar (year at least 1), optionally followed by "Z"
// or by '+' or '-' and 2, 4 or 6 digits (hours 00-18, minutes and seconds
// 00-59). The offset is checked and dropped: the result is yyyymmdd.
std::optional<std::uint32_t> parse_gtfs_date(std::string_view text) noexcept;

// H:MM:SS as seconds: the text split at ':' (empty parts at the end dropped)
// must give exactly three parts, each read by parse_java_int; the result is
// hours * 3600 + minutes * 60 + seconds in 32-bit arithmetic that wraps.
// No range is checked (25:10:00 gives 90600, -1:00:00 gives -3600); a result
// of -2147483648 counts as none, that value marking unreadable values in
// stored feeds.
std::optional<std::int32_t> parse_gtfs_time(std::string_view text) noexcept;
// The same for column `column` of a record (column rule of csv.hpp): a missing
// column, a record too short to reach it and an empty field give none.
std::optional<std::int32_t> parse_gtfs_time(const CsvRecord& record,
                                            std::string_view column) noexcept;

}  // namespace velkora
