/*
 * Drives the pull-style JSON reader first on its own and then through the GTFS-Flex locations
 * reader that depends on it. Both halves are table-driven: a helper flattens the result of a whole
 * read into one line of text, so an expected value covers tokens, errors and offsets together. The
 * token tests pin down grammar, byte offsets, nesting, number rounding and string decoding. The
 * GeoJSON tests then build small documents from string fragments and check which ids, refusals or
 * error reasons come out, including which of two problems in one document is reported. The last
 * test reads real feeds from the shared data.
 */
#include "gtfs/flex.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "test_support.hpp"

namespace velkora {
namespace {

// Every token of `text` as readable text, up to End or the first error
// ("error: ..."). Numbers are printed with %.17g.
std::string tokens(std::string_view text) {
  // One parser is pulled until it reports End or an error, so the text also records what was read
  // before a failure: "[1,]" gives "[ 1 error: trailing comma at byte 3".
  JsonParser p(text);
  std::string out;
  // The bound keeps a parser that stopped advancing from hanging the test run; such a read ends in
  // "(no end)", which matches no expected text.
  for (int guard = 0; guard < 10000; ++guard) {
    auto t = p.next_token();
    if (!out.empty()) out += ' ';
    if (!t.ok()) return out + "error: " + t.error();
    switch (t->kind) {
      case JsonTokenKind::ObjectStart: out += '{'; break;
      case JsonTokenKind::ObjectEnd: out += '}'; break;
      case JsonTokenKind::ArrayStart: out += '['; break;
      case JsonTokenKind::ArrayEnd: out += ']'; break;
      case JsonTokenKind::FieldName: out += "name(" + t->text + ")"; break;
      case JsonTokenKind::String: out += "str(" + t->text + ")"; break;
      case JsonTokenKind::Literal: out += "lit"; break;
      case JsonTokenKind::Number: {
        // With 17 significant digits two different doubles print differently, and the longest
        // form, such as -1.7976931348623157e+308, has 24 characters and fits the buffer.
        char buf[40];
        std::snprintf(buf, sizeof buf, "%.17g", t->number);
        out += buf;
        break;
      }
      case JsonTokenKind::End: return out + "end";
    }
  }
  return out + " (no end)";
}

TEST(JsonParser, ReadsDocumentsTokenByToken) {
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"{}", "{ } end"},
      {"[]", "[ ] end"},
      {" \t\r\n[ 1 , \"a\" ,true,false , null ] ", "[ 1 str(a) lit lit lit ] end"},
      {"{\"a\" : {\"b\":[]}, \"c\":-2.5e1}", "{ name(a) { name(b) [ ] } name(c) -25 } end"},
      {"\"top\"", "str(top) end"},
      {"-0.125", "-0.125 end"},
      {"null", "lit end"},
      // The top-level value ends the read: what follows is never looked at.
      {"[1]x", "[ 1 ] end"},
      {"{} \xFF\xFE{", "{ } end"},
      {"12x", "12 end"},
      {"true false", "lit end"},
  };
  // "12x" and "[12x]" differ on purpose: at the top level the number completes the document and x
  // is not examined, while inside an array a comma or bracket must follow, so the same x is an
  // error in the next test.
  for (const auto& c : cases) EXPECT_EQ(tokens(c.text), c.expected) << c.text;
}

