/*
 * Turns the tags of one street way into its routing labels: a car speed and a flag word for each
 * direction, and a street class. WayTags makes one pass over the tag list and keeps the values the
 * rules read; labels_of then runs its numbered steps over those values, and the order of the steps
 * matters because later ones overwrite or take away what earlier ones set. Small parsers turn text
 * into speeds, lane counts, access classes and one-way codes, and answer with an empty optional,
 * Other or 0 when they do not know a value, so that the rules can fall back to the next tag or a
 * default. No state is kept between calls.
 */
#include "street/labels.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "base/saturating.hpp"
#include "street/layer.hpp"
#include "street/unicode.hpp"

namespace velkora {

namespace {

// ---- the tags a way's labels read, gathered in one pass ----------------------

enum Key : uint8_t {
  // Each enumerator is the index of its name in kKeyNames and of its slot in WayTags; kHighway is
  // 10 and so is the place of "highway". A new key must go in at the same place in both lists.
  kAccess,
  kBicycleKey,
  kBicycleBackward,
  kBicycleForward,
  kCovered,
  kCycleway,
  kCyclewayBoth,
  kCyclewayLeft,
  kCyclewayRight,
  kFoot,
  kHighway,
  kJunction,
  kLanes,
  kLts,
  kMaxspeed,
  kMaxspeedForward,
  kMaxspeedLanes,
  kMaxspeedMotorcar,
  kMaxspeedReverse,
  kMotorVehicle,
  kMotorcar,
  kOneway,
  kOnewayBicycle,
  kOnewayFoot,
  kOnewayMotorcar,
  kOnewayVehicle,
  kSidewalk,
  kTunnel,
  kVehicle,
  // Must stay last, since it gives the size of the three arrays.
  kKeyCount
};

// Sorted byte-wise, in the order of Key.
constexpr std::array<std::string_view, kKeyCount> kKeyNames = {
    "access",        "bicycle",         "bicycle:backward", "bicycle:forward",  "covered",
    "cycleway",      "cycleway:both",   "cycleway:left",    "cycleway:right",   "foot",
    "highway",       "junction",        "lanes",            "lts",              "maxspeed",
    "maxspeed:forward", "maxspeed:lanes", "maxspeed:motorcar", "maxspeed:reverse", "motor_vehicle",
    "motorcar",      "oneway",          "oneway:bicycle",   "oneway:foot",      "oneway:motorcar",
    "oneway:vehicle", "sidewalk",       "tunnel",           "vehicle"};

// The first value of each key the labels read.
class WayTags {
 public:
  // A template so that both kinds of tag list accepted by way_labels can be read; it only needs to
  // iterate as TagView.
  template <class Tags>
  explicit WayTags(const Tags& tags) {
    // The binary search below needs sorted names. The check also catches an enumerator added
    // without a name, because the array would then end in an empty string, which sorts before
    // "vehicle". It does not catch two enumerators in swapped places.
    static_assert(std::is_sorted(kKeyNames.begin(), kKeyNames.end()));
    for (const TagView t : tags) {
      auto it = std::lower_bound(kKeyNames.begin(), kKeyNames.end(), t.key);
      if (it == kKeyNames.end() || *it != t.key) continue;
      const size_t k = static_cast<size_t>(it - kKeyNames.begin());
      // When a key is repeated, the first value stays and later ones are ignored.
      if (!present_[k]) {
        present_[k] = true;
        values_[k] = t.value;
      }
    }
  }
  // Tells a missing key (nullopt) from a key with an empty value.
  std::optional<std::string_view> get(Key k) const noexcept {
    if (!present_[k]) return std::nullopt;
    return values_[k];
  }
  // Compares the raw value byte for byte, with no trimming or change of case; a missing key
  // matches nothing, not even an empty string.
  bool is(Key k, std::string_view v) const noexcept { return present_[k] && values_[k] == v; }
  bool starts_with(Key k, std::string_view v) const noexcept {
    return present_[k] && values_[k].starts_with(v);
  }

