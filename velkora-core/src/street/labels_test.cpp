/*
 * Pins the labels that street tags produce, using tables of tag lists and their expected flags,
 * speeds and class. The first three tests build a tag list from each row, call way_labels once and
 * compare both directions, so forward and backward rules are checked together. The last two call
 * the smaller parsers directly, where a rejected text shows as an empty optional instead of a
 * default speed. Rows share no state, and a trace of the tags or text identifies most failures.
 */
#include "street/labels.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace velkora {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Pairs is a vector and not a map, so tag order and repeated keys survive, which the row with two
// lts tags needs. The loop binds by reference because the views point into the strings of p; a
// copied pair would end with its iteration and leave them dangling.
OwnedTagList owned(const Pairs& p) {
  std::vector<TagView> views;
  for (const auto& [k, v] : p) views.push_back({k, v});
  return OwnedTagList(TagList(views));
}

// The brackets make blanks at the ends of a value visible, as in [access= Private ].
std::string show(const Pairs& p) {
  std::string s;
  for (const auto& [k, v] : p) s += "[" + k + "=" + v + "]";
  return s;
}

// The rows show how to read the flags: foot is 1, bicycle 2 and car 4, 0x38 holds the
// limited-access bits, tunnel=yes takes away 0x40, the stress level starts at 0x80, and a
// roundabout adds 0x4000. A plain residential street is thus 0x80 + 0x40 + 7 = 0xC7.
struct LabelCase {
  Pairs tags;
  uint32_t forward, backward;
  int16_t forward_cms, backward_cms;
  uint8_t street_class;
};

