// The `scenario` argument of the routines that route on the streets.
#pragma once

#include "convert_values.h"
#include "street/scenario/scenario.hpp"

namespace vk {

// The core scenario of R's `scenario` argument: NULL is the identity
// scenario; otherwise a named list whose keys are read, with R's `$`, in a
// fixed order and only as far as the chosen branches need them:
// carspeed_scale (double), car ("none", "scale", "km/h", "polygon") with
// car_ids / car_values (character) or poly_x, poly_y (double), ring_len,
// ring_polygon, polygon_feature (integer), scale, priority (double); then lts
// ("none", "way", "line") with lts_ids / lts_values (character) or line_x,
// line_y (double), line_len, line_lts (integer). The first failure is the
// error. R types, number texts, and the lengths and indexes that group points
// into rings, polygons, features and lines are checked here; values and
// geometry are judged by the core when a request applies the scenario. On the
// R thread, before any worker starts.
velkora::Result<velkora::Scenario, RoutineError> scenario_from_list(SEXP scenario);

}  // namespace vk
