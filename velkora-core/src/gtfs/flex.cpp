#include "gtfs/flex.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <system_error>

#include "base/text.hpp"

namespace velkora {

// ---------------------------------------------------------------------------
// JsonParser

bool operator==(const JsonToken& a, const JsonToken& b) noexcept {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case JsonTokenKind::FieldName:
    case JsonTokenKind::String:
      return a.text == b.text;
    case JsonTokenKind::Number:
      return a.number == b.number;
    default:
      return true;
  }
}

namespace {

bool is_digit(unsigned char c) noexcept { return c >= '0' && c <= '9'; }

int hex_value(unsigned char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void append_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

constexpr uint32_t kReplacement = 0xFFFD;
bool is_high_surrogate(uint32_t u) noexcept { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low_surrogate(uint32_t u) noexcept { return u >= 0xDC00 && u <= 0xDFFF; }
bool is_surrogate(uint32_t u) noexcept { return u >= 0xD800 && u <= 0xDFFF; }

// The value of a number text that std::from_chars reports as out of range:
// its magnitude is either above the largest double or below half the
// smallest subnormal. Which one follows from the decimal exponent of its
// first significant digit, computed here with saturation so that exponents
// of any length are safe. `s` has already passed the JSON number grammar.
double out_of_range_value(std::string_view s) {
  const bool negative = !s.empty() && s[0] == '-';
  size_t i = negative ? 1 : 0;
  // Position of the first non-zero digit relative to the decimal point:
  // int_digits counts the integer digits from the first non-zero one;
  // frac_zeros the zeros after the point before the first non-zero digit.
  long long int_digits = 0, frac_zeros = 0;
  bool seen_nonzero = false;
  for (; i < s.size() && is_digit(static_cast<unsigned char>(s[i])); ++i) {
    if (s[i] != '0') seen_nonzero = true;
    if (seen_nonzero) ++int_digits;
  }
  if (i < s.size() && s[i] == '.') {
    for (++i; i < s.size() && is_digit(static_cast<unsigned char>(s[i])); ++i) {
      if (seen_nonzero) continue;
      if (s[i] != '0')
        seen_nonzero = true;
      else
        ++frac_zeros;
    }
  }
  if (!seen_nonzero) return negative ? -0.0 : 0.0;
  constexpr long long kCap = 1'000'000'000LL;
  long long exponent = 0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    bool exp_negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) exp_negative = s[i++] == '-';
    for (; i < s.size() && is_digit(static_cast<unsigned char>(s[i])); ++i)
      if (exponent < kCap) exponent = exponent * 10 + (s[i] - '0');
    if (exp_negative) exponent = -exponent;
  }
  // Decimal exponent of the first significant digit.
  const long long magnitude = int_digits > 0 ? exponent + int_digits - 1 : exponent - frac_zeros - 1;
  const double v = magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  return negative ? -v : v;
}

}  // namespace

std::string JsonParser::fail(std::string_view message) const {
  std::string s(message);
  s += " at byte ";
  s += std::to_string(pos_);
  return s;
}

void JsonParser::skip_whitespace() noexcept {
  while (!at_end()) {
    const unsigned char c = peek();
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
    ++pos_;
  }
}

Result<JsonToken, std::string> JsonParser::next_token() {
  if (finished_) return JsonToken::end();
  skip_whitespace();
  if (!stack_.empty()) {
    Open& top = stack_.back();
    switch (top.frame) {
      case Frame::Array:
        if (!at_end() && peek() == ']') {
          ++pos_;
          stack_.pop_back();
          finished_ = stack_.empty();
          return JsonToken::array_end();
        }
        if (!top.first) {
          if (at_end() || peek() != ',') return err(fail("expected ',' or ']'"));
          ++pos_;
          skip_whitespace();
          if (!at_end() && peek() == ']') return err(fail("trailing comma"));
        }
        top.first = false;
        return read_value();
      case Frame::ObjectName: {
        if (!at_end() && peek() == '}') {
          ++pos_;
          stack_.pop_back();
          finished_ = stack_.empty();
          return JsonToken::object_end();
        }
        if (!top.first) {
          if (at_end() || peek() != ',') return err(fail("expected ',' or '}'"));
          ++pos_;
          skip_whitespace();
        }
        if (at_end() || peek() != '"') return err(fail("expected a field name"));
        ++pos_;
        VK_TRY(std::string name, read_string());
        skip_whitespace();
        if (at_end() || peek() != ':') return err(fail("expected ':'"));
        ++pos_;
        top.frame = Frame::ObjectValue;
        top.first = false;
        return JsonToken::field_name(std::move(name));
      }
      case Frame::ObjectValue:
        top.frame = Frame::ObjectName;
        return read_value();
    }
  }
  return read_value();
}

