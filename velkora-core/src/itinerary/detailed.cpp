/*
 * Plans one itinerary list per origin-destination pair and flags pairs whose result changes with
 * the via-way decisions. detailed_itineraries prepares the inputs, runs workers over an atomic
 * counter and merges their results by pair index. A worker passes each claimed pair to plan_pair,
 * which runs the builder once or walks the tree of decision strings that via_way_alternatives
 * branches. Street layer and transit context are lent to the workers by pointer, so the workers
 * must end before detailed_itineraries returns. Cancellation is tested before the merge because a
 * cancelled worker leaves pairs unplanned.
 */
#include "itinerary/detailed.hpp"

#include <algorithm>
#include <memory>
#include <utility>

#include "base/text.hpp"
#include "fares/calculator.hpp"
#include "fares/structure.hpp"
#include "itinerary/transit.hpp"
#include "parallel/workers.hpp"
#include "street/scenario/apply.hpp"

namespace velkora {

namespace {

// Workers call the one shared builder at the same time, so a builder passed in must allow
// concurrent calls.
Result<PairItineraries, CoreError> run_builder(const ItineraryWorkerShared& shared, const PairContext& pair,
                                               ViaWayRecorder& recorder) {
  return (*shared.builder)(pair, recorder);
}

// A change in multi_criteria alone counts as a difference, although that flag is not carried into
// PairResult.
bool same_result(const PairItineraries& a, const PairItineraries& b) {
  return a.multi_criteria == b.multi_criteria && a.itineraries == b.itineraries;
}

}  // namespace

std::vector<std::vector<uint8_t>> via_way_alternatives(size_t start, std::span<const uint8_t> choices) {
  std::vector<std::vector<uint8_t>> out;
  // With start 1 and choices {0, 1, 0} this gives {0, 0} and {0, 1, 1}. A start at or past the end
  // gives nothing, which ends a branch of the search.
  for (size_t k = start; k < choices.size(); ++k) {
    std::vector<uint8_t> alt(choices.begin(), choices.begin() + static_cast<std::ptrdiff_t>(k));
    alt.push_back(static_cast<uint8_t>(choices[k] ^ 1u));
    out.push_back(std::move(alt));
  }
  return out;
}

Result<PairResult, CoreError> plan_pair(const ItineraryWorkerShared& shared, const PairContext& pair) {
  PairResult result;
  result.pair = pair.pair;
  if (!shared.replay) {
    ViaWayRecorder recorder;
    VK_TRY(PairItineraries once, run_builder(shared, pair, recorder));
    result.itineraries = std::move(once.itineraries);
    return result;
  }
  // The first run decides as a fresh network does for the pair alone.
  ViaWayRecorder first_recorder;
  // Only the first run gets a memo; the replays below get a script instead.
  first_recorder.memo.emplace();
  VK_TRY(PairItineraries first, run_builder(shared, pair, first_recorder));
  std::vector<std::vector<uint8_t>> stack = via_way_alternatives(0, first_recorder.choices);
  size_t runs = 1;
  while (!stack.empty()) {
    // Taking from the back makes the search depth first: the alternative flipped at the latest
    // position runs next.
    std::vector<uint8_t> script = std::move(stack.back());
    stack.pop_back();
    // Tested with a script already in hand, so the limit counts only if work is left. If every run
    // makes 8 decisions, the tree has 2^8 = 256 runs and finishes unflagged; with 9 it would need
    // 512 and is flagged here.
    if (runs == kMaxPairRuns) {
      result.order_dependent = true;
      break;
    }
    ViaWayRecorder recorder;
    // Read before the move below, which gives the script away.
    const size_t scripted = script.size();
    recorder.script = std::move(script);
    // A failing replay fails the whole pair, even though the first run succeeded.
    VK_TRY(PairItineraries replay, run_builder(shared, pair, recorder));
    if (!same_result(replay, first)) {
      result.order_dependent = true;
      break;
    }
    // Branching starts after the scripted part, since flips at those positions were pushed by
    // earlier runs. Starting at 0 would queue the same strings again.
    for (auto& alt : via_way_alternatives(scripted, recorder.choices)) stack.push_back(std::move(alt));
    ++runs;
  }
  result.itineraries = std::move(first.itineraries);
  return result;
}

Result<std::vector<PairResult>, CoreError> itinerary_worker(const ItineraryWorkerShared& shared) {
  // One buffer per worker, reused from pair to pair and not shared between threads.
  std::vector<uint32_t> scratch;
  std::vector<PairResult> results;
  for (;;) {
    if (shared.request->cancel_flag.is_cancelled()) break;
    // fetch_add returns the old value, so no two workers get the same index. The counter ends
    // above n_pairs, as each worker that runs out has added one more.
    const size_t i = shared.next_pair->fetch_add(1);
    if (i >= shared.n_pairs) break;
    PairContext pair;
    pair.street = shared.street;
    pair.transit = shared.transit;
    pair.request = shared.request;
    pair.origins = shared.origins;
    pair.destinations = shared.destinations;
    pair.pair = i;
    pair.scratch = &scratch;
    // An error drops the pairs this worker has planned; the other workers are not told and go on
    // claiming.
    VK_TRY(PairResult r, plan_pair(shared, pair));
    results.push_back(std::move(r));
  }
  return results;
}

std::vector<std::vector<Itinerary>> collect_planned_itineraries(std::vector<std::optional<std::vector<Itinerary>>> slots) {
  std::vector<std::vector<Itinerary>> out;
  out.reserve(slots.size());
  for (auto& slot : slots) {
    if (!slot) internal_error("every pair is planned");
    out.push_back(std::move(*slot));
  }
  return out;
}

std::vector<std::string> restriction_order_warning(std::span<const size_t> pairs, size_t n_pairs) {
  const size_t n = pairs.size();
  if (n == 0) return {};
  std::string list;
  // Pairs {0, 4} of 20 give "2 of 20 pairs (pairs 1, 5)"; with 12 pairs, ten numbers are followed
  // by ", ...".
  for (size_t i = 0; i < std::min<size_t>(n, 10); ++i) {
    if (i > 0) list += ", ";
    list += std::to_string(pairs[i] + 1);
  }
  if (n > 10) list += ", ...";
  return {std::to_string(n) + " of " + std::to_string(n_pairs) + " pairs (" + (n == 1 ? "pair" : "pairs") + " " +
          list +
          ") have car searches that cross a turn restriction with two or more via ways, where the result of a "
          "backward car search depends on the order the via ways are checked in. velkora always returns the "
          "itineraries of a freshly built network for the pair alone with one thread, so they do not depend on the "
          "searches that ran before (other pairs, earlier calls, threads); check the itineraries of these pairs if "
          "the restriction matters to your analysis."};
}

Result<DetailedItineraries, CoreError> detailed_itineraries(const Network& network, std::span<const PairPoint> origins,
                                                            std::span<const PairPoint> destinations,
                                                            const ItineraryRequest& request) {
  // Static, so the function object is built once and outlives the workers that point to it.
  static const ItineraryBuilder builder = build_fastest_itinerary;
  return detailed_itineraries(network, origins, destinations, request, builder);
}

Result<DetailedItineraries, CoreError> detailed_itineraries(const Network& network, std::span<const PairPoint> origins,
                                                            std::span<const PairPoint> destinations,
                                                            const ItineraryRequest& request,
                                                            const ItineraryBuilder& builder) {
  auto fail = [](std::string text) { return err(CoreError::message(std::move(text))); };
  // 1. and 2.
  if (auto why = check_itinerary_options(request)) return fail(std::move(*why));
  if (origins.size() != destinations.size())
    return fail("origins and destinations must pair up: " + std::to_string(origins.size()) + " origins, " +
                std::to_string(destinations.size()) + " destinations");
  // 3. Fares.
  std::optional<FareCalculator> calculator;
  // Checked even when no transit mode is requested, so a bad structure fails a street-only request
  // too. Without a transit layer the calculator stays empty.
  if (request.fare_structure) {
    if (network.transit_layer) {
      auto c = build_fare_calculator(*request.fare_structure, *network.transit_layer);
      if (!c) return fail(std::move(c).error());
      calculator.emplace(std::move(c).value());
    } else if (auto why = validate_fare_structure(*request.fare_structure)) {
      return fail(std::move(*why));
    }
  }
  // 4. Scenario.
  const bool transit_modes = !request.transit_modes.empty();
  // The egress mode counts only with transit modes; a walking request that names car egress routes
  // no cars.
  const bool routes_cars =
      request.mode == StreetMode::Car || (transit_modes && request.egress_mode == StreetMode::Car);
  // A null result means the network's own layer is used. Otherwise `changed` owns the layer and
  // must outlive the transit context and the workers that refer to it.
  VK_TRY(std::unique_ptr<StreetLayer> changed, apply_scenario(network.street_layer, request.scenario, routes_cars));
  const StreetLayer& street = changed ? *changed : network.street_layer;
  // 5. Transit context.
  std::optional<ItineraryTransitContext> ctx;
  if (transit_modes) {
    if (!network.transit_layer) return fail("public transport itineraries need the network's transit layer");
    auto c = prepare_itinerary_transit(street, *network.transit_layer, network.walk_transfers, request,
                                       std::move(calculator), false);
    if (!c) return fail(std::move(c).error());
    ctx.emplace(std::move(c).value());
  }
  // 6. to 8.
  const size_t n_pairs = origins.size();
  std::atomic<size_t> next{0};
  ItineraryWorkerShared shared;
  shared.next_pair = &next;
  shared.n_pairs = n_pairs;
  // Narrower than routes_cars: a direct car request without transit routes cars but is not
  // replayed.
  shared.replay = transit_modes && request.egress_mode == StreetMode::Car;
  shared.street = &street;
  shared.transit = ctx ? &*ctx : nullptr;
  shared.request = &request;
  shared.origins = origins;
  shared.destinations = destinations;
  shared.builder = &builder;
  // Zero pairs still start one worker, which claims index 0, finds it out of range and returns an
  // empty list.
  const size_t workers = std::max<size_t>(1, worker_count(request.n_threads, n_pairs));
  // 9. A fault of a worker is raised again here.
  auto results = run_scoped_workers(workers, [&](size_t) { return itinerary_worker(shared); });
  // 10. and 11.
  if (request.cancel_flag.is_cancelled()) return err(CoreError::cancelled());
  // Results stand in worker order, so the error returned need not belong to the lowest failing
  // pair.
  for (auto& r : results)
    if (!r) return err(std::move(r).error());
  // 12. and 13.
  std::vector<std::optional<std::vector<Itinerary>>> slots(n_pairs);
  DetailedItineraries out;
  for (auto& r : results) {
    for (PairResult& p : *r) {
      if (p.order_dependent) out.order_dependent_pairs.push_back(p.pair);
      slots[p.pair] = std::move(p.itineraries);
    }
  }
  // Workers claim pairs interleaved, so the joined list is not yet in order; each pair was claimed
  // once, so sorting leaves no duplicates.
  std::sort(out.order_dependent_pairs.begin(), out.order_dependent_pairs.end());
  out.itineraries = collect_planned_itineraries(std::move(slots));
  return out;
}

}  // namespace velkora