// Rows combine tags to fix which rule wins. With oneway=yes and cycleway=opposite the backward
// edge goes from 0xC7 to 0xC3: it loses the car bit but keeps the bicycle bit. With access=private
// the three mode bits give way to the three limited bits, so 0xC7 becomes 0xF8.
TEST(WayLabels, FlagsSpeedsAndClassOfCommonWays) {
  const std::vector<LabelCase> cases = {
      {{{"highway", "residential"}}, 0xC7, 0xC7, 1118, 1118, 4},
      {{{"highway", "primary"}, {"maxspeed", "50"}}, 0x447, 0x447, 1389, 1389, 1},
      {{{"highway", "primary"}, {"cycleway", "lane"}, {"lanes", "2"}, {"maxspeed", "40"}}, 0x147, 0x147, 1111, 1111, 1},
      {{{"highway", "tertiary"}}, 0x247, 0x247, 1118, 1118, 3},
      {{{"highway", "tertiary"}, {"lanes", "2"}}, 0x147, 0x147, 1118, 1118, 3},
      {{{"highway", "tertiary"}, {"lanes", "-1"}}, 0x147, 0x147, 1118, 1118, 3},
      {{{"highway", "tertiary"}, {"lanes", "4"}}, 0x247, 0x247, 1118, 1118, 3},
      {{{"highway", "motorway"}}, 0x404, 0x400, 2906, 2906, 0},
      {{{"highway", "motorway_link"}}, 0x444, 0x444, 1565, 1565, 4},
      {{{"highway", "trunk"}}, 0x447, 0x447, 2459, 2459, 4},
      {{{"highway", "living_street"}}, 0xC7, 0xC7, 224, 224, 4},
      {{{"highway", "footway"}}, 0xC1, 0xC1, 1118, 1118, 4},
      {{{"highway", "service"}}, 0x47, 0x47, 1118, 1118, 4},
      {{{"highway", "residential"}, {"oneway", "-1"}}, 0xC1, 0xC7, 1118, 1118, 4},
      {{{"highway", "residential"}, {"oneway", "yes"}, {"cycleway", "opposite"}}, 0xC7, 0xC3, 1118, 1118, 4},
      {{{"highway", "residential"}, {"oneway", "-1"}, {"cycleway", "opposite_lane"}}, 0xC3, 0xC7, 1118, 1118, 4},
      {{{"highway", "residential"}, {"access", "private"}}, 0xF8, 0xF8, 1118, 1118, 4},
      // Walking ignores the motorway's one-way rule.
      {{{"highway", "motorway"}, {"sidewalk", "both"}}, 0x405, 0x401, 2906, 2906, 0},
      {{{"highway", "motorway"}, {"oneway", "no"}}, 0x404, 0x404, 2906, 2906, 0},
      // Platforms without a highway tag: walking only.
      {{{"railway", "platform"}}, 0xC1, 0xC1, 1118, 1118, 4},
      {{{"highway", "residential"}, {"junction", "roundabout"}}, 0x40C7, 0x40C1, 1118, 1118, 4},
      {{{"highway", "residential"}, {"tunnel", "yes"}}, 0x87, 0x87, 1118, 1118, 4},
      {{{"highway", "residential"}, {"covered", "yes"}}, 0x87, 0x87, 1118, 1118, 4},
      {{{"highway", "residential"}, {"tunnel", "Yes"}}, 0xC7, 0xC7, 1118, 1118, 4},
      {{{"highway", "residential"}, {"bicycle:backward", "no"}}, 0xC7, 0xC5, 1118, 1118, 4},
      {{{"highway", "residential"}, {"bicycle:forward", "no"}}, 0xC5, 0xC7, 1118, 1118, 4},
      {{{"highway", "residential"}, {"oneway", "yes"}, {"oneway:bicycle", "no"}}, 0xC7, 0xC3, 1118, 1118, 4},
      {{{"highway", "residential"}, {"oneway", "yes"}, {"oneway:foot", "yes"}}, 0xC7, 0xC0, 1118, 1118, 4},
      {{{"highway", "residential"}, {"oneway:vehicle", "yes"}}, 0xC7, 0xC1, 1118, 1118, 4},
      {{{"highway", "residential"}, {"oneway:motorcar", "-1"}}, 0xC3, 0xC7, 1118, 1118, 4},
      // A lane opens cycling in its direction; one-way rules come after it.
      {{{"highway", "residential"}, {"cycleway:left", "lane"}, {"oneway", "yes"}}, 0xC7, 0xC1, 1118, 1118, 4},
      {{{"highway", "footway"}, {"cycleway:right", "track"}}, 0xC3, 0xC1, 1118, 1118, 4},
      // Motor traffic, vehicles and bicycles.
      {{{"highway", "residential"}, {"motor_vehicle", "no"}, {"motorcar", "permit"}}, 0xC3, 0xC3, 1118, 1118, 4},
      {{{"highway", "residential"}, {"motor_vehicle", "no"}, {"motorcar", "yes"}}, 0xC7, 0xC7, 1118, 1118, 4},
      {{{"highway", "residential"}, {"vehicle", "no"}, {"bicycle", "yes"}}, 0xC3, 0xC3, 1118, 1118, 4},
      {{{"highway", "residential"}, {"vehicle", "no"}}, 0xC1, 0xC1, 1118, 1118, 4},
      {{{"highway", "path"}, {"cycleway", "no"}}, 0xC3, 0xC3, 1118, 1118, 4},
      {{{"highway", "path"}, {"cycleway:both", "no"}}, 0xC1, 0xC1, 1118, 1118, 4},
      {{{"highway", "footway"}, {"bicycle", "dismount"}}, 0xC1, 0xC1, 1118, 1118, 4},
      {{{"highway", "footway"}, {"bicycle", "designated"}}, 0xC3, 0xC3, 1118, 1118, 4},
      // Access values: before the first ";", trimmed, lower-cased, Unicode-aware.
      {{{"highway", "residential"}, {"access", " Private "}}, 0xF8, 0xF8, 1118, 1118, 4},
      {{{"highway", "residential"}, {"access", "no;yes"}}, 0, 0, 1118, 1118, 4},
      {{{"highway", "residential"}, {"access", "no"}, {"foot", "TRAC\u212A"}}, 0xC1, 0xC1, 1118, 1118, 4},
      {{{"highway", "residential"}, {"access", "limited"}}, 0, 0, 1118, 1118, 4},
      {{{"highway", "residential"}, {"access", "permit"}}, 0xC7, 0xC7, 1118, 1118, 4},
      // Refused to every mode in both directions: no edges.
      {{{"highway", "footway"}, {"access", "no"}, {"foot", "no"}}, 0, 0, 1118, 1118, 4},
      // The highway value is trimmed and lower-cased for its defaults and
      // speeds, but the level of traffic stress and the class read it exactly.
      {{{"highway", " Residential "}}, 0x447, 0x447, 1118, 1118, 4},
      {{{"highway", "MOTORWAY"}}, 0x444, 0x444, 2906, 2906, 4},
  };
  for (const auto& c : cases) {
    const WayLabels l = way_labels(owned(c.tags));
    // Lasts to the end of the iteration, so a failure in any check below names the tags of its
    // row.
    SCOPED_TRACE(show(c.tags));
    EXPECT_EQ(l.forward_flags, c.forward) << std::hex << l.forward_flags;
    EXPECT_EQ(l.backward_flags, c.backward) << std::hex << l.backward_flags;
    // A direction counts as soon as it has any bit, not just a mode bit: the motorway's backward
    // edge is 0x400, a stress level with no mode.
    EXPECT_EQ(l.makes_edges(), c.forward != 0 || c.backward != 0);
    EXPECT_EQ(l.forward_speed_cms, c.forward_cms);
    EXPECT_EQ(l.backward_speed_cms, c.backward_cms);
    // The class is compared only if the way makes a pair, since without one there is no pair to
    // carry it. The speeds above are compared even for rows whose flags are 0.
    if (l.makes_edges()) EXPECT_EQ(l.street_class, c.street_class);
  }
}