Result<JsonToken, std::string> JsonParser::read_value() {
  if (at_end()) return err(fail("unexpected end of input"));
  const unsigned char c = peek();
  JsonToken token;
  if (c == '"') {
    ++pos_;
    VK_TRY(std::string s, read_string());
    token = JsonToken::string(std::move(s));
  } else if (c == '-' || is_digit(c)) {
    VK_TRY(double v, read_number());
    token = JsonToken::number_of(v);
  } else if (c == '[' || c == '{') {
    if (stack_.size() >= kMaxJsonDepth) return err(fail("nesting too deep"));
    ++pos_;
    stack_.push_back({c == '[' ? Frame::Array : Frame::ObjectName, true});
    return c == '[' ? JsonToken::array_start() : JsonToken::object_start();
  } else if (c == 't' || c == 'f' || c == 'n') {
    VK_CHECK(read_literal());
    token = JsonToken::literal();
  } else {
    return err(fail("unexpected character"));
  }
  if (stack_.empty()) finished_ = true;
  return token;
}

Result<double, std::string> JsonParser::read_number() {
  const size_t start = pos_;
  if (peek() == '-') ++pos_;
  if (at_end() || !is_digit(peek())) return err(fail("expected a digit"));
  const bool leading_zero = peek() == '0';
  const size_t int_start = pos_;
  while (!at_end() && is_digit(peek())) ++pos_;
  if (leading_zero && pos_ - int_start > 1) return err(fail("leading zeroes are not allowed"));
  if (!at_end() && peek() == '.') {
    ++pos_;
    if (at_end() || !is_digit(peek())) return err(fail("expected a digit after the decimal point"));
    while (!at_end() && is_digit(peek())) ++pos_;
  }
  if (!at_end() && (peek() == 'e' || peek() == 'E')) {
    ++pos_;
    if (!at_end() && (peek() == '+' || peek() == '-')) ++pos_;
    if (at_end() || !is_digit(peek())) return err(fail("expected a digit in the exponent"));
    while (!at_end() && is_digit(peek())) ++pos_;
  }
  const std::string_view s = text_.substr(start, pos_ - start);
  double v = 0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
  if (r.ec == std::errc::result_out_of_range) return out_of_range_value(s);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size())
    internal_error("number text accepted by the grammar was not converted");
  return v;
}