TEST(JsonParser, SyntaxErrorsGiveMessageAndOffset) {
  // Offsets are zero-based and depend on the kind of error. A trailing comma is reported at the
  // closing bracket, not at the comma: in "[1, \n]" that is byte 5. A misspelt literal is reported
  // where it starts ("[nul]" at 1), but one with extra characters where they begin ("[truex]" at
  // 5). Invalid UTF-8 is reported just past the closing quote of the string, so a bad byte at 2 in
  // a one-byte string gives byte 4.
  struct Case {
    const char* text;
    const char* expected;  // the last token rendered by tokens()
  } cases[] = {
      {"", "unexpected end of input at byte 0"},
      {"  ", "unexpected end of input at byte 2"},
      {"[", "unexpected end of input at byte 1"},
      {"[1,]", "trailing comma at byte 3"},
      {"[1, \n]", "trailing comma at byte 5"},
      {"{\"a\":1,}", "expected a field name at byte 7"},
      {"{", "expected a field name at byte 1"},
      {"{1:2}", "expected a field name at byte 1"},
      {"{\"a\" 1}", "expected ':' at byte 5"},
      {"{\"a\"", "expected ':' at byte 4"},
      {"[1 2]", "expected ',' or ']' at byte 3"},
      {"[1", "expected ',' or ']' at byte 2"},
      {"[12x]", "expected ',' or ']' at byte 3"},
      {"{\"a\":1 \"b\":2}", "expected ',' or '}' at byte 7"},
      {"{\"a\":1", "expected ',' or '}' at byte 6"},
      {"[01]", "leading zeroes are not allowed at byte 3"},
      {"[-01]", "leading zeroes are not allowed at byte 4"},
      {"[-]", "expected a digit at byte 2"},
      {"[-x]", "expected a digit at byte 2"},
      {"[1.]", "expected a digit after the decimal point at byte 3"},
      {"[1.e5]", "expected a digit after the decimal point at byte 3"},
      {"[1e]", "expected a digit in the exponent at byte 3"},
      {"[1e+]", "expected a digit in the exponent at byte 4"},
      {"[1E-", "expected a digit in the exponent at byte 4"},
      {"[+1]", "unexpected character at byte 1"},
      {"[.5]", "unexpected character at byte 1"},
      {"[\f1]", "unexpected character at byte 1"},
      {"[\xC3\xA9]", "unexpected character at byte 1"},
      {"[truex]", "unrecognized token at byte 5"},
      {"[true_]", "unrecognized token at byte 5"},
      {"[null7]", "unrecognized token at byte 5"},
      {"[nul]", "unrecognized token at byte 1"},
      {"[fals", "unrecognized token at byte 1"},
      {"[\"ab", "unterminated string at byte 4"},
      {"[\"a\\", "unterminated string at byte 4"},
      {"[\"\\x\"]", "unrecognized escape at byte 4"},
      {"[\"a\tb\"]", "unescaped control character at byte 4"},
      {"[\"a\nb\"]", "unescaped control character at byte 4"},
      {"[\"\\u12", "unterminated escape at byte 4"},
      {"[\"\\u12\"]", "invalid escape at byte 4"},
      {"[\"\\u+123\"]", "invalid escape at byte 4"},
      {"[\"\\uD83D\\u12\"]", "invalid escape at byte 10"},
      {"[\"\\uD83D\\u1", "unterminated escape at byte 10"},
      {"[\"\xC3\"]", "invalid UTF-8 at byte 4"},
      {"[\"\xED\xA0\x80\"]", "invalid UTF-8 at byte 6"},
      // A raw lead byte that an escape would complete is still invalid.
      {"[\"\xC3\\u00A9\"]", "invalid UTF-8 at byte 10"},
      {"{\"\xFF\":1}", "invalid UTF-8 at byte 4"},
  };
  for (const auto& c : cases) {
    // Tokens read before the failure stay in front of the message, so the comparison starts at the
    // error marker and ignores them.
    const std::string all = tokens(c.text);
    const size_t at = all.find("error: ");
    // Stopping here matters: with no marker found, at + 7 would wrap round to 6 and compare an
    // unrelated piece of the text.
    ASSERT_NE(at, std::string::npos) << c.text << " gave " << all;
    // Seven is the length of "error: ", which leaves the bare parser message.
    EXPECT_EQ(all.substr(at + 7), c.expected) << c.text;
  }
}

