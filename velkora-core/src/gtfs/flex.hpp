// The GTFS-Flex zones of a feed: reading locations.geojson.
//
// locations.geojson is a GeoJSON FeatureCollection whose features are
// polygons, each named by an `id` that stop_times.txt and
// location_group_stops.txt refer to. Routing does not use the zones, so the
// reader only checks that the file has the shape GTFS-Flex prescribes and
// returns the set of feature ids; polygons are tested and dropped. Only the
// validation report reads this file; loading a feed for the network does not.
//
// What the file must look like (members are read in order; the first failure
// ends the read):
// - top level: an object; `type`, when present, is "FeatureCollection";
//   every `features` member is an array of features; other members are
//   passed over (still checked for JSON syntax);
// - a feature: an object with a string `id`, `type` "Feature" when present,
//   `properties` an object of string values when present, and a `geometry`;
// - a geometry: an object with only `type` and `coordinates`; no `type` means
//   a polygon; `coordinates` is a non-empty array of closed rings of at least
//   four [x, y] positions.
// A geometry that is not a polygon of two-number positions (a MultiPolygon,
// a position with an elevation, ...) is valid GTFS-Flex that routing does
// not support: the read ends at once with `FlexLocations::Outcome::Unsupported`.
// Nothing after the top-level object's closing brace is read.
//
// One pass over the bytes, no document tree; memory is the id set and the
// parser's stack (nothing per ring or point is kept). Never throws for any
// input.
//
// The file is read with `JsonParser`, a strict pull reader of JSON text,
// described first below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/result.hpp"

namespace velkora {

// ---------------------------------------------------------------------------
// A strict pull reader of JSON text (RFC 8259 syntax), one token per call.
//
// The caller walks the document in order and keeps only what it needs; no
// tree of the document is ever built. Memory: the texts of strings and field
// names, and one small entry per open container (at most `kMaxJsonDepth`).
//
// Errors are values: every syntax error is one English text that ends with
// " at byte N", N being the byte offset (from the start of the given text)
// where reading stopped: at the offending byte when it was only looked at,
// just after it when it was consumed. The two expectation failures of
// `expect_token` and `expect_string` ("unexpected token", "expected a
// string") carry no offset. After an error the parser must not be read
// again. Nothing here throws for any input.
//
// Decisions beyond the RFC:
// - whitespace is exactly space, tab, LF and CR;
// - `true`, `false` and `null` are one token kind, `Literal`, and must not be
//   followed by a letter, digit or '_';
// - numbers become the nearest 64-bit float (correctly rounded); a magnitude
//   beyond the float range is an infinity (or a zero), not an error;
// - strings must be UTF-8 after unescaping; a lone UTF-16 surrogate escape
//   becomes U+FFFD;
// - once the top-level value is complete, every further read yields `End`
//   and the bytes after it are never looked at.

// Containers (objects and arrays) that may be open at once; one more fails
// with "nesting too deep".
inline constexpr size_t kMaxJsonDepth = 1000;

enum class JsonTokenKind : uint8_t {
  ObjectStart,  // {
  ObjectEnd,    // }
  ArrayStart,   // [
  ArrayEnd,     // ]
  FieldName,    // a member's name, with the ':' after it; `text` holds it
  String,       // a string in value position; `text` holds it
  Number,       // `number` holds it
  Literal,      // true, false or null (not told apart)
  End,          // any read after the top-level value is complete
};

struct JsonToken {
  JsonTokenKind kind = JsonTokenKind::End;
  std::string text;    // FieldName and String only: the unescaped UTF-8 bytes
  double number = 0;   // Number only

  static JsonToken object_start() { return {JsonTokenKind::ObjectStart, {}, 0}; }
  static JsonToken object_end() { return {JsonTokenKind::ObjectEnd, {}, 0}; }
  static JsonToken array_start() { return {JsonTokenKind::ArrayStart, {}, 0}; }
  static JsonToken array_end() { return {JsonTokenKind::ArrayEnd, {}, 0}; }
  static JsonToken field_name(std::string s) { return {JsonTokenKind::FieldName, std::move(s), 0}; }
  static JsonToken string(std::string s) { return {JsonTokenKind::String, std::move(s), 0}; }
  static JsonToken number_of(double v) { return {JsonTokenKind::Number, {}, v}; }
  static JsonToken literal() { return {JsonTokenKind::Literal, {}, 0}; }
  static JsonToken end() { return {JsonTokenKind::End, {}, 0}; }