// The level is a single bit: 0x80, 0x100, 0x200 and 0x400 for levels 1 to 4. An lts tag that reads
// as a number also sets 0x800, so lts=2 gives 0x800 + 0x100 = 0x900.
TEST(WayLabels, LevelOfTrafficStress) {
  struct Case {
    Pairs extra;  // on top of the highway pair
    std::string highway;
    uint32_t forward_lts, backward_lts;  // the level bits (0x780 | 0x800)
  };
  // Numbers outside 1 to 4, NaN and infinity included, end at level 4 (0xC00), whereas a text that
  // is no number falls back to the computed level without 0x800. For computed levels the side of a
  // lane matters: on a secondary street at 30, cycleway:right=lane gives 0x100 forward and leaves
  // 0x400 backward, and "opposite" swaps the two.
  const std::vector<Case> cases = {
      // lts tags: trimmed, any float syntax, truncated toward zero.
      {{{"lts", "2"}}, "residential", 0x900, 0x900},
      {{{"lts", " 3 "}}, "primary", 0xA00, 0xA00},
      {{{"lts", "1e0"}}, "primary", 0x880, 0x880},
      {{{"lts", "2.9"}}, "primary", 0x900, 0x900},
      {{{"lts", "+1"}}, "primary", 0x880, 0x880},
      {{{"lts", "7"}}, "residential", 0xC00, 0xC00},
      {{{"lts", "0"}}, "residential", 0xC00, 0xC00},
      {{{"lts", "-1"}}, "residential", 0xC00, 0xC00},
      {{{"lts", "NaN"}}, "residential", 0xC00, 0xC00},
      {{{"lts", "inf"}}, "residential", 0xC00, 0xC00},
      {{{"lts", "1e999"}}, "residential", 0xC00, 0xC00},
      {{{"lts", "high"}}, "residential", 0x80, 0x80},  // not a number: ignored
      {{{"lts", "2 "}, {"lts", "1"}}, "residential", 0x900, 0x900},
      // Computed levels.
      {{}, "service", 0, 0},
      {{{"motor_vehicle", "no"}}, "primary", 0x80, 0x80},  // no car: level 1
      {{{"maxspeed", "30"}}, "unclassified", 0x100, 0x100},
      {{{"maxspeed", "50"}, {"lanes", "2"}}, "unclassified", 0x200, 0x200},
      {{{"maxspeed", "30"}, {"lanes", "4"}}, "tertiary", 0x200, 0x200},
      {{{"maxspeed", "30"}, {"lanes", "+2"}}, "tertiary_link", 0x100, 0x100},
      {{{"lanes", "2.5"}}, "tertiary", 0x200, 0x200},  // no lane count, no speed
      {{{"maxspeed", "30"}, {"cycleway:right", "lane"}}, "secondary", 0x100, 0x400},
      {{{"maxspeed", "30"}, {"cycleway:left", "lane"}}, "secondary", 0x400, 0x100},
      {{{"maxspeed", "30"}, {"cycleway:left", "opposite"}}, "secondary", 0x100, 0x400},
      {{{"maxspeed", "30"}, {"cycleway:right", "opposite"}}, "secondary", 0x400, 0x100},
      {{{"maxspeed", "50"}, {"cycleway", "lane"}}, "secondary", 0x200, 0x200},
      {{{"cycleway", "lane"}}, "tertiary", 0x100, 0x100},
      {{{"maxspeed", "25 mph"}, {"cycleway", "lane"}}, "primary", 0x100, 0x100},  // 40.225 km/h
      {{{"maxspeed", "26 mph"}, {"cycleway", "lane"}}, "primary", 0x200, 0x200},
      {{{"maxspeed", "20knots"}, {"cycleway", "lane"}}, "primary", 0x100, 0x100},
      {{{"maxspeed", "40 kph"}, {"cycleway", "lane"}}, "primary", 0x100, 0x100},
      {{{"maxspeed", "5"}, {"cycleway", "lane"}}, "primary", 0x100, 0x100},  // one digit is enough here
      {{{"maxspeed", "30  km/h"}, {"cycleway", "lane"}}, "primary", 0x200, 0x200},  // two spaces
      {{{"maxspeed", "walk"}, {"cycleway", "lane"}}, "primary", 0x200, 0x200},
      {{{"maxspeed", "30"}}, "primary", 0x400, 0x400},
  };
  for (const auto& c : cases) {
    // The highway pair comes first and the extra tags keep their order, so the first of two lts
    // tags is the one that counts.
    Pairs tags = {{"highway", c.highway}};
    tags.insert(tags.end(), c.extra.begin(), c.extra.end());
    SCOPED_TRACE(show(tags));
    const WayLabels l = way_labels(owned(tags));
    // The mask 0xF80 is 0x780 | 0x800. It drops the mode, access and roundabout bits, so these
    // rows test nothing but the level.
    EXPECT_EQ(l.forward_flags & 0xF80u, c.forward_lts) << std::hex << l.forward_flags;
    EXPECT_EQ(l.backward_flags & 0xF80u, c.backward_lts) << std::hex << l.backward_flags;
  }
}