TEST(JsonParser, NestingIsBoundedAtAThousandContainers) {
  std::string open(1000, '[');
  // A thousand opening and a thousand closing brackets make 2000 tokens, so the following read
  // must be End; the deepest permitted nesting has to close properly as well as open.
  std::string closed = open + std::string(1000, ']');
  JsonParser ok(closed);
  for (int i = 0; i < 2000; ++i) ASSERT_TRUE(ok.next_token().ok()) << i;
  EXPECT_EQ(ok.next_token()->kind, JsonTokenKind::End);

  // The container over the limit is an object inside arrays, which shows that both kinds count
  // towards the same depth.
  std::string deep = std::string(1000, '[') + "{";
  JsonParser p(deep);
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(p.next_token().ok()) << i;
  auto t = p.next_token();
  ASSERT_FALSE(t.ok());
  EXPECT_EQ(t.error(), "nesting too deep at byte 1000");
  EXPECT_EQ(p.position(), 1000u);  // the bracket is not consumed
}

TEST(JsonParser, NumbersAreCorrectlyRounded) {
  // strtod (glibc, correctly rounded) is the reference for finite values.
  const char* finite[] = {
      "0", "-0", "0.1", "1E5", "1e+2", "-0.0e-0", "9007199254740993", "2.2250738585072011e-308",
      "2.2250738585072012e-308", "4.9e-324", "2.4703282292062328e-324", "1.7976931348623157e308",
      "123456789012345678901234567890", "0.30000000000000004441", "1000e305", "0.0001e310",
      "1e-310",
      // 800 significant digits: needs more than a fast path.
      "0.10000000000000000555111512312578270211815834045410156250000000000000000000000000000000"
      "00000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
      "00000000000000000000000000000000000000000000000000000000000000000000000000000000000000001",
  };
  for (const char* s : finite) {
    auto t = JsonParser(s).next_token();
    ASSERT_TRUE(t.ok()) << s;
    ASSERT_EQ(t->kind, JsonTokenKind::Number);
    const double want = std::strtod(s, nullptr);
    // Comparing the bytes demands the same bits, so "-0" read as +0 fails here although == would
    // accept it.
    EXPECT_EQ(std::memcmp(&t->number, &want, sizeof want), 0) << s << ": " << t->number;
  }
  // Beyond the float range: infinities and zeros, never an error.
  struct Case {
    // Limits are judged on the whole value, not on the exponent alone: 100000e305 is 1e310 and
    // overflows, while a zero mantissa stays zero under a huge exponent. Exponents too long for an
    // integer type must saturate rather than wrap.
    const char* text;
    double expected;
  } beyond[] = {
      {"1e400", HUGE_VAL},          {"-1e400", -HUGE_VAL},       {"1.7976931348623159e308", HUGE_VAL},
      {"100000e305", HUGE_VAL},     {"1e99999999999999999999", HUGE_VAL},
      {"1e-400", 0.0},              {"-1e-400", -0.0},           {"0.001e-322", 0.0},
      {"2.4e-324", 0.0},            {"1e-99999999999999999999", 0.0},
      {"0e99999999999999999999", 0.0},
  };
  for (const auto& c : beyond) {
    auto t = JsonParser(c.text).next_token();
    ASSERT_TRUE(t.ok()) << c.text << ": " << t.error();
    EXPECT_EQ(t->number, c.expected) << c.text;
    // The sign needs its own check because -0.0 == 0.0 holds, so the comparison above cannot tell
    // -1e-400 from 1e-400.
    EXPECT_EQ(std::signbit(t->number), std::signbit(c.expected)) << c.text;
  }
}

