// The one-origin street search as it was first written, kept for the tests
// as the reference of the faster search (street/routing/search.hpp): an
// edge-based Dijkstra search for every mode, labels by directed edge id, a
// radix heap without restriction states, and for cars on layers with turn
// restrictions side labels on a binary heap with java.util.PriorityQueue's
// sift rules written out in java_queue.hpp (not base/binary_heap.hpp), so
// that the order among equal times, which decides the first label of each
// restriction state list, comes from an independent implementation.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "street/layer.hpp"
#include "street/link.hpp"
#include "street/routing/router.hpp"

namespace velkora::testing {

// Per vertex the earliest time of a search from `origin` up to `limit_s`
// seconds (2147483647 where unreached), by the rules of route_from_origin.
std::vector<int32_t> reference_vertex_times(const StreetLayer& layer, const StreetRouter& router,
                                            const Linkage& origin, int32_t limit_s);

}  // namespace velkora::testing
