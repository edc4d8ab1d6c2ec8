// Way labels: what the tags of one OpenStreetMap way make of its edge pairs.
//
// Per direction the EdgeFlags (modes, limited access, one-way rules,
// linkability, bicycle level of traffic stress, roundabout) and the car
// speed in cm/s, and per pair the street class byte. The labels depend only
// on the way's tags; the street build then raises levels of traffic stress
// at intersections.
//
// Tag values are compared byte for byte as stored unless a rule normalises
// them: "trimmed" removes Unicode White_Space at both ends, "lower-cased"
// applies the full Unicode lower-case mapping (street/unicode.hpp). A rule on
// a key always reads the first pair with that key.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "osm/block.hpp"

namespace velkora {

// Access classes of a tag value (the part before the first ";", trimmed,
// lower-cased). `Other` is every unlisted value, the empty one included; a
// rule that meets it changes nothing.
enum class AccessClass : uint8_t { Open = 0, Closed = 1, Destination = 2, Other = 3, Limited = 4 };
AccessClass classify_tag_value(std::string_view value);

// One-way value (trimmed, lower-cased): "1", "yes", "true" give 1 (only in
// the way's direction); "-1", "reverse" give 2 (only against it); anything
// else gives 0.
uint8_t oneway_value(std::string_view value);

// The five one-way slots. Setting `All` sets every slot; `Vehicle` sets
// vehicle, bicycle and car; the others set only themselves.
enum class OnewaySlot : uint8_t { All, Foot, Vehicle, Bicycle, Car };
struct OnewaySlots {
  uint8_t all = 0, foot = 0, vehicle = 0, bicycle = 0, car = 0;
};
void set_oneway(OnewaySlots& slots, OnewaySlot slot, uint8_t value) noexcept;

// A decimal number of digits with at most one "." (the text must read as a
// standard floating-point number); nothing otherwise.
std::optional<double> parse_decimal(std::string_view text);

// A speed in m/s from a text such as "50", "30 mph", "20knots": a number of
// at least two characters (digits and ".", starting with a digit) and then
// nothing (km/h) or, after one optional space, "kmh", "kph", "km/h", "kmph",
// "mph" or "knots" (case-sensitive). Nothing for any other text.
std::optional<float> parse_speed_value(std::string_view text);

// Default car speed in m/s by highway value (already trimmed, lower-cased).
float default_car_speed(std::string_view highway);

// The car speed of one direction in m/s: maxspeed:motorcar, then
// maxspeed:forward or maxspeed:reverse, then the largest lane value of
// maxspeed:lanes, then maxspeed; the first that reads as a speed is used
// when it is at least 0.0001 m/s, else the highway's default.
float parse_maxspeed(const OwnedTagList& tags, bool forward);

struct WayLabels {
  uint32_t forward_flags = 0;   // EdgeFlags of the forward edge 2k
  uint32_t backward_flags = 0;  // EdgeFlags of the backward edge 2k + 1
  int16_t forward_speed_cms = 1;
  int16_t backward_speed_cms = 1;
  uint8_t street_class = 4;  // 0 motorway, 1 primary, 2 secondary, 3 tertiary, 4 other
  // No pair is made for the way when both directions have no bit at all.
  bool makes_edges() const noexcept { return forward_flags != 0 || backward_flags != 0; }
};

// The labels of a way that is routable (osm/filters: is_routable_way).
WayLabels way_labels(const OwnedTagList& tags);
WayLabels way_labels(TagList tags);

// m/s to the stored cm/s: floor(speed * 100 + 0.5) in 32-bit float
// arithmetic, clamped to 1 .. 32,767 (NaN gives 1).
int16_t car_speed_cms(float metres_per_second) noexcept;

}  // namespace velkora