// The stored speed is the m/s value times 100, rounded to the nearest whole number. For "30 mph"
// that is 30 * 0.446944 = 13.408 m/s, stored as 1341.
TEST(WayLabels, CarSpeedsFromMaxspeedTags) {
  struct Case {
    Pairs tags;
    int16_t forward_cms, backward_cms;
  };
  // For the unclassified street that most rows use, 1118 is the default and so means that no
  // usable speed was found. Of the lanes "50|80|fast" the largest readable one counts: 80 *
  // 0.277778 = 22.22 m/s, or 2222. The row with 99999 reaches the upper limit of int16_t.
  const std::vector<Case> cases = {
      {{{"maxspeed", "30 mph"}}, 1341, 1341},
      {{{"maxspeed", "30mph"}}, 1341, 1341},
      {{{"maxspeed", "30 MPH"}}, 1118, 1118},
      {{{"maxspeed", "none"}}, 1118, 1118},
      {{{"maxspeed", "5"}}, 1118, 1118},
      {{{"maxspeed", " 50"}}, 1118, 1118},
      {{{"maxspeed", "50 "}}, 1118, 1118},
      {{{"maxspeed", "50.5.1"}}, 1118, 1118},
      {{{"maxspeed", "50.0"}}, 1389, 1389},
      {{{"maxspeed", "20 knots"}}, 1029, 1029},
      {{{"maxspeed", "50 kmph"}}, 1389, 1389},
      {{{"maxspeed", "00"}}, 1118, 1118},  // below 0.0001 m/s: the default
      {{{"maxspeed", "99999"}}, 32767, 32767},
      {{{"maxspeed:lanes", "50|80|fast"}}, 2222, 2222},
      {{{"maxspeed:lanes", "x|y"}, {"maxspeed", "50"}}, 1389, 1389},
      {{{"maxspeed:forward", "30"}, {"maxspeed", "50"}}, 833, 1389},
      {{{"maxspeed:reverse", "30"}, {"maxspeed", "50"}}, 1389, 833},
      {{{"maxspeed:motorcar", "70"}, {"maxspeed:forward", "30"}}, 1944, 1944},
      {{{"maxspeed:motorcar", "0.0"}, {"maxspeed", "50"}}, 1118, 1118},  // first found decides
      {{{"maxspeed:motorcar", "fast"}, {"maxspeed", "50"}}, 1389, 1389},
      {{{"highway", "motorway"}, {"maxspeed", "signals"}}, 2906, 2906},
      {{{"highway", " Trunk_Link"}}, 1565, 1565},
  };
  for (const auto& c : cases) {
    Pairs tags = c.tags;
    // Only the first pair is examined, so a row with its own highway value must list it first.
    // Otherwise a second highway pair would be put in front, and that one would be read. The empty
    // test has to come before tags[0].
    if (tags.empty() || tags[0].first != "highway") tags.insert(tags.begin(), {"highway", "unclassified"});
    SCOPED_TRACE(show(tags));
    const WayLabels l = way_labels(owned(tags));
    EXPECT_EQ(l.forward_speed_cms, c.forward_cms);
    EXPECT_EQ(l.backward_speed_cms, c.backward_cms);
  }
}