TEST(JsonParser, StringsAreUnescapedToUtf8) {
  struct Case {
    const char* text;
    std::string expected;
  } cases[] = {
      {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
      {R"("caf\u00e9 \u20AC")", "caf\xC3\xA9 \xE2\x82\xAC"},
      {R"("\u0041\u0000z")", std::string("A\0z", 3)},
      {R"("\uD83D\uDE00")", "\xF0\x9F\x98\x80"},
      {R"("\uD83D")", "\xEF\xBF\xBD"},
      {R"("\uDE00x")", "\xEF\xBF\xBDx"},
      {R"("\uD83Dx")", "\xEF\xBF\xBDx"},
      {R"("\uD83D\u0041")", "\xEF\xBF\xBD" "A"},
      // The second high surrogate is taken on its own, so it does not pair.
      {R"("\uD83D\uD83D\uDE00")", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {R"("\uD83D\n")", "\xEF\xBF\xBD\n"},
      {"\"raw \xC3\xA9 \xF0\x9F\x98\x80 \x7F\"", "raw \xC3\xA9 \xF0\x9F\x98\x80 \x7F"},
      {"\"\"", ""},
  };
  for (const auto& c : cases) {
    auto t = JsonParser(c.text).next_token();
    ASSERT_TRUE(t.ok()) << c.text << ": " << t.error();
    EXPECT_EQ(t->kind, JsonTokenKind::String);
    EXPECT_EQ(t->text, c.expected) << c.text;
  }
  // Field names go through the same reader.
  auto name = [] {
    // The first token is the object start and is dropped, so the name is the second one. The
    // parser lives inside the lambda, which leaves just the result to inspect.
    JsonParser p(R"({"\u00e9t\u00e9":1})");
    (void)p.next_token();
    return p.next_token();
  }();
  ASSERT_TRUE(name.ok());
  EXPECT_EQ(name.value(), JsonToken::field_name("\xC3\xA9t\xC3\xA9"));
}

TEST(JsonParser, ExpectationsCompareTokensAndKeepTheCurrentOne) {
  // The calls below share one cursor: each expectation reads the next token, and current() then
  // returns that token whether or not it matched. Their order therefore has to follow the
  // document, and removing one shifts the rest.
  JsonParser p(R"({"type": "Polygon", "n": -0, "s": 5, "t": [1]})");
  EXPECT_TRUE(p.expect_token(JsonToken::object_start()).ok());
  // A mismatch is an ordinary answer here, not an error: the result is ok and holds true. The
  // token has been taken, so the following expect_string reads "Polygon" and not the name.
  auto differs = p.next_is_not(JsonToken::field_name("typ"));
  ASSERT_TRUE(differs.ok());
  EXPECT_TRUE(*differs);
  EXPECT_EQ(p.current(), JsonToken::field_name("type"));
  auto s = p.expect_string();
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(*s, "Polygon");
  EXPECT_TRUE(p.expect_token(JsonToken::field_name("n")).ok());
  auto zero = p.next_is_not(JsonToken::number_of(0.0));  // -0 equals 0
  ASSERT_TRUE(zero.ok());
  EXPECT_FALSE(*zero);
  EXPECT_TRUE(p.expect_token(JsonToken::field_name("s")).ok());
  // The value is the number 5. The failed call has still moved on to it, so the next expectation
  // starts at the name "t". Mismatch messages carry no byte offset, unlike syntax errors.
  auto not_string = p.expect_string();
  ASSERT_FALSE(not_string.ok());
  EXPECT_EQ(not_string.error(), "expected a string");
  EXPECT_EQ(p.current(), JsonToken::number_of(5));
  auto wrong = p.expect_token(JsonToken::field_name("u"));
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(wrong.error(), "unexpected token");
  EXPECT_EQ(p.current(), JsonToken::field_name("t"));

  // Syntax errors pass through the expectations with their offset.
  JsonParser bad("[1,]");
  EXPECT_TRUE(bad.expect_token(JsonToken::array_start()).ok());
  EXPECT_TRUE(bad.expect_token(JsonToken::number_of(1)).ok());
  // The parser fails before there is a token to compare, so its own message comes back in place of
  // "expected a string".
  auto e = bad.expect_string();
  ASSERT_FALSE(e.ok());
  EXPECT_EQ(e.error(), "trailing comma at byte 3");
}

TEST(JsonParser, StopsReadingAtTheEndOfTheTopLevelValue) {
  JsonParser p("[1] this is not JSON");
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(p.next_token().ok());
  EXPECT_EQ(p.position(), 3u);
  // End can be asked for repeatedly, and the position stays at 3, just behind the closing bracket,
  // so the trailing text is left untouched.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(p.next_token()->kind, JsonTokenKind::End);
  EXPECT_EQ(p.position(), 3u);
}

// ---------------------------------------------------------------------------
// locations.geojson
using namespace std::string_literals;

// The full wording shown to users is spelled out once here; the tables below hold just the reason
// between the two halves. A change to the message in the reader has to be made here as well.
const std::string kShapePrefix = "locations.geojson is not GeoJSON of the shape a GTFS-Flex feed must have (";
const std::string kShapeSuffix = "), and the feed cannot be read";
const std::string kEncoding = "locations.geojson is not in UTF-8, which is the only encoding of it velkora reads";

// The outcome as text: "ids: a,b" (sorted), "unsupported", "encoding", or
// "error: REASON" with the reason taken out of the shape text.
std::string outcome(std::string_view bytes) {
  auto r = read_locations_geojson(bytes);
  if (!r.ok()) {
    const std::string& e = r.error();
    if (e == kEncoding) return "encoding";
    // The length is tested first so that prefix and suffix cannot overlap and the reason has at
    // least one character; without it the subtraction in the substr below could wrap.
    if (e.size() > kShapePrefix.size() + kShapeSuffix.size() && e.starts_with(kShapePrefix) &&
        e.ends_with(kShapeSuffix))
      return "error: " + e.substr(kShapePrefix.size(), e.size() - kShapePrefix.size() - kShapeSuffix.size());
    // An error in some other wording is returned whole, so the failing test prints it instead of
    // hiding it.
    return "unexpected text: " + e;
  }
  if (r->outcome == FlexLocations::Outcome::Unsupported) {
    // Ids collected before the unsupported geometry must be gone, since a partial list could pass
    // for a complete one.
    EXPECT_TRUE(r->ids.empty());
    return "unsupported";
  }
  // Copied and sorted so that the expected text does not depend on the order in which the reader's
  // container yields the ids.
  std::vector<std::string> ids(r->ids.begin(), r->ids.end());
  std::sort(ids.begin(), ids.end());
  std::string out = "ids:";
  // The first id follows a blank and later ones a comma; with no ids the text is just "ids:".
  for (size_t i = 0; i < ids.size(); ++i) out += (i ? "," : " ") + ids[i];
  return out;
}

// The shortest ring the reader accepts: four positions, the last repeating the first. With one
// position fewer, as in [[0,0],[1,0],[0,0]], it reports a ring of fewer than four points.
const std::string kSquare = "[[0,0],[1,0],[1,1],[0,0]]";

std::string feature(const std::string& id, const std::string& rings = "[" + kSquare + "]") {
  return R"({"id":")" + id + R"(","type":"Feature","properties":{},"geometry":{"type":"Polygon","coordinates":)" +
         rings + "}}";
}
// The text goes in unchecked and the caller supplies the commas between features; some cases use
// this to put broken JSON in the list.
std::string collection(const std::string& features) {
  return R"({"type":"FeatureCollection","features":[)" + features + "]}";
}
// A collection of one feature with `members` as its members.
std::string with_feature(const std::string& members) { return collection("{" + members + "}"); }
// A whole member without a comma on either side, so cases can place it before or after the id and
// test that member order is free.
const std::string kGeometry = R"("geometry":{"type":"Polygon","coordinates":[)" + kSquare + "]}";

// `bytes` is a std::string because the encoding cases contain zero bytes, which a C string would
// cut off.
struct Case {
  const char* what;
  std::string bytes;
  std::string expected;
};

void run_cases(const std::vector<Case>& cases) {
  // EXPECT rather than ASSERT lets the remaining cases run after a mismatch.
  for (const auto& c : cases) EXPECT_EQ(outcome(c.bytes), c.expected) << c.what << ": " << c.bytes;
}

TEST(LocationsGeojson, CollectsTheFeatureIds) {
  // Repeated members are not treated alike: a second "features" adds to the ids, a second "id"
  // replaces the first, and second "coordinates" replace the ring sizes. The last case starts with
  // a three-point ring that would be refused by itself, so passing shows that ring sizes are
  // judged after the whole geometry is read. Foreign members may hold any valid JSON, even 1e400,
  // but "properties" is read strictly as an object of strings.
  run_cases({
      {"two features", collection(feature("a") + "," + feature("b")), "ids: a,b"},
      {"empty features", collection(""), "ids:"},
      {"no type and no features", "{}", "ids:"},
      {"features without type", R"({"features":[)" + feature("z") + "]}", "ids: z"},
      {"repeated id merges", collection(feature("a") + "," + feature("a")), "ids: a"},
      {"second features member adds",
       R"({"features":[)" + feature("a") + R"(],"type":"FeatureCollection","features":[)" + feature("b") + "]}",
       "ids: a,b"},
      {"later id replaces", with_feature(R"("id":"a",)" + kGeometry + R"(,"id":"b")"), "ids: b"},
      {"geometry type may be left out",
       with_feature(R"("id":"a","geometry":{"coordinates":[)" + kSquare + "]}"), "ids: a"},
      {"polygon with a hole", collection(feature("h", "[" + kSquare + ",[[0.1,0.1],[0.2,0.1],[0.2,0.2],[0.1,0.1]]]")),
       "ids: h"},
      {"later coordinates replace the ring sizes",
       with_feature(R"("id":"a","geometry":{"coordinates":[[[0,0],[1,1],[0,0]]],"coordinates":[)" + kSquare + "]}"),
       "ids: a"},
      {"ids are unescaped", collection(feature("caf\\u00e9")), "ids: caf\xC3\xA9"},
      {"properties of strings", with_feature(R"("properties":{"name":"x","k":""},"id":"p",)" + kGeometry), "ids: p"},
      {"foreign members are passed over",
       R"({"name":"zones","crs":{"type":"name","properties":{"name":[1,{"a":null}]}},"features":[{"bbox":[0,0,1,1],)"
       R"("extra":{"deep":[[[true]]]},"id":"f",)" +
           kGeometry + R"(}],"n":1e400})",
       "ids: f"},
      {"UTF-8 byte-order mark", "\xEF\xBB\xBF" + collection(feature("m")), "ids: m"},
      {"bytes after the collection are not read", collection(feature("t")) + " ,garbage \xFF\x00 {", "ids: t"},
      {"a zero byte past the fourth", "{}  \x00"s, "ids:"},
  });
}

TEST(LocationsGeojson, GeometryThatRoutingDoesNotSupport) {
  // Unsupported is a successful result, not an error. It is found by the type name or by the shape
  // of the coordinates, whichever comes first: a MultiPolygon has one more array level, so an
  // array turns up where a position's number should be. In the last case the invalid text after
  // the LineString goes unnoticed because reading has already stopped.
  run_cases({
      {"multipolygon named first",
       with_feature(R"("id":"a","geometry":{"type":"MultiPolygon","coordinates":[[)" + kSquare + "]]}"),
       "unsupported"},
      {"multipolygon coordinates first",
       with_feature(R"("id":"a","geometry":{"coordinates":[[)" + kSquare + R"(]],"type":"MultiPolygon"})"),
       "unsupported"},
      {"point", with_feature(R"("id":"a","geometry":{"type":"Point","coordinates":[1,2]})"), "unsupported"},
      {"three-number positions", collection(feature("a", "[[[0,0,5],[1,0,5],[1,1,5],[0,0,5]]]")), "unsupported"},
      {"one-number position", collection(feature("a", "[[[0],[1,0],[1,1],[0]]]")), "unsupported"},
      {"empty position", collection(feature("a", "[[[]]]")), "unsupported"},
      {"text coordinate", collection(feature("a", R"([[["0",0],[1,0],[1,1],["0",0]]])")), "unsupported"},
      {"position not an array", collection(feature("a", "[[0,0]]")), "unsupported"},
      // Rings are judged only after the last one: a later ring that is not
      // two-number positions wins over an earlier open ring.
      {"open ring, then a 3-number ring", collection(feature("a", "[[[0,0],[1,0],[1,1],[0,1]],[[0,0,0]]]")),
       "unsupported"},
      // Earlier features do not survive, and the read stops at once.
      {"after good features", collection(feature("a") + R"(,{"geometry":{"type":"LineString"}}, not json)"),
       "unsupported"},
  });
}

TEST(LocationsGeojson, ShapeErrors) {
  // Several cases fix which problem wins. A bad ring is reported before a missing id, and an empty
  // coordinates list before a MultiPolygon type that follows it. A one-point ring counts as not
  // closed although its first and last positions coincide, while a closed three-point ring is too
  // short. A "bbox" is refused inside a polygon but passed over in a feature.
  run_cases({
      {"top-level array", "[]", "error: unexpected token"},
      {"top-level string", "\"x\"", "error: unexpected token"},
      {"wrong collection type", R"({"type":"Feature"})", "error: not a FeatureCollection"},
      {"collection type tested after features", R"({"features":[)" + feature("a") + R"(],"type":"Nope"})",
       "error: not a FeatureCollection"},
      {"collection type a number", R"({"type":1})", "error: expected a string"},
      {"features an object", R"({"features":{}})", "error: unexpected token"},
      {"feature a number", R"({"features":[1]})", "error: a feature is not an object"},
      {"feature an array", R"({"features":[[]]})", "error: a feature is not an object"},
      {"wrong feature type", with_feature(R"("type":"Point","id":"a",)" + kGeometry), "error: not a Feature"},
      {"numeric id", with_feature(R"("id":7,)" + kGeometry), "error: expected a string"},
      {"no id", with_feature(kGeometry), "error: a feature without an id"},
      {"no geometry", with_feature(R"("id":"a")"), "error: a feature without coordinates"},
      {"geometry without coordinates", with_feature(R"("id":"a","geometry":{"type":"Polygon"})"),
       "error: a feature without coordinates"},
      {"geometry null", with_feature(R"("id":"a","geometry":null)"), "error: unexpected token"},
      {"geometry type a number", with_feature(R"("id":"a","geometry":{"type":5})"), "error: expected a string"},
      {"unknown polygon member", with_feature(R"("id":"a","geometry":{"type":"Polygon","bbox":[0,0,1,1]})"),
       "error: unrecognized field in a polygon"},
      {"coordinates not an array", with_feature(R"("id":"a","geometry":{"coordinates":{}})"),
       "error: unexpected token"},
      {"ring not an array", collection(feature("a", "[1]")), "error: a ring is not an array"},
      {"no rings", collection(feature("a", "[]")), "error: a polygon without rings"},
      {"no rings, type after", with_feature(R"("id":"a","geometry":{"coordinates":[],"type":"MultiPolygon"})"),
       "error: a polygon without rings"},
      {"empty ring", collection(feature("a", "[[]]")), "error: a ring that is not closed"},
      {"one-point ring", collection(feature("a", "[[[0,0]]]")), "error: a ring that is not closed"},
      {"open ring", collection(feature("a", "[[[0,0],[1,0],[1,1],[0,1]]]")), "error: a ring that is not closed"},
      {"open hole", collection(feature("a", "[" + kSquare + ",[[0,0],[1,0],[1,1],[0,0.5]]]")),
       "error: a ring that is not closed"},
      {"three-point ring", collection(feature("a", "[[[0,0],[1,0],[0,0]]]")),
       "error: a ring of fewer than four points"},
      {"coordinates checked before the id", with_feature(R"("geometry":{"coordinates":[[[0,0],[1,0],[0,0]]]})"),
       "error: a ring of fewer than four points"},
      {"property a number", with_feature(R"("id":"a","properties":{"n":1},)" + kGeometry),
       "error: expected a string"},
      {"properties null", with_feature(R"("id":"a","properties":null,)" + kGeometry), "error: unexpected token"},
  });
}

TEST(LocationsGeojson, SyntaxErrorsKeepTheirOffsets) {
  // Offsets refer to the text after a byte-order mark, so the mark's three bytes are not counted.
  // The 40 bytes kept in the truncated case end right after the bracket that opens the features.
  // With an open ring followed by a syntax error, the syntax error wins, since rings are judged
  // after the last one: the coordinates start at byte 126, and 21 bytes later a brace stands where
  // a comma or bracket is due.
  run_cases({
      {"empty file", "", "error: unexpected end of input at byte 0"},
      {"only a byte-order mark", "\xEF\xBB\xBF", "error: unexpected end of input at byte 0"},
      {"inside a skipped member", R"({"name":[1,]})", "error: trailing comma at byte 11"},
      {"offsets count after the byte-order mark", "\xEF\xBB\xBF{\"a\":[1,]}", "error: trailing comma at byte 8"},
      {"truncated", collection(feature("a")).substr(0, 40), "error: unexpected end of input at byte 40"},
      {"bad id text", "{\"features\":[{\"id\":\"\xC3\"", "error: invalid UTF-8 at byte 22"},
      {"open ring, then a syntax error", collection(feature("a", "[[[0,0],[1,1]],[[0,0]")),
       "error: expected ',' or ']' at byte 147"},
      {"syntax error inside a ring", collection(feature("a", "[[[0,0],[1,0] [1,1]]]")),
       "error: expected ',' or ']' at byte 140"},
  });
  // Nesting in passed-over members is bounded by the reader, not by the stack.
  const std::string deep_ok = R"({"x":)" + std::string(999, '[') + std::string(999, ']') + "}";
  // The outer object takes one level, so 999 arrays inside it reach the limit of 1000 exactly.
  EXPECT_EQ(outcome(deep_ok), "ids:");
  const std::string too_deep = R"({"x":)" + std::string(1000, '[') + std::string(1000, ']') + "}";
  // The opening {"x": takes 5 bytes, so the thousandth bracket, the first one too many, is at 5 +
  // 999 = 1004.
  EXPECT_EQ(outcome(too_deep), "error: nesting too deep at byte 1004");
}

TEST(LocationsGeojson, OtherEncodingsAreRefusedFirst) {
  // A UTF-16 mark, or a zero among the first four bytes, decides the matter before any JSON is
  // parsed; otherwise these inputs would come back as syntax errors. The s suffix keeps the zero
  // bytes in the strings. A zero in fifth place is not refused, as the id test above shows.
  run_cases({
      {"UTF-16 LE mark", "\xFF\xFE{\x00}\x00"s, "encoding"},
      {"UTF-16 BE mark", "\xFE\xFF\x00{\x00}"s, "encoding"},
      {"UTF-16 without mark", "{\x00}\x00"s, "encoding"},
      {"zero as fourth byte", "{} \x00"s, "encoding"},
      {"a single zero byte", "\x00"s, "encoding"},
      {"mark alone", "\xFF\xFE", "encoding"},
  });
}

TEST(LocationsGeojson, ReadsTheFlexFeedsOfTheSharedData) {
  VK_REQUIRE_SHARED_DATA();
  // Feature counts from an independent reader (Python's json module).
  struct Feed {
    const char* zip;
    size_t n_ids;
    const char* some_id;
  } feeds[] = {
      {"gtfs-misc/lincoln-county-flex.gtfs.zip", 188, "radius_1207_s_15881_s_16278"},
      {"gtfs-misc/aspen-flex-on-demand.gtfs.zip", 1, "area_294"},
  };
  // An ASSERT in this loop ends the whole test, so a failure in the first feed leaves the second
  // unread.
  for (const auto& f : feeds) {
    std::string bytes;
    // unzip -p writes the member's bare contents to standard output, which is collected in
    // `bytes`. The path is in single quotes because the command is a line of shell text.
    ASSERT_EQ(testing::run_command("unzip -p '" + testing::shared_data(f.zip) + "' locations.geojson", &bytes), 0)
        << f.zip;
    auto r = read_locations_geojson(bytes);
    ASSERT_TRUE(r.ok()) << f.zip << ": " << r.error();
    EXPECT_EQ(r->outcome, FlexLocations::Outcome::Ids);
    EXPECT_EQ(r->ids.size(), f.n_ids) << f.zip;
    EXPECT_TRUE(r->ids.count(f.some_id)) << f.zip;
  }
}

}  // namespace
}  // namespace velkora