Status<std::string> JsonParser::read_literal() {
  std::string_view word;
  switch (peek()) {
    case 't': word = "true"; break;
    case 'f': word = "false"; break;
    default: word = "null"; break;
  }
  if (text_.substr(pos_, word.size()) != word) return err(fail("unrecognized token"));
  pos_ += word.size();
  if (!at_end()) {
    const unsigned char c = peek();
    if (is_digit(c) || c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
      return err(fail("unrecognized token"));
  }
  return Unit{};
}

// Reads the four hex digits after "\u" (pos_ is just after the u).
Status<std::string> JsonParser::read_escape_unit(uint32_t& unit) {
  if (text_.size() - pos_ < 4) return err(fail("unterminated escape"));
  uint32_t v = 0;
  for (size_t k = 0; k < 4; ++k) {
    const int h = hex_value(static_cast<unsigned char>(text_[pos_ + k]));
    if (h < 0) return err(fail("invalid escape"));
    v = v * 16 + static_cast<uint32_t>(h);
  }
  pos_ += 4;
  unit = v;
  return Unit{};
}

// The opening quote has been consumed.
Result<std::string, std::string> JsonParser::read_string() {
  std::string out;
  for (;;) {
    // Copy the run of plain bytes in one go.
    size_t run = pos_;
    while (run < text_.size()) {
      const unsigned char c = static_cast<unsigned char>(text_[run]);
      if (c == '"' || c == '\\' || c < 0x20) break;
      ++run;
    }
    out.append(text_.data() + pos_, run - pos_);
    pos_ = run;
    if (at_end()) return err(fail("unterminated string"));
    const unsigned char c = peek();
    ++pos_;
    if (c == '"') {
      if (!is_valid_utf8(out)) return err(fail("invalid UTF-8"));
      return out;
    }
    if (c < 0x20) return err(fail("unescaped control character"));
    // A backslash.
    if (at_end()) return err(fail("unterminated string"));
    const unsigned char e = peek();
    ++pos_;
    switch (e) {
      case '"': case '/': case '\\': out.push_back(static_cast<char>(e)); break;
      case 'b': out.push_back('\b'); break;
      case 'f': out.push_back('\f'); break;
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      case 'u': {
        uint32_t unit = 0;
        VK_CHECK(read_escape_unit(unit));
        if (is_high_surrogate(unit) && text_.size() - pos_ >= 2 && text_[pos_] == '\\' &&
            text_[pos_ + 1] == 'u') {
          pos_ += 2;
          uint32_t second = 0;
          VK_CHECK(read_escape_unit(second));
          if (is_low_surrogate(second)) {
            append_utf8(out, 0x10000 + (unit - 0xD800) * 0x400 + (second - 0xDC00));
            break;
          }
          append_utf8(out, kReplacement);
          unit = second;  // taken on its own below
        }
        append_utf8(out, is_surrogate(unit) ? kReplacement : unit);
        break;
      }
      default:
        return err(fail("unrecognized escape"));
    }
  }
}

Result<bool, std::string> JsonParser::next_is_not(const JsonToken& t) {
  VK_TRY(current_, next_token());
  return !(current_ == t);
}

Status<std::string> JsonParser::expect_token(const JsonToken& t) {
  VK_TRY(current_, next_token());
  if (!(current_ == t)) return err(std::string("unexpected token"));
  return Unit{};
}

Result<std::string, std::string> JsonParser::expect_string() {
  VK_TRY(current_, next_token());
  if (current_.kind != JsonTokenKind::String) return err(std::string("expected a string"));
  return current_.text;
}

// ---------------------------------------------------------------------------
// locations.geojson
namespace {

using Kind = JsonTokenKind;

// Whether the read goes on, or has met a geometry that routing does not
// support (which ends it at once, without an error).
enum class Flow : uint8_t { Go, Unsupported };

using Step = Result<Flow, std::string>;

Err<std::string> shape_error(const char* message) { return err(std::string(message)); }

// Passes over the value that follows a field name, whatever its size. Depth
// is counted, not recursed into, so deep nesting cannot exhaust the stack
// (the parser itself bounds the depth).
Status<std::string> skip_value(JsonParser& p) {
  size_t depth = 0;
  do {
    VK_TRY(JsonToken t, p.next_token());
    switch (t.kind) {
      case Kind::ObjectStart:
      case Kind::ArrayStart:
        ++depth;
        break;
      case Kind::ObjectEnd:
      case Kind::ArrayEnd:
        if (depth > 0) --depth;
        break;
      case Kind::End:
        return Unit{};
      default:
        break;
    }
  } while (depth > 0);
  return Unit{};
}

// What the tests of a polygon's rings need. Every failing ring gives the
// same message, so one flag per test stands for all rings: nothing per ring,
// let alone per point, is kept.
struct RingsSummary {
  bool short_ring = false;  // some ring has fewer than four points
};

// Reads the rings of a polygon's `coordinates` (the parser is just after the
// field name) and tests that there are rings and that each is closed; the
// ring sizes are tested later, at the feature's end.
Step read_rings(JsonParser& p, RingsSummary& summary) {
  VK_CHECK(p.expect_token(JsonToken::array_start()));
  bool any_ring = false, open_ring = false, short_ring = false;
  for (;;) {
    VK_TRY(JsonToken ring_token, p.next_token());
    if (ring_token.kind == Kind::ArrayEnd) break;
    if (ring_token.kind != Kind::ArrayStart) return shape_error("a ring is not an array");
    uint64_t n_points = 0;
    double first_x = 0, first_y = 0, last_x = 0, last_y = 0;
    for (;;) {
      VK_TRY(JsonToken t, p.next_token());
      if (t.kind == Kind::ArrayEnd) break;
      if (t.kind != Kind::ArrayStart) return Flow::Unsupported;
      VK_TRY(JsonToken x, p.next_token());
      if (x.kind != Kind::Number) return Flow::Unsupported;
      VK_TRY(JsonToken y, p.next_token());
      if (y.kind != Kind::Number) return Flow::Unsupported;
      VK_TRY(JsonToken close, p.next_token());
      if (close.kind != Kind::ArrayEnd) return Flow::Unsupported;
      if (n_points == 0) {
        first_x = x.number;
        first_y = y.number;
      }
      last_x = x.number;
      last_y = y.number;
      ++n_points;
    }
    any_ring = true;
    // Closed: at least two points, the last equal to the first (exactly).
    if (n_points < 2 || first_x != last_x || first_y != last_y) open_ring = true;
    if (n_points < 4) short_ring = true;
  }
  // Tested only after the closing bracket: a later ring may still end the
  // read as unsupported or with a syntax error.
  if (!any_ring) return shape_error("a polygon without rings");
  if (open_ring) return shape_error("a ring that is not closed");
  summary.short_ring = short_ring;
  return Flow::Go;
}

// A feature's `geometry` (the parser is just after the field name).
Step read_geometry(JsonParser& p, std::optional<RingsSummary>& rings) {
  VK_CHECK(p.expect_token(JsonToken::object_start()));
  for (;;) {
    VK_TRY(JsonToken t, p.next_token());
    if (t.kind == Kind::ObjectEnd) return Flow::Go;
    if (t.kind != Kind::FieldName) return shape_error("expected a field name");
    if (t.text == "type") {
      VK_TRY(std::string type, p.expect_string());
      if (type != "Polygon") return Flow::Unsupported;
    } else if (t.text == "coordinates") {
      RingsSummary summary;
      VK_TRY(Flow f, read_rings(p, summary));
      if (f == Flow::Unsupported) return f;
      rings = summary;  // a later `coordinates` replaces an earlier one
    } else {
      return shape_error("unrecognized field in a polygon");
    }
  }
}

// One element of `features` whose ObjectStart has been read.
Step read_feature(JsonParser& p, std::unordered_set<std::string>& ids) {
  std::optional<std::string> id;
  std::optional<RingsSummary> rings;
  for (;;) {
    VK_TRY(JsonToken t, p.next_token());
    if (t.kind == Kind::ObjectEnd) break;
    if (t.kind != Kind::FieldName) return shape_error("expected a field name");
    if (t.text == "id") {
      VK_TRY(std::string s, p.expect_string());
      id = std::move(s);
    } else if (t.text == "type") {
      VK_TRY(std::string type, p.expect_string());
      if (type != "Feature") return shape_error("not a Feature");
    } else if (t.text == "properties") {
      VK_CHECK(p.expect_token(JsonToken::object_start()));
      for (;;) {
        VK_TRY(JsonToken m, p.next_token());
        if (m.kind == Kind::ObjectEnd) break;
        if (m.kind != Kind::FieldName) return shape_error("expected a field name");
        VK_CHECK(p.expect_string());
      }
    } else if (t.text == "geometry") {
      VK_TRY(Flow f, read_geometry(p, rings));
      if (f == Flow::Unsupported) return f;
    } else {
      VK_CHECK(skip_value(p));
    }
  }
  if (!rings) return shape_error("a feature without coordinates");
  if (rings->short_ring) return shape_error("a ring of fewer than four points");
  if (!id) return shape_error("a feature without an id");
  ids.insert(std::move(*id));
  return Flow::Go;
}

Step read_collection(JsonParser& p, std::unordered_set<std::string>& ids) {
  VK_CHECK(p.expect_token(JsonToken::object_start()));
  for (;;) {
    VK_TRY(JsonToken t, p.next_token());
    if (t.kind == Kind::ObjectEnd) return Flow::Go;
    if (t.kind != Kind::FieldName) return shape_error("expected a field name");
    if (t.text == "type") {
      VK_TRY(std::string type, p.expect_string());
      if (type != "FeatureCollection") return shape_error("not a FeatureCollection");
    } else if (t.text == "features") {
      VK_CHECK(p.expect_token(JsonToken::array_start()));
      for (;;) {
        VK_TRY(JsonToken f, p.next_token());
        if (f.kind == Kind::ArrayEnd) break;
        if (f.kind != Kind::ObjectStart) return shape_error("a feature is not an object");
        VK_TRY(Flow flow, read_feature(p, ids));
        if (flow == Flow::Unsupported) return flow;
      }
    } else {
      VK_CHECK(skip_value(p));
    }
  }
}

// UTF-16 (by its byte-order mark) and UTF-32 or UTF-16 without one (a zero
// among the first bytes, which UTF-8 JSON never has) are refused up front.
bool looks_like_other_encoding(std::string_view b) {
  if (b.size() >= 2) {
    const unsigned char b0 = static_cast<unsigned char>(b[0]), b1 = static_cast<unsigned char>(b[1]);
    if ((b0 == 0xFE && b1 == 0xFF) || (b0 == 0xFF && b1 == 0xFE)) return true;
  }
  for (size_t i = 0; i < b.size() && i < 4; ++i)
    if (b[i] == '\0') return true;
  return false;
}

}  // namespace

Result<FlexLocations, std::string> read_locations_geojson(std::string_view bytes) {
  if (looks_like_other_encoding(bytes))
    return err(std::string("locations.geojson is not in UTF-8, which is the only encoding of it velkora reads"));
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  JsonParser parser(bytes);
  FlexLocations out;
  auto flow = read_collection(parser, out.ids);
  if (!flow.ok())
    return err("locations.geojson is not GeoJSON of the shape a GTFS-Flex feed must have (" + flow.error() +
               "), and the feed cannot be read");
  if (flow.value() == Flow::Unsupported) {
    out.outcome = FlexLocations::Outcome::Unsupported;
    out.ids.clear();
  }
  return out;
}

}  // namespace velkora
