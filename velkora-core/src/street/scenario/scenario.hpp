// Scenarios: changes to car speeds and levels of traffic stress that one
// request applies to a copy of the street layer. This is the one header the
// rest of the core includes for scenarios.
//
// - street/scenario/model.hpp: the Scenario record, the identity test and the
//   validation texts.
// - geometry/jts.hpp: the plane geometry the scenario code decides with
//   (exact orientation, point in ring, segment intersection, covered length,
//   vertex Hausdorff distance, polygon validity) and the STR-tree of envelopes
//   that finds candidate polygons and lines per edge.
// - street/scenario/numbers.hpp: the readers of the number texts R hands over
//   (way ids, LTS values, factors and speeds).
// - street/scenario/layer.hpp and street/scenario/lts.hpp: the copy of the
//   street layer that a scenario makes, with its car speeds and LTS; requests
//   reach it through apply_scenario (street/scenario/apply.hpp).
//
// How the layer copy uses them (contracts the model and predicates serve):
// - Car speeds by polygon: candidates for a directed edge are the features
//   whose envelopes meet the edge's envelope, in STR-tree query order. A
//   feature touches the edge when some edge point lies in one of its polygons
//   (locate_in_ring gives 0 or 1 against the shell and 0 or −1 against every
//   hole), or some edge segment meets some ring segment (segments_intersect).
//   Higher priority wins; at equal priority a different scale wins only when
//   the edge is not within both (line_within_polygons) and it covers a longer
//   length_inside, lengths within a relative 1e-9 being a tie that refuses
//   the scenario.
// - LTS by line: candidates are the lines whose envelopes meet the edge pair's
//   envelope, in STR-tree query order; the smallest vertex_hausdorff_distance
//   wins, the first in query order among equal distances, NaN never.
#pragma once

#include "geometry/jts.hpp"
#include "street/scenario/model.hpp"
#include "street/scenario/numbers.hpp"
