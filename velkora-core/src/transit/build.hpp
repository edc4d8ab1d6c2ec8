// Building the transit layer from loaded GTFS feeds, one feed per call.
//
// A call appends the feed's stops (byte order of stop_id, the last row of a
// repeated id winning) and services (byte order of service_id) in full, then
// takes its trips in byte order of trip_id: each joins the pattern of its
// route_id, stops and pickup and drop-off type codes, is left out and counted
// by kind (LeftOutCounts), or makes the feed unusable with a refusal. Routes
// and shapes enter when a new pattern first needs them. Last, each new
// pattern's trips are sorted by first departure (stable, so equal ones keep
// trip_id order).
//
// Every order comes from a byte-order sort of the feed's texts, never from a
// hash map, so the layer is the same on every run and machine.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.hpp"
#include "gtfs/feed.hpp"
#include "gtfs/feed_error.hpp"
#include "transit/layer.hpp"

namespace velkora {

// What the transit build puts after most of its refusal messages.
inline constexpr std::string_view kTransitBuildEnding =
    ", and a transit network cannot be built from the feed";

// The refusal of a feed by the transit build: `message` and the ending above.
FeedError transit_build_error(std::string_view message);

// Appends one feed, named `feed_name` (the stop ids become "{feed_name}:{stop_id}"),
// and gives its counts of trips left out. On a refusal the layer holds part of
// the feed and must be thrown away. GTFS-Flex trips are left out uncounted.
// Neither `feeds`, `feed_records`, `left_out_totals` nor `patterns_of_stop`
// is touched: the network build keeps those.
Result<LeftOutCounts, FeedError> build_transit_layer(TransitLayer& layer, const GtfsFeed& feed,
                                                     std::string_view feed_name);

// Appends a shape's points, ascending by shape_pt_sequence, as (lon, lat)
// pairs; gives the new shape's index.
ShapeIdx add_shape(TransitLayer& layer, const std::map<int32_t, std::pair<double, double>>& points);

}  // namespace velkora
