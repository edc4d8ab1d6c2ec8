// Fuzz target of the JSON token reader and the locations.geojson reader.
//
// The input is read twice: token by token with JsonParser (checking its
// contract: offsets within the text, the position never moving back, errors
// ending in " at byte N", End repeated once finished), then as a whole by
// read_locations_geojson, whose failures must carry one of its two texts.
// Seeds: the locations.geojson of the shared Flex feeds, and small texts.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "gtfs/flex.hpp"
#include "base/text.hpp"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

void fuzz_tokens(std::string_view text) {
  velkora::JsonParser p(text);
  size_t last = 0;
  // Every token but End consumes at least one byte, so this bounds the loop.
  for (size_t n = 0; n <= text.size() + 1; ++n) {
    auto t = p.next_token();
    check(p.position() >= last && p.position() <= text.size());
    last = p.position();
    if (!t.ok()) {
      const std::string& e = t.error();
      const size_t at = e.rfind(" at byte ");
      check(at != std::string::npos && e.substr(at + 9) == std::to_string(p.position()));
      return;
    }
    if (t->kind == velkora::JsonTokenKind::FieldName || t->kind == velkora::JsonTokenKind::String)
      check(velkora::is_valid_utf8(t->text));
    if (t->kind == velkora::JsonTokenKind::End) {
      auto again = p.next_token();
      check(again.ok() && again->kind == velkora::JsonTokenKind::End && p.position() == last);
      return;
    }
  }
  check(false);  // no End and no error after more tokens than bytes
}

void fuzz_geojson(std::string_view bytes) {
  auto r = velkora::read_locations_geojson(bytes);
  if (r.ok()) {
    if (r->outcome == velkora::FlexLocations::Outcome::Unsupported) check(r->ids.empty());
    for (const auto& id : r->ids) check(velkora::is_valid_utf8(id));
    return;
  }
  const std::string& e = r.error();
  check(e == "locations.geojson is not in UTF-8, which is the only encoding of it velkora reads" ||
        (e.starts_with("locations.geojson is not GeoJSON of the shape a GTFS-Flex feed must have (") &&
         e.ends_with("), and the feed cannot be read")));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  fuzz_tokens(text);
  fuzz_geojson(text);
  return 0;
}
