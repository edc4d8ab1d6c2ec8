// Tag predicates that decide which part of an OpenStreetMap file the street
// build keeps, and the step that hands the builder the coordinates of each
// park-and-ride way.
//
// Unless a rule says otherwise, keys and values are compared byte for byte
// (case and spaces count), a test on a key reads the first pair with that key
// (tag_value), and a test on an absent key is false. Every predicate exists
// for borrowed tags (the reading passes) and owned tags (the builder); none
// keeps state, so all are safe to call from several threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "osm/block.hpp"
#include "osm/pbf.hpp"
#include "street/layer.hpp"

namespace velkora {

// The lifecycle words "construction", "proposed", "abandoned", "removed",
// "propossed" (a common misspelling, double s) and "unbuilt", exactly.
bool is_removed_value(std::string_view value) noexcept;

// True when the way can carry street edges: all of
// 1. with a highway pair: its first value is not "raceway", "services",
//    "rest_area" nor a lifecycle word; without one: public_transport =
//    "platform", or (that pair absent or different) railway = "platform",
//    and in both cases no usage = "tourism";
// 2. cycleway, when present, is not a lifecycle word;
// 3. no pair with key "construction" or "proposed", whatever the value.
// An empty list is not routable.
bool is_routable_way(TagList tags) noexcept;
bool is_routable_way(const OwnedTagList& tags) noexcept;

// Routable, or some park_ride pair whose value is not "no".
bool keep_way_tags(TagList tags) noexcept;
bool keep_way_tags(const OwnedTagList& tags) noexcept;

// The first "type" pair is exactly "restriction".
bool is_restriction_relation(TagList tags) noexcept;
bool is_restriction_relation(const OwnedTagList& tags) noexcept;

// Some pair has the key "access", "highway" or "entrance" (barriers and
// traffic signals are read from these).
bool keep_node_tags(TagList tags) noexcept;
bool keep_node_tags(const OwnedTagList& tags) noexcept;

// Some pair with key "park_ride" has a value that is not "no". "no" means
// exactly two bytes n, o in any letter case (ASCII only): "No", "NO" and
// "nO" are "no"; "", "0", "yes" and "no " are not.
bool park_ride_allowed(TagList tags) noexcept;
bool park_ride_allowed(const OwnedTagList& tags) noexcept;
bool is_park_ride_no(std::string_view value) noexcept;

// No pair has the key "building" (whatever its value, "no" included).
bool not_building(TagList tags) noexcept;
bool not_building(const OwnedTagList& tags) noexcept;

// The five predicates as reader filters (static objects, never freed).
const TagFilter& keep_way_tags_filter() noexcept;
const TagFilter& is_restriction_relation_filter() noexcept;
const TagFilter& keep_node_tags_filter() noexcept;
const TagFilter& park_ride_allowed_filter() noexcept;
const TagFilter& not_building_filter() noexcept;

// The options the street build reads a file with: way filter keep_way_tags,
// relation filter is_restriction_relation, node filter keep_node_tags,
// park-and-ride filter park_ride_allowed, use-count filter not_building.
PbfReadOptions street_pbf_options(unsigned n_threads);

// ---- park-and-ride ways ----------------------------------------------------

// From ways[cursor] on, finds the next way whose first park_ride pair is not
// "no" and all of whose refs are in `node_ids` (ascending) with a latitude
// other than MISSING_COORD in `lat`; returns its refs' coordinates in way
// order and leaves `cursor` just behind it. A way with any ref missing is
// skipped whole (no shorter list). nullopt at the end of the ways (cursor =
// ways.size()). `lat` and `lon` are parallel to `node_ids`.
std::optional<std::vector<LatLon>> next_park_ride_way(std::span<const OsmWay> ways,
                                                           size_t& cursor,
                                                           std::span<const int64_t> node_ids,
                                                           std::span<const int32_t> lat,
                                                           std::span<const int32_t> lon);

}  // namespace velkora
