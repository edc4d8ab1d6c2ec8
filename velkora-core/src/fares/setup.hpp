// A starting fare structure for a network, which users then edit: one fare
// type per group of routes (by mode, agency id, agency name, or one generic
// type), every route and every transfer between two types at one base fare,
// and the default settings. The orders of the types and of the transfer
// pairs are those in which java.util.HashMap iterates their names.
#pragma once

#include <string>
#include <string_view>

#include "base/result.hpp"
#include "fares/structure.hpp"

namespace velkora {

struct Network;

// The structure, or the first failure:
//  1. the base fare is `base_fare` made a float and read back from that
//     float's shortest text (2.675 stays 2.675, 3.14159265358979 becomes
//     3.1415927); a float that is not finite fails with "base_fare must be
//     finite, got {plain_number_text(base_fare)}";
//  2. per route of the transit layer, in route order: its mode text
//     (mode_of_route_type; an unsupported type fails with "unsupported GTFS
//     route_type {n}"), its type name by `by` (exact: "MODE" the mode text,
//     "AGENCY" or "AGENCY_ID" the agency_id, "AGENCY_NAME" the agency_name,
//     anything else "GENERIC"; absent when the field is absent), the name
//     entered in a java.util.HashMap order of names, and its fares_per_route
//     row (the route's texts, an absent agency_name or route name written as
//     the empty text, so that the structure passes the checks; the mode text;
//     the base fare; the type name);
//  3. fares_per_type: one row per type name in that order, at the base fare,
//     every flag false;
//  4. the pair texts a + "&" + b for every type a and then every type b in
//     that order (an absent name written "null"), entered in a second order;
//  5. fares_per_transfer: per pair text in its order, the text split at
//     every "&", empty pieces dropped from the end; fewer than two pieces
//     fail with "this fare structure cannot be built: the transfer {text}
//     does not split into two fare types", else the first two are the legs.
// A hash order's failure (more than 8 names in one bucket) is the result as
// well. A network without public transport gives three empty tables.
Result<FareStructure, std::string> setup_fare_structure(const Network& network, double base_fare,
                                                        std::string_view by);

}  // namespace velkora
