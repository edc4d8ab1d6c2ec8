// Detailed itineraries of a list of origin-destination pairs (origin i with
// destination i): the request checked, the fares, the scenario and the
// transit context prepared once, the pairs planned by the itinerary builder
// (itinerary/fastest.hpp) on scoped workers that claim pair indexes from one
// counter, and the results put in pair order, so that they never depend on
// the number of threads.
//
// With public transport and car egress each pair is replayed over the other
// orders of the via-way decisions its car searches made (itinerary/via.hpp):
// depth first, at most 256 runs of the builder per pair, the first run's
// itineraries kept. A pair whose replays differ from its first run, or that
// still has orders left after 256 runs, is order-dependent;
// restriction_order_warning turns those pairs into the text R shows.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/core_error.hpp"
#include "base/result.hpp"
#include "itinerary/fastest.hpp"
#include "itinerary/records.hpp"
#include "itinerary/request.hpp"
#include "network/network.hpp"

namespace velkora {

struct DetailedItineraries {
  std::vector<std::vector<Itinerary>> itineraries;  // per pair, in pair order
  std::vector<size_t> order_dependent_pairs;        // 0-based, ascending, each once
};

// The builder a worker runs per pair (build_fastest_itinerary; tests put a
// stub in its place).
using ItineraryBuilder = std::function<Result<PairItineraries, CoreError>(const PairContext&, ViaWayRecorder&)>;

// Most runs of the builder for one replayed pair, the first included.
inline constexpr size_t kMaxPairRuns = 256;

// The itineraries of the pairs, or the first failure in this order: the
// option checks; "origins and destinations must pair up: {} origins, {}
// destinations"; the fare structure (its calculator with a transit layer,
// else its validation alone); the scenario; "public transport itineraries
// need the network's transit layer" and the transit context (frequencies
// refused); then Cancelled when the request's flag is raised, else the error
// of the first-started worker that failed.
Result<DetailedItineraries, CoreError> detailed_itineraries(const Network& network, std::span<const PairPoint> origins,
                                                            std::span<const PairPoint> destinations,
                                                            const ItineraryRequest& request);
// The same with another builder.
Result<DetailedItineraries, CoreError> detailed_itineraries(const Network& network, std::span<const PairPoint> origins,
                                                            std::span<const PairPoint> destinations,
                                                            const ItineraryRequest& request,
                                                            const ItineraryBuilder& builder);

// One planned pair.
struct PairResult {
  size_t pair = 0;
  std::vector<Itinerary> itineraries;
  bool order_dependent = false;
};

// What the workers share: the counter and the cancel flag (through the
// request) change, the rest is read.
struct ItineraryWorkerShared {
  std::atomic<size_t>* next_pair = nullptr;
  size_t n_pairs = 0;
  bool replay = false;
  const StreetLayer* street = nullptr;
  const ItineraryTransitContext* transit = nullptr;
  const ItineraryRequest* request = nullptr;
  std::span<const PairPoint> origins;
  std::span<const PairPoint> destinations;
  const ItineraryBuilder* builder = nullptr;
};

// The body of a worker: claims pairs until none is left or the cancel flag
// is raised; the pairs it planned in claim order, or the first error.
Result<std::vector<PairResult>, CoreError> itinerary_worker(const ItineraryWorkerShared& shared);

// One pair: a single run without replays; with them the first run (empty
// memo) and the depth-first replays of its decision strings.
Result<PairResult, CoreError> plan_pair(const ItineraryWorkerShared& shared, const PairContext& pair);

// For every position k from `start` on: the first k decisions followed by
// decision k flipped.
std::vector<std::vector<uint8_t>> via_way_alternatives(size_t start, std::span<const uint8_t> choices);

// The slots' lists in pair order; an empty slot is an internal fault.
std::vector<std::vector<Itinerary>> collect_planned_itineraries(std::vector<std::optional<std::vector<Itinerary>>> slots);

// No text without order-dependent pairs; else one naming their count, the
// number of pairs and up to ten 1-based pair numbers ("..." after them).
std::vector<std::string> restriction_order_warning(std::span<const size_t> order_dependent_pairs, size_t n_pairs);

}  // namespace velkora