  // Same kind and, for FieldName and String, the same text; for Number the
  // same value (so 0 equals -0).
  friend bool operator==(const JsonToken& a, const JsonToken& b) noexcept;
};

class JsonParser {
 public:
  // `text` must outlive the parser; a UTF-8 byte-order mark, if any, is the
  // caller's to drop (offsets count from text[0]).
  explicit JsonParser(std::string_view text) : text_(text) {}

  // Reads the next token.
  Result<JsonToken, std::string> next_token();

  // Reads one token into `current()`; true when it differs from `t`.
  Result<bool, std::string> next_is_not(const JsonToken& t);
  // Reads one token into `current()`; "unexpected token" unless it equals `t`.
  Status<std::string> expect_token(const JsonToken& t);
  // Reads one token into `current()`; its text when it is a String, else
  // "expected a string".
  Result<std::string, std::string> expect_string();

  // The token last read by next_is_not, expect_token or expect_string
  // (initially End).
  const JsonToken& current() const noexcept { return current_; }
  // Byte offset of the next unread byte.
  size_t position() const noexcept { return pos_; }

 private:
  enum class Frame : uint8_t { Array, ObjectName, ObjectValue };
  struct Open {
    Frame frame;
    bool first;  // no element or member read yet
  };

  Result<JsonToken, std::string> read_value();
  Result<std::string, std::string> read_string();
  Result<double, std::string> read_number();
  Status<std::string> read_literal();
  Status<std::string> read_escape_unit(uint32_t& unit);
  std::string fail(std::string_view message) const;
  void skip_whitespace() noexcept;
  bool at_end() const noexcept { return pos_ >= text_.size(); }
  unsigned char peek() const noexcept { return static_cast<unsigned char>(text_[pos_]); }

  std::string_view text_;
  size_t pos_ = 0;
  std::vector<Open> stack_;
  bool finished_ = false;
  JsonToken current_;
};

// ---------------------------------------------------------------------------
// locations.geojson: what a read gives

struct FlexLocations {
  enum class Outcome : uint8_t {
    Ids,          // the file has the prescribed shape; `ids` holds its feature ids
    Unsupported,  // a geometry is not a two-number polygon; `ids` is empty
  };
  Outcome outcome = Outcome::Ids;
  std::unordered_set<std::string> ids;  // each id once (repeats merge silently)
};

// How the validation report records the outcome `Unsupported`: one finding
// with exactly these values and no `id`. The priority code follows the
// report's fixed order (0 HIGH, 1 MEDIUM, 2 LOW, 3 UNKNOWN). After such an
// outcome the feed has no location ids, so the location_id references of
// stop_times cannot be judged and are not checked (a zone that routing does
// not support must not turn every stop time naming it into a broken
// reference).
struct FlexFinding {
  std::string_view file;
  int32_t line;
  std::string_view type;
  std::string_view field;
  uint8_t priority;
};
inline constexpr FlexFinding kUnsupportedFlexGeometry{"locations.geojson", -1, "UnsupportedFlexError",
                                                      "geometry", 1};

// Failure texts (the error of the Result):
// - "locations.geojson is not in UTF-8, which is the only encoding of it
//   velkora reads": the bytes start with a UTF-16 byte-order mark, or one of
//   the first four bytes is zero;
// - "locations.geojson is not GeoJSON of the shape a GTFS-Flex feed must have
//   (REASON), and the feed cannot be read", REASON being a syntax error of the
//   JSON reader (with its " at byte N"), "unexpected token", "expected a
//   string", or one of the shape messages (without offset): "not a
//   FeatureCollection", "expected a field name", "a feature is not an
//   object", "not a Feature", "unrecognized field in a polygon", "a ring is
//   not an array", "a polygon without rings", "a ring that is not closed", "a
//   feature without coordinates", "a ring of fewer than four points", "a
//   feature without an id".
// A leading UTF-8 byte-order mark is dropped; JSON offsets count from the
// byte after it.
Result<FlexLocations, std::string> read_locations_geojson(std::string_view bytes);

}  // namespace velkora
