/*
 * Tests the fare structure checks by comparing whole message texts. Most cases start from one
 * small valid structure, break it in one or two places and compare the first failure with the
 * expected text, where an empty expected text means the structure passes. Cases with two faults
 * pin down the order of the checks. The table-driven test runs validate_fare_structure and
 * check_fare_structure on the same input, so the two must agree. The last test calls the value and
 * type reference checks directly, without a structure around them.
 */
#include "fares/structure.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

namespace velkora {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Two types, one transfer pair and one route: valid.
FareStructure small_structure() {
  FareStructure s = default_fare_structure();
  // Aggregate initialisation goes by position: type, unlimited_transfers,
  // allow_same_route_transfer, use_route_fare, fare. Reordering the fields of FareTypeRow would
  // silently change what the three booleans mean here.
  s.fares_per_type = {{"A", false, false, false, 2.5}, {"B", true, false, true, 3}};
  // Both legs name types from the rows above, so a case that removes or renames a type also breaks
  // this row, unless an earlier check fails first.
  s.fares_per_transfer = {{"A", "B", 4}};
  // The last value, "B", is the fare type and 1.5 the route's own fare; the six leading texts are
  // filled so that a case can reset a single one and get just that failure.
  s.fares_per_route = {{"ag", "Agency", "r1", "1", "One", "BUS", 1.5, "B"}};
  return s;
}

TEST(ValidateFareStructure, DefaultStructurePasses) {
  const FareStructure d = default_fare_structure();
  EXPECT_EQ(d.max_discounted_transfers, 1);
  EXPECT_EQ(d.transfer_time_allowance, 120);
  EXPECT_EQ(d.fare_cap, kInf);
  EXPECT_EQ(d.trip_info, "MODE");
  // The empty tables of the default structure pass too, since the row loops then have nothing to
  // check.
  EXPECT_EQ(validate_fare_structure(d), std::nullopt);
  EXPECT_EQ(validate_fare_structure(small_structure()), std::nullopt);
  EXPECT_TRUE(check_fare_structure(d).ok());
}

// Every failure text in the order of the checks; "" for a structure that
// passes. Each case changes the small valid structure.
TEST(ValidateFareStructure, FirstFailureInOrder) {
  // One row of the test table: a label shown when an expectation fails, an edit of the valid
  // structure, and the full expected message.
  struct Case {
    const char* what;
    std::function<void(FareStructure&)> change;
    std::string want;
  };
  const Case cases[] = {
      // Settings: >= 0, NaN fails, +infinity and -0.0 pass, first setting first.
      {"NA transfers", [](FareStructure& s) { s.max_discounted_transfers = kNaN; },
       "fare_structure$max_discounted_transfers must be a number >= 0, got NaN"},
      {"negative allowance", [](FareStructure& s) { s.transfer_time_allowance = -0.5; },
       "fare_structure$transfer_time_allowance must be a number >= 0, got -0.5"},
      {"negative cap", [](FareStructure& s) { s.fare_cap = -1; }, "fare_structure$fare_cap must be a number >= 0, got -1"},
      {"-inf cap", [](FareStructure& s) { s.fare_cap = -kInf; }, "fare_structure$fare_cap must be a number >= 0, got -inf"},
      {"settings in order",
       [](FareStructure& s) {
         // Two settings are broken, the later one first. The message must name
         // transfer_time_allowance, as the checks follow their own order and not the order of the
         // assignments.
         s.fare_cap = -1;
         s.transfer_time_allowance = -2;
       },
       "fare_structure$transfer_time_allowance must be a number >= 0, got -2"},
      {"infinite settings and -0.0",
       [](FareStructure& s) {
         s.max_discounted_transfers = kInf;
         // -0.0 >= 0 holds in floating point, so a negative zero counts as zero.
         s.transfer_time_allowance = -0.0;
         s.fare_cap = kInf;
       },
       ""},
      {"settings before the tables",
       [](FareStructure& s) {
         s.fare_cap = -1;
         // The missing type would fail as well, but the tables are not reached once a setting has
         // failed.
         s.fares_per_type[0].type.reset();
       },
       "fare_structure$fare_cap must be a number >= 0, got -1"},
      // fares_per_type: missing, repeated (before the fare), the fare rule.
      {"type missing", [](FareStructure& s) { s.fares_per_type[1].type.reset(); },
       "fare_structure$fares_per_type row 2: type is missing"},
      {"repetition before the fare",
       [](FareStructure& s) {
         // Row 2 now repeats "A" and also has a negative fare; the expected text shows that the
         // repetition is found first.
         s.fares_per_type[1].type = "A";
         s.fares_per_type[1].fare = -1;
       },
       "fare_structure$fares_per_type: type \"A\" is repeated"},
      {"types are case-sensitive", [](FareStructure& s) { s.fares_per_type.push_back({"a", false, false, false, 1}); }, ""},
      {"-0.0 fare", [](FareStructure& s) { s.fares_per_type[0].fare = -0.0; }, ""},
      {"infinite fare", [](FareStructure& s) { s.fares_per_type[0].fare = kInf; },
       "fare_structure$fares_per_type row 1: fares must be finite and >= 0, got inf"},
      {"NaN fare", [](FareStructure& s) { s.fares_per_type[1].fare = kNaN; },
       "fare_structure$fares_per_type row 2: fares must be finite and >= 0, got NaN"},
      {"tiny negative fare", [](FareStructure& s) { s.fares_per_type[1].fare = -1e-7; },
       "fare_structure$fares_per_type row 2: fares must be finite and >= 0, got -0.0000001"},
      {"huge negative fare", [](FareStructure& s) { s.fares_per_type[0].fare = -1e20; },
       "fare_structure$fares_per_type row 1: fares must be finite and >= 0, got -100000000000000000000"},
      // Empty texts are present types, and legs may name them.
      {"empty type",
       [](FareStructure& s) {
         // Adds the empty text as a type, then uses it on both legs and as the route's fare type.
         // This fails if a check ever treats empty as missing.
         s.fares_per_type.push_back({"", false, false, false, 1});
         s.fares_per_transfer.push_back({"", "", 1});
         s.fares_per_route[0].fare_type = "";
       },
       ""},
      // fares_per_transfer: first_leg, second_leg, then the fare.
      {"missing leg before a NaN fare",
       [](FareStructure& s) {
         // Both the leg and the fare of the row are bad, and the leg is checked before the fare.
         s.fares_per_transfer[0].first_leg.reset();
         s.fares_per_transfer[0].fare = kNaN;
       },
       "fare_structure$fares_per_transfer row 1: first_leg is missing"},
      {"unknown second leg",
       [](FareStructure& s) { s.fares_per_transfer.push_back({"B", "C", -1}); },
       "fare_structure$fares_per_transfer row 2: second_leg \"C\" is not a type of fares_per_type"},
      {"second leg missing", [](FareStructure& s) { s.fares_per_transfer[0].second_leg.reset(); },
       "fare_structure$fares_per_transfer row 1: second_leg is missing"},
      {"transfer fare", [](FareStructure& s) { s.fares_per_transfer[0].fare = -kInf; },
       "fare_structure$fares_per_transfer row 1: fares must be finite and >= 0, got -inf"},
      {"same type on both legs, repeated pairs",
       [](FareStructure& s) {
         // A pair may name one type twice, and the same pair may occur in two rows with different
         // fares; the checks look for repetition in fares_per_type alone.
         s.fares_per_transfer.push_back({"A", "A", 1});
         s.fares_per_transfer.push_back({"A", "A", 2});
       },
       ""},
      {"no types: the first leg fails",
       [](FareStructure& s) { s.fares_per_type.clear(); },
       "fare_structure$fares_per_transfer row 1: first_leg \"A\" is not a type of fares_per_type"},
      {"no types and no transfers: the fare type fails after the texts and the fare",
       [](FareStructure& s) {
         // With no types left, the transfer row would fail first on its leg "A". Clearing the
         // transfers as well lets the check get as far as the route, whose texts and fare of 1.5
         // pass before "B" is looked up.
         s.fares_per_type.clear();
         s.fares_per_transfer.clear();
       },
       "fare_structure$fares_per_route row 1: fare_type \"B\" is not a type of fares_per_type"},
      // fares_per_route: six texts in order, route_fare, fare_type.
      {"NA agency_id before the fare",
       [](FareStructure& s) {
         // A missing text and a NaN fare in the same row: the six texts are checked before
         // route_fare.
         s.fares_per_route[0].agency_id.reset();
         s.fares_per_route[0].route_fare = kNaN;
       },
       "fare_structure$fares_per_route row 1: agency_id is missing"},
      {"empty agency_id", [](FareStructure& s) { s.fares_per_route[0].agency_id = ""; }, ""},
      {"texts in order",
       [](FareStructure& s) {
         // mode is reset first but is the last of the six texts, so the message names
         // route_short_name.
         s.fares_per_route[0].mode.reset();
         s.fares_per_route[0].route_short_name.reset();
       },
       "fare_structure$fares_per_route row 1: route_short_name is missing"},
      {"agency_name", [](FareStructure& s) { s.fares_per_route[0].agency_name.reset(); },
       "fare_structure$fares_per_route row 1: agency_name is missing"},
      {"route_id", [](FareStructure& s) { s.fares_per_route[0].route_id.reset(); },
       "fare_structure$fares_per_route row 1: route_id is missing"},
      {"route_long_name", [](FareStructure& s) { s.fares_per_route[0].route_long_name.reset(); },
       "fare_structure$fares_per_route row 1: route_long_name is missing"},
      {"mode", [](FareStructure& s) { s.fares_per_route[0].mode.reset(); },
       "fare_structure$fares_per_route row 1: mode is missing"},
      {"route fare before fare type",
       [](FareStructure& s) {
         // Copies the valid first row so that the failure falls in row 2, which also checks that
         // rows are counted from 1. The copy then gets a bad fare and no fare type, and the fare
         // must be the one reported.
         s.fares_per_route.push_back(s.fares_per_route[0]);
         s.fares_per_route[1].route_fare = -3;
         s.fares_per_route[1].fare_type.reset();
       },
       "fare_structure$fares_per_route row 2: fares must be finite and >= 0, got -3"},
      {"fare type missing", [](FareStructure& s) { s.fares_per_route[0].fare_type.reset(); },
       "fare_structure$fares_per_route row 1: fare_type is missing"},
      {"repeated routes", [](FareStructure& s) { s.fares_per_route.push_back(s.fares_per_route[0]); }, ""},
  };
  for (const Case& c : cases) {
    // A fresh structure for each case, so that edits do not add up from one case to the next.
    FareStructure s = small_structure();
    c.change(s);
    const auto got = validate_fare_structure(s);
    // value_or("") turns a pass into the empty text, so passing and failing cases share one
    // comparison.
    EXPECT_EQ(got.value_or(""), c.want) << c.what;
    const auto status = check_fare_structure(s);
    // ok() must hold exactly where no message is expected.
    EXPECT_EQ(status.ok(), c.want.empty()) << c.what;
    // The error is read only when there is one.
    if (!status.ok()) EXPECT_EQ(status.error().text(), c.want) << c.what;
  }
}

// Type texts in messages: between double quotes, a backslash before a quote
// or a backslash, \t and \u{hex} for controls, combining marks as they are,
// invalid UTF-8 repaired.
TEST(ValidateFareStructure, QuotesTypeTexts) {
  // Pairs of a raw type text and its quoted form as C++ literals. In the last one the byte C3
  // announces a two-byte character, but "(" cannot continue it, so the lone byte becomes U+FFFD,
  // the bytes EF BF BD, and "(" is kept.
  const std::pair<std::string, std::string> cases[] = {
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"a\\b", "\"a\\\\b\""},
      {"a\tb", "\"a\\tb\""},
      {"\x01x", "\"\\u{1}x\""},
      {"e\xCC\x81", "\"e\xCC\x81\""},
      {"bad\xC3(", "\"bad\xEF\xBF\xBD(\""},
  };
  for (const auto& [type, quoted] : cases) {
    FareStructure s = small_structure();
    // The text is added twice: row 3 enters it as a new type and row 4 is then the repetition,
    // which brings the quoted text into the message.
    s.fares_per_type.push_back({type, false, false, false, 1});
    s.fares_per_type.push_back({type, false, false, false, 1});
    EXPECT_EQ(validate_fare_structure(s).value_or(""), "fare_structure$fares_per_type: type " + quoted + " is repeated");
    // Starts again without the two added rows, so the type is now unknown and the same quoting is
    // checked through the type reference message.
    s = small_structure();
    s.fares_per_route[0].fare_type = type;
    EXPECT_EQ(validate_fare_structure(s).value_or(""),
              "fare_structure$fares_per_route row 1: fare_type " + quoted + " is not a type of fares_per_type");
  }
}

TEST(FareChecks, ValueAndTypeReference) {
  EXPECT_EQ(check_fare_value("fares_per_type", 7, 0), std::nullopt);
  // The row is given as 7 and printed as 7: the helper adds nothing, unlike
  // validate_fare_structure, which passes its index plus 1.
  EXPECT_EQ(check_fare_value("fares_per_type", 7, -kInf).value_or(""),
            "fare_structure$fares_per_type row 7: fares must be finite and >= 0, got -inf");
  // The set holds string_views; they view string literals here, which last for the whole program.
  const FareTypeSet types{"A", ""};
  // An empty text is present and is in the set, so it passes.
  EXPECT_EQ(check_fare_type_ref(types, "t", "f", 3, std::string("")), std::nullopt);
  EXPECT_EQ(check_fare_type_ref(types, "t", "f", 3, std::nullopt).value_or(""), "fare_structure$t row 3: f is missing");
  // A present text "NA" is looked up like other texts and reported as unknown, while the absent
  // value above is reported as missing.
  EXPECT_EQ(check_fare_type_ref(types, "t", "f", 3, std::string("NA")).value_or(""),
            "fare_structure$t row 3: f \"NA\" is not a type of fares_per_type");
}

}  // namespace
}  // namespace velkora
