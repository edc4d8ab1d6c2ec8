// Unicode normalisation of OSM tag values: White_Space trimming and full
// lower-case mapping, from tables generated out of the Unicode data files
// (unicode_tables.py). Values are valid UTF-8 (the PBF reader repairs every
// string-table text); any invalid byte is passed through unchanged.
#pragma once

#include <string>
#include <string_view>

namespace velkora {

// Whether the code point has the Unicode White_Space property.
bool is_unicode_white_space(char32_t c) noexcept;

// `s` without the White_Space code points at both ends (a view into `s`).
std::string_view trim_white_space(std::string_view s) noexcept;

// Appends the full lower-case form of `s` to `out` (U+0130 gives "i"
// followed by U+0307; only unconditional mappings are used).
void append_lower_case(std::string_view s, std::string& out);

// `s` optionally trimmed, then lower-cased: a view into `s` when nothing
// changes, else into `scratch`, which it overwrites.
std::string_view normalize_tag_value(std::string_view s, bool trim, std::string& scratch);

}  // namespace velkora