 private:
  // Views of the tag text, not copies, so the tag list must outlive this object.
  std::array<std::string_view, kKeyCount> values_{};
  std::array<bool, kKeyCount> present_{};
};

// ---- numbers ---------------------------------------------------------------

bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

// Only `a` is folded to lower case; `lower` must be passed in lower case already. Bytes outside A
// to Z are compared as they are.
bool equal_ascii_nocase(std::string_view a, std::string_view lower) noexcept {
  if (a.size() != lower.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (c != lower[i]) return false;
  }
  return true;
}

// A floating-point number in the usual syntax: optional sign, then "inf",
// "infinity" or "nan" (any case), or digits with at most one "." and at
// least one digit, then an optional exponent (e or E, optional sign,
// digits). Values too large become infinite, too small become zero.
std::optional<double> parse_float(std::string_view s) {
  bool negative = false;
  // The sign is taken off here and put back at the end, because std::from_chars does not accept a
  // leading "+". A second sign is refused below, as no digit has been counted when the scan stops.
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (equal_ascii_nocase(s, "inf") || equal_ascii_nocase(s, "infinity"))
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  if (equal_ascii_nocase(s, "nan")) return std::numeric_limits<double>::quiet_NaN();
  size_t i = 0, digits = 0, point = std::string_view::npos;
  int64_t first_significant = -1;  // index among the mantissa digits
  for (; i < s.size(); ++i) {
    if (is_digit(s[i])) {
      if (first_significant < 0 && s[i] != '0') first_significant = static_cast<int64_t>(digits);
      ++digits;
    } else if (s[i] == '.' && point == std::string_view::npos) {
      point = digits;
    } else {
      break;
    }
  }
  // Refuses the empty string, a lone sign, a lone "." and other words, including forms such as
  // "nan(1)" that std::from_chars would accept.
  if (digits == 0) return std::nullopt;
  int64_t exponent = 0;
  if (i < s.size()) {
    if (s[i] != 'e' && s[i] != 'E') return std::nullopt;
    size_t j = i + 1;
    bool exp_negative = false;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) exp_negative = s[j++] == '-';
    if (j == s.size()) return std::nullopt;
    for (; j < s.size(); ++j) {
      if (!is_digit(s[j])) return std::nullopt;
      // Stops growing once it has six digits, so it stays at or below 999999 and cannot overflow
      // however long the exponent is. The loop still runs on to check that the remaining
      // characters are digits.
      if (exponent < 100000) exponent = exponent * 10 + (s[j] - '0');
    }
    if (exp_negative) exponent = -exponent;
  }
  double v = 0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
  if (r.ec == std::errc::result_out_of_range) {
    // Decimal magnitude of the leading digit decides between overflow and underflow.
    const int64_t int_digits = static_cast<int64_t>(point == std::string_view::npos ? digits : point);
    // Counts the places of the leading nonzero digit before the decimal point. "1e400" gives 1 - 0
    // + 400 = 401, so infinity; "0.001e-400" has one digit before the point and its first nonzero
    // digit at index 3, so 1 - 3 - 400 = -402 and the result is zero.
    const int64_t magnitude = int_digits - first_significant + exponent;
    v = magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (r.ec != std::errc() || r.ptr != s.data() + s.size()) {
    return std::nullopt;
  }
  return negative ? -v : v;
}

// The longest leading run of digits and "." characters.
std::string_view number_prefix(std::string_view s) noexcept {
  size_t n = 0;
  while (n < s.size() && (is_digit(s[n]) || s[n] == '.')) ++n;
  // Several points can be in the run, as in "1.2.3"; the callers pass it to parse_decimal, which
  // refuses that.
  return s.substr(0, n);
}

// A signed 32-bit decimal integer: optional sign, then digits only.
std::optional<int32_t> parse_int32(std::string_view s) {
  std::string_view digits = s;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  for (char c : digits)
    if (!is_digit(c)) return std::nullopt;
  int64_t v = 0;
  for (char c : digits) {
    v = v * 10 + (c - '0');
    // Checked after each digit, so v stays far from the 64-bit limit on long input. 2147483648
    // itself passes here because its negative is a valid int32; the range check after the sign is
    // applied refuses the positive one.
    if (v > int64_t{1} << 31) return std::nullopt;
  }
  if (s[0] == '-') v = -v;
  if (v > std::numeric_limits<int32_t>::max() || v < std::numeric_limits<int32_t>::min())
    return std::nullopt;
  return static_cast<int32_t>(v);
}

// The maxspeed of the level-of-traffic-stress rule, in km/h: a number of at
// least one character, then nothing or (after at most one space) kmh, kph,
// km/h, mph or knots.
std::optional<double> lts_speed_kmh(std::optional<std::string_view> value) {
  if (!value) return std::nullopt;
  const std::string_view number = number_prefix(*value);
  // The number must begin with a digit, so ".5" is refused. Unlike parse_speed_value, one digit is
  // enough.
  if (number.empty() || !is_digit(number[0])) return std::nullopt;
  const auto n = parse_decimal(number);
  if (!n) return std::nullopt;
  std::string_view unit = value->substr(number.size());
  // Only one space is dropped: "25 mph" gives 40.225, while a second space stays in the unit and
  // makes the value unknown.
  if (!unit.empty() && unit[0] == ' ') unit.remove_prefix(1);
  if (unit.empty() || unit == "kmh" || unit == "kph" || unit == "km/h") return *n;
  if (unit == "mph") return *n * 1.609;
  if (unit == "knots") return *n * 1.852;
  return std::nullopt;
}

// ---- lts bits ------------------------------------------------------------------

constexpr uint32_t lts_bit(int level) noexcept {
  return level == 1 ? edge_flags::kLts1
         : level == 2 ? edge_flags::kLts2
         : level == 3 ? edge_flags::kLts3
                      : edge_flags::kLts4;
}

// Class of an optional value; Other when absent.
AccessClass class_of(const std::optional<std::string_view>& v) {
  return v ? classify_tag_value(*v) : AccessClass::Other;
}
// Car speed in metres per second for one direction. The most specific tag that parses wins:
// motorcar, then the direction's own tag, then the fastest lane, then plain maxspeed, then the
// default of the highway value.
float maxspeed_of(const WayTags& t, bool forward) {
  std::optional<float> found;
  auto take = [&](Key k) {
    if (found) return;
    // A value that does not parse leaves `found` empty, so the next key still gets its turn.
    if (auto v = t.get(k)) found = parse_speed_value(*v);
  };
  take(kMaxspeedMotorcar);
  take(forward ? kMaxspeedForward : kMaxspeedReverse);
  if (!found) {
    if (auto lanes = t.get(kMaxspeedLanes)) {
      std::string_view rest = *lanes;
      for (;;) {
        const size_t bar = rest.find('|');
        // Lanes that do not parse are skipped and the fastest of the others is kept: "50|none|80"
        // gives the speed of 80 km/h, about 22.2.
        if (auto s = parse_speed_value(rest.substr(0, bar)); s && (!found || *s > *found)) found = s;
        if (bar == std::string_view::npos) break;
        rest.remove_prefix(bar + 1);
      }
    }
  }
  take(kMaxspeed);
  // A speed of practically zero, as from "00", is not used; the highway default takes its place.
  if (found && *found >= 0.0001f) return *found;
  const auto highway = t.get(kHighway);
  if (!highway) return 11.176f;
  std::string scratch;
  return default_car_speed(normalize_tag_value(*highway, true, scratch));
}

}  // namespace

// ---- public helpers ------------------------------------------------------------

AccessClass classify_tag_value(std::string_view value) {
  const size_t semi = value.find(';');
  // Only the first entry of a list counts, so "yes;no" is Open.
  if (semi != std::string_view::npos) value = value.substr(0, semi);
  std::string scratch;
  const std::string_view v = normalize_tag_value(value, true, scratch);
  // Searched with lower_bound, so entries must stay in byte-wise order of the lower-case value;
  // one out of place can hide itself and others.
  static constexpr std::pair<std::string_view, AccessClass> kTable[] = {
      {"0", AccessClass::Closed},
      {"1", AccessClass::Open},
      {"agricultural", AccessClass::Destination},
      {"crossing", AccessClass::Open},
      {"customer", AccessClass::Destination},
      {"customers", AccessClass::Destination},
      {"delivery", AccessClass::Destination},
      {"designated", AccessClass::Open},
      {"destination", AccessClass::Destination},
      {"dismount", AccessClass::Closed},
      {"emergency", AccessClass::Closed},
      {"false", AccessClass::Closed},
      {"forestry", AccessClass::Destination},
      {"lane", AccessClass::Open},
      {"license", AccessClass::Closed},
      {"limited", AccessClass::Limited},
      {"no", AccessClass::Closed},
      {"official", AccessClass::Open},
      {"permissive", AccessClass::Open},
      {"private", AccessClass::Destination},
      {"prohibited", AccessClass::Closed},
      {"public", AccessClass::Open},
      {"resident", AccessClass::Destination},
      {"residents", AccessClass::Destination},
      {"restricted", AccessClass::Closed},
      {"share_busway", AccessClass::Open},
      {"shared_lane", AccessClass::Open},
      {"track", AccessClass::Open},
      {"true", AccessClass::Open},
      {"unknown", AccessClass::Open},
      {"use_sidepath", AccessClass::Closed},
      {"yes", AccessClass::Open},
  };
  auto it = std::lower_bound(std::begin(kTable), std::end(kTable), v,
                             [](const auto& e, std::string_view x) { return e.first < x; });
  if (it != std::end(kTable) && it->first == v) return it->second;
  return AccessClass::Other;
}

// Returns 1 for one-way along the way, 2 for one-way against it and 0 for both ways. Unknown
// values also give 0, as "no" does, so a tag with such a value lifts a one-way rule set before it.
uint8_t oneway_value(std::string_view value) {
  std::string scratch;
  const std::string_view v = normalize_tag_value(value, true, scratch);
  if (v == "1" || v == "yes" || v == "true") return 1;
  if (v == "-1" || v == "reverse") return 2;
  return 0;
}

// Writes a slot and the narrower ones it covers, overwriting what they held. Calls must therefore
// go from the broad tag to the narrow one, or the broad one would wipe out the exception.
void set_oneway(OnewaySlots& s, OnewaySlot slot, uint8_t value) noexcept {
  switch (slot) {
    case OnewaySlot::All:
      s.all = s.foot = s.vehicle = s.bicycle = s.car = value;
      break;
    case OnewaySlot::Vehicle:
      s.vehicle = s.bicycle = s.car = value;
      break;
    case OnewaySlot::Foot:
      s.foot = value;
      break;
    case OnewaySlot::Bicycle:
      s.bicycle = value;
      break;
    case OnewaySlot::Car:
      s.car = value;
      break;
  }
}

// Signs, exponents, "inf" and "nan" are still accepted here; callers that want a plain number cut
// it out with number_prefix first.
std::optional<double> parse_decimal(std::string_view text) {
  if (std::count(text.begin(), text.end(), '.') > 1) return std::nullopt;
  return parse_float(text);
}

// Speed in metres per second; a number without a unit is in km/h, so "50" gives 50 * 0.277778 =
// 13.8889.
std::optional<float> parse_speed_value(std::string_view text) {
  const std::string_view number = number_prefix(text);
  // The number needs at least two characters, so "5" and "5 mph" are refused and the caller goes
  // on to its next source.
  if (number.size() < 2 || !is_digit(number[0])) return std::nullopt;
  const auto n = parse_decimal(number);
  if (!n) return std::nullopt;
  std::string_view unit = text.substr(number.size());
  float factor;
  if (unit.empty()) {
    factor = 0.277778f;
  } else {
    if (unit[0] == ' ') unit.remove_prefix(1);
    if (unit == "kmh" || unit == "kph" || unit == "km/h" || unit == "kmph")
      factor = 0.277778f;
    else if (unit == "mph")
      factor = 0.446944f;
    else if (unit == "knots")
      factor = 0.514444f;
    else
      return std::nullopt;
  }
  return static_cast<float>(*n) * factor;
}

// Metres per second. The comparison is exact, so the caller passes the value trimmed and in lower
// case; anything not named here, including an empty value, gets the last speed.
float default_car_speed(std::string_view highway) {
  if (highway == "motorway") return 29.0576f;
  if (highway == "trunk") return 24.5872f;
  if (highway == "primary") return 20.1168f;
  if (highway == "secondary" || highway == "trunk_link" || highway == "motorway_link") return 15.6464f;
  if (highway == "living_street") return 2.2352f;
  return 11.176f;
}

// Gathers the tags anew on each call; labels_of calls maxspeed_of directly, so that one gathering
// serves both directions.
float parse_maxspeed(const OwnedTagList& tags, bool forward) { return maxspeed_of(WayTags(tags), forward); }

// Rounds to the nearest cm/s and keeps the result in 1 to 32767, so a stored speed is never zero:
// 13.8889 m/s becomes 1389. The limits, and the test for NaN, come before the cast because casting
// a float that does not fit is undefined.
int16_t car_speed_cms(float mps) noexcept {
  const float cms = std::floor(mps * 100.0f + 0.5f);
  if (std::isnan(cms) || cms < 1.0f) return 1;
  if (cms >= 32767.0f) return 32767;
  return static_cast<int16_t>(cms);
}

// ---- the labels ------------------------------------------------------------------

namespace {

// The steps share `fwd` and `bwd`, the flags of the edge along the way and of the edge against it.
// Permissions come first, one-way rules remove bits, contraflow cycling gives one back, and the
// stress level then depends on which car bits are left.
WayLabels labels_of(const WayTags& t) {
  using namespace edge_flags;
  WayLabels out;
  std::string scratch;

  // 1. Car speeds, stored even for directions closed to cars.
  out.forward_speed_cms = car_speed_cms(maxspeed_of(t, true));
  out.backward_speed_cms = car_speed_cms(maxspeed_of(t, false));

  // 2. Permissions, alike in both directions. nullopt: not yet decided.
  using C = std::optional<AccessClass>;
  const auto highway_raw = t.get(kHighway);
  std::string highway;  // trimmed, lower-cased
  // Kept as a string of its own, so it stays valid whatever happens to scratch afterwards.
  if (highway_raw) highway = std::string(normalize_tag_value(*highway_raw, true, scratch));
  // An undecided mode inherits: bicycle and motor from vehicle, and vehicle and foot from general.
  // Every branch below sets general, which is why it can be dereferenced later.
  C general, foot, bicycle, vehicle, motor;
  if (!highway_raw) {
    general = AccessClass::Closed;
    foot = AccessClass::Open;
  } else if (highway == "motorway" || highway == "motorway_link") {
    general = AccessClass::Open;
    foot = AccessClass::Closed;
    bicycle = AccessClass::Closed;
  } else if (highway == "path" || highway == "cycleway" || highway == "bridleway" ||
             highway == "pedestrian") {
    general = AccessClass::Closed;
    foot = AccessClass::Open;
    bicycle = AccessClass::Open;
  } else if (highway == "steps" || highway == "footway" || highway == "platform" ||
             highway == "corridor") {
    // The bicycle stays undecided here, unlike on a path, so without further tags it inherits
    // Closed.
    general = AccessClass::Closed;
    foot = AccessClass::Open;
  } else {
    general = AccessClass::Open;
  }
  // An unknown value keeps the earlier decision. A known one replaces it, so the order of the
  // lines below is the order of precedence, and motorcar wins over motor_vehicle.
  auto replace_unless_other = [](C& slot, AccessClass c) {
    if (c != AccessClass::Other) slot = c;
  };
  if (auto v = t.get(kAccess)) replace_unless_other(general, classify_tag_value(*v));
  if (auto v = t.get(kFoot)) replace_unless_other(foot, classify_tag_value(*v));
  if (auto v = t.get(kSidewalk)) {
    std::string lower;
    append_lower_case(*v, lower);
    // A mapped sidewalk opens the way to walking even after foot=no; other sidewalk values change
    // nothing.
    if (lower == "both" || lower == "left" || lower == "right") foot = AccessClass::Open;
  }
  if (auto v = t.get(kVehicle)) replace_unless_other(vehicle, classify_tag_value(*v));
  if (auto v = t.get(kBicycleKey)) replace_unless_other(bicycle, classify_tag_value(*v));
  if (auto v = t.get(kCycleway)) {
    const AccessClass c = classify_tag_value(*v);
    // cycleway=no says that there is no cycleway, not that cycling is forbidden, so bicycle=yes
    // beside it stays Open.
    if (c != AccessClass::Closed) replace_unless_other(bicycle, c);
  }
  if (auto v = t.get(kCyclewayBoth)) replace_unless_other(bicycle, classify_tag_value(*v));
  if (auto v = t.get(kMotorVehicle)) replace_unless_other(motor, classify_tag_value(*v));
  if (auto v = t.get(kMotorcar)) replace_unless_other(motor, classify_tag_value(*v));
  // For example, highway=residential with access=private and foot=yes gives walking Open, while
  // vehicle, bicycle and car all inherit Destination from general.
  const AccessClass walk_c = foot.value_or(*general);
  const AccessClass vehicle_c = vehicle.value_or(*general);
  const AccessClass bike_c = bicycle.value_or(vehicle_c);
  const AccessClass car_c = motor.value_or(vehicle_c);
  auto mode_bits = [](AccessClass c, uint32_t open, uint32_t limited) -> uint32_t {
    // Destination gives the mode's limited bit. Closed, Other and also the class Limited give no
    // bit at all.
    return c == AccessClass::Open ? open : c == AccessClass::Destination ? limited : 0;
  };
  const uint32_t base = mode_bits(walk_c, kWalk, kWalkLimited) |
                        mode_bits(bike_c, kBicycle, kBicycleLimited) |
                        mode_bits(car_c, kCar, kCarLimited);
  uint32_t fwd = base, bwd = base;
  // Opens cycling in one direction only: the right side serves the forward edge and the left side
  // the backward edge.
  if (class_of(t.get(kCyclewayRight)) == AccessClass::Open) fwd |= kBicycle;
  if (class_of(t.get(kCyclewayLeft)) == AccessClass::Open) bwd |= kBicycle;

  // 3. One-way rules.
  OnewaySlots slots;
  if (t.is(kHighway, "motorway") || t.is(kJunction, "roundabout")) set_oneway(slots, OnewaySlot::All, 1);
  // Runs after the implied rule above, so an explicit oneway=no makes a roundabout two-way again.
  if (auto v = t.get(kOneway)) set_oneway(slots, OnewaySlot::All, oneway_value(*v));
  if (auto v = t.get(kOnewayVehicle)) set_oneway(slots, OnewaySlot::Vehicle, oneway_value(*v));
  if (auto v = t.get(kOnewayMotorcar)) slots.car = oneway_value(*v);
  if (auto v = t.get(kOnewayBicycle)) slots.bicycle = oneway_value(*v);
  // Closed against the way means one-way along it, hence 1. If both directions are tagged closed,
  // this first test wins.
  if (class_of(t.get(kBicycleBackward)) == AccessClass::Closed)
    slots.bicycle = 1;
  else if (class_of(t.get(kBicycleForward)) == AccessClass::Closed)
    slots.bicycle = 2;
  slots.foot = 0;  // walking ignores every rule above
  if (auto v = t.get(kOnewayFoot)) slots.foot = oneway_value(*v);
  auto apply = [&](uint8_t slot, uint32_t bit) {
    // Slot 1 takes the bit from the backward edge, slot 2 from the forward edge, and 0 leaves both
    // alone.
    if (slot == 1) bwd &= ~bit;
    if (slot == 2) fwd &= ~bit;
  };
  apply(slots.car, kCar);
  apply(slots.bicycle, kBicycle);
  apply(slots.foot, kWalk);

  // 4. Contraflow cycling, whatever the bicycle permissions say.
  if (t.starts_with(kCycleway, "opposite") || t.starts_with(kCyclewayRight, "opposite") ||
      t.starts_with(kCyclewayLeft, "opposite")) {
    // Cycling is opened against the cars: forward when cars may only go backward, otherwise
    // backward. This must follow the one-way rules; with oneway=yes and cycleway=opposite, they
    // have just removed the backward bicycle bit that is set again here.
    if (slots.car == 2)
      fwd |= kBicycle;
    else
      bwd |= kBicycle;
  }

  // 5. A way open to nobody in either direction makes no edges.
  if (fwd == 0 && bwd == 0) {
    // The return comes before the later steps can add level or linkable bits, so both words stay
    // zero. A way with only a limited bit is not zero and goes on.
    out.forward_flags = out.backward_flags = 0;
    return out;
  }

  // 6. Level of traffic stress.
  bool lts_done = false;
  if (auto v = t.get(kLts)) {
    if (auto n = parse_float(trim_white_space(*v))) {
      // Truncated toward zero and saturated to 32 bits; NaN gives 0.
      const int32_t level = saturating_i32(*n);
      // Any level other than 1, 2 or 3 counts as 4, so "0" and "7" both give kLts4. A value that
      // is no number leaves lts_done false and the rules below decide.
      const uint32_t bits = kLtsFromTag | (level == 1   ? kLts1
                                           : level == 2 ? kLts2
                                           : level == 3 ? kLts3
                                                        : kLts4);
      fwd |= bits;
      bwd |= bits;
      lts_done = true;
    }
  }
  if (!lts_done) {
    if (!(fwd & kCar) && !(bwd & kCar)) {
      fwd |= kLts1;
      bwd |= kLts1;
    } else if (t.is(kHighway, "service")) {
      // no level here; the intersection rule of the build gives one
    } else if (t.is(kHighway, "residential") || t.is(kHighway, "living_street")) {
      fwd |= kLts1;
      bwd |= kLts1;
    } else {
      const bool forward_lane = t.is(kCycleway, "lane") || t.is(kCyclewayLeft, "opposite") ||
                                t.is(kCyclewayRight, "lane");
      const bool backward_lane = t.is(kCycleway, "lane") || t.is(kCyclewayLeft, "lane") ||
                                 t.is(kCycleway, "opposite") || t.is(kCyclewayRight, "opposite");
      const std::optional<double> speed = lts_speed_kmh(t.get(kMaxspeed));
      std::optional<int32_t> lanes;
      if (auto v = t.get(kLanes)) lanes = parse_int32(*v);
      // Level 2 needs a known speed of at most 40.25 km/h and no more than three lanes, where an
      // unknown lane count does not count against it. "25 mph" is 40.225 and passes; "50" does
      // not.
      const int f = speed && *speed <= 40.25 && (!lanes || *lanes <= 3) ? 2 : 3;
      int forward_level, backward_level;
      if (t.is(kHighway, "unclassified") || t.is(kHighway, "tertiary") || t.is(kHighway, "tertiary_link")) {
        // Without a usable maxspeed the lane count decides alone: lanes=2 gives 2, and a missing
        // count gives 3. A cycle lane brings the direction to 2 whatever the speed.
        const int base_level = speed ? f : (lanes && *lanes <= 3 ? 2 : 3);
        forward_level = forward_lane ? 2 : base_level;
        backward_level = backward_lane ? 2 : base_level;
      } else {
        // On the remaining, larger roads a direction without a cycle lane is level 4; with one,
        // speed and lanes decide. A primary road with maxspeed=40 and cycleway=lane gets 2 both
        // ways.
        forward_level = forward_lane ? f : 4;
        backward_level = backward_lane ? f : 4;
      }
      fwd |= lts_bit(forward_level);
      bwd |= lts_bit(backward_level);
    }
  }

  // 7. Linkable, 8. roundabout.
  if (!t.is(kTunnel, "yes") && !t.is(kCovered, "yes") && !t.is(kHighway, "motorway")) {
    // Only the exact value "yes" of tunnel or covered withholds the bit, so
    // tunnel=building_passage keeps it.
    fwd |= kLinkable;
    bwd |= kLinkable;
  }
  if (t.is(kJunction, "roundabout")) {
    fwd |= kRoundabout;
    bwd |= kRoundabout;
  }
  // A direction closed to all modes can still carry other bits: the backward edge of a plain
  // motorway holds kLts4. Test the mode bits, not the whole word for zero, to learn whether a
  // direction is open.
  out.forward_flags = fwd;
  out.backward_flags = bwd;

  // 9. Street class, from the exact highway value.
  out.street_class = t.is(kHighway, "motorway")    ? 0
                     : t.is(kHighway, "primary")   ? 1
                     : t.is(kHighway, "secondary") ? 2
                     : t.is(kHighway, "tertiary")  ? 3
                                                   : 4;
  return out;
}

}  // namespace

// The temporary WayTags lives until labels_of returns, so its views of the tags stay valid
// throughout.
WayLabels way_labels(const OwnedTagList& tags) { return labels_of(WayTags(tags)); }
WayLabels way_labels(TagList tags) { return labels_of(WayTags(tags)); }

}  // namespace velkora