TEST(WayLabels, SpeedTextsAndNumbers) {
  struct Case {
    std::string text;
    // Expected values are float products compared for exact equality, so the parser must use the
    // same factors in 32-bit arithmetic; a result that differs in the last bit fails.
    std::optional<float> mps;
  };
  // A trailing point is accepted ("10.") but a leading one is not (".5"), and a space must be
  // followed by a unit, so "50 " is refused.
  const std::vector<Case> cases = {
      {"50", 50.0f * 0.277778f},   {"50 km/h", 50.0f * 0.277778f}, {"50kmh", 50.0f * 0.277778f},
      {"50 kph", 50.0f * 0.277778f}, {"30 mph", 30.0f * 0.446944f}, {"12 knots", 12.0f * 0.514444f},
      {"7.5", 7.5f * 0.277778f},   {"10.", 10.0f * 0.277778f},     {"5", std::nullopt},
      {".5", std::nullopt},        {"50 ", std::nullopt},          {"50  mph", std::nullopt},
      {"50 Mph", std::nullopt},    {"1.2.3", std::nullopt},        {"", std::nullopt},
      {"-50", std::nullopt},       {"50;30", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_speed_value(c.text), c.mps);
  }
  EXPECT_EQ(parse_decimal("1.5"), 1.5);
  EXPECT_EQ(parse_decimal("12"), 12.0);
  EXPECT_EQ(parse_decimal("1.5.2"), std::nullopt);
  EXPECT_EQ(parse_decimal("."), std::nullopt);
  // Converting NaN or 1e30f directly to int16_t is undefined in C++, so both need a fixed result.
  // The small value shows the lower limit: 0.004 * 100 + 0.5 = 0.9, whose floor is 0, raised to 1.
  EXPECT_EQ(car_speed_cms(std::nanf("")), 1);
  EXPECT_EQ(car_speed_cms(0.004f), 1);
  EXPECT_EQ(car_speed_cms(-3.0f), 1);
  EXPECT_EQ(car_speed_cms(1e30f), 32767);
}

TEST(WayLabels, AccessClassesAndOnewayValues) {
  // Only the part before the first ";" decides, so ";yes" is judged as an empty text and is Other.
  // The ideographic and no-break spaces around "yes" are trimmed because both are Unicode
  // White_Space.
  const std::vector<std::pair<std::string, AccessClass>> classes = {
      {"yes", AccessClass::Open},          {"designated", AccessClass::Open},
      {"share_busway", AccessClass::Open}, {"unknown", AccessClass::Open},
      {"no", AccessClass::Closed},         {"use_sidepath", AccessClass::Closed},
      {"license", AccessClass::Closed},    {"private", AccessClass::Destination},
      {"agricultural", AccessClass::Destination}, {"limited", AccessClass::Limited},
      {"", AccessClass::Other},            {"permit", AccessClass::Other},
      {"YES", AccessClass::Open},          {"\u3000yes\u00a0", AccessClass::Open},
      {"yes\u200b", AccessClass::Other},   // zero width space is not white space
      {"destination;delivery", AccessClass::Destination},
      {";yes", AccessClass::Other},        {"\u0130", AccessClass::Other},
  };
  for (const auto& [v, c] : classes) EXPECT_EQ(classify_tag_value(v), c) << v;
  // Unlike access values, these are not cut at ";", so "yes;no" matches nothing and gives 0.
  const std::vector<std::pair<std::string, uint8_t>> oneway = {
      {"yes", 1}, {"1", 1}, {" TRUE ", 1}, {"-1", 2}, {"Reverse", 2}, {"no", 0}, {"alternating", 0}, {"yes;no", 0}};
  for (const auto& [v, o] : oneway) EXPECT_EQ(oneway_value(v), o) << v;
  // The same slots pass through all three calls, so their order matters: each step checks both
  // what a call overwrites and what it leaves from the one before.
  OnewaySlots s;
  set_oneway(s, OnewaySlot::All, 1);
  EXPECT_TRUE(s.all == 1 && s.foot == 1 && s.vehicle == 1 && s.bicycle == 1 && s.car == 1);
  set_oneway(s, OnewaySlot::Vehicle, 2);
  EXPECT_TRUE(s.foot == 1 && s.vehicle == 2 && s.bicycle == 2 && s.car == 2);
  set_oneway(s, OnewaySlot::Car, 0);
  EXPECT_TRUE(s.bicycle == 2 && s.car == 0);
}

}  // namespace
}  // namespace velkora
