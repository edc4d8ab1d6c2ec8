// The trip options of one origin-destination pair: the direct street trip,
// the access and egress street searches and the pair's bounds made once,
// the departure label search run for every minute of the window, every
// journey it yields recorded in the pair's option map, and the map ranked.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "base/core_error.hpp"
#include "base/result.hpp"
#include "itinerary/records.hpp"
#include "options/context.hpp"
#include "options/rank.hpp"
#include "options/record.hpp"
#include "options/search.hpp"

namespace velkora {

// The path of a transit journey of departure t0: its labels followed back
// from its last ride to the access label, in travel order, with the egress
// stop and time of its egress element.
OptionPath option_path(const OptionSearch& search, const OptionCandidate& candidate,
                       std::span<const StopReach> egress, int32_t t0);

// The ranked options of pair `pair` (empty when a coordinate is not
// finite), or the pair's error: Cancelled when the request's cancel flag is
// raised before a departure or after the last one, "not supported: " and the
// egress search's refusal, an itinerary builder's text. `scratch` and
// `search` are the worker's and keep their allocations.
Result<std::vector<TripOption>, CoreError> plan_options(const TripOptionsContext& context, uint64_t pair,
                                                        double from_lat, double from_lon, double to_lat,
                                                        double to_lon, std::vector<uint32_t>& scratch,
                                                        OptionSearch& search);

}  // namespace velkora
