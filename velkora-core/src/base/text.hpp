// Text helpers shared by every module: UTF-8 repair and small formatting.
#pragma once

#include <string>
#include <string_view>

namespace velkora {

// Returns `s` with every maximal invalid subpart of UTF-8 (in the sense of the
// Unicode standard, section 3.9, "U+FFFD substitution of maximal subparts")
// replaced by one U+FFFD. Valid input comes back unchanged.
std::string repair_utf8(std::string_view s);

// True when `s` is well-formed UTF-8.
bool is_valid_utf8(std::string_view s) noexcept;

// `s` as a quoted literal for messages: between double quotes, with \" and
// \\ for a double quote and a backslash, \t \r \n \0 for those characters, and
// \u{hex} (lower-case, no leading zeros) for every other character that does
// not print: the remaining C0 and C1 controls, DEL, combining marks and the
// invisible format characters (soft hyphen, zero-width and bidirectional
// controls, byte-order mark). Invalid UTF-8 is repaired first. Distinct
// valid texts give distinct quoted texts.
std::string quoted_text(std::string_view s);

// `s` quoted for the fare messages (fare structures, their files and their
// set-up): as quoted_text, but \u{hex} only for the other controls, U+0001 to
// U+001F and U+007F to U+009F; every other character, combining marks and
// format characters included, stands as it is. Invalid UTF-8 is repaired
// first.
std::string quoted_fare_text(std::string_view s);

// A path as text: invalid UTF-8 is shown with U+FFFD.
std::string path_text(std::string_view path);

// "internal error: " + what. Thrown (as a fault) only for broken invariants.
[[noreturn]] void internal_error(std::string_view what);

}  // namespace velkora
