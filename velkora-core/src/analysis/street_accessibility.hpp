// Accessibility without public transport: for every origin, the
// opportunities reached by walking, cycling or driving, weighted by the decay
// of the street travel time, per opportunity column, percentile and cutoff.
//
// Each destination has one travel time per origin, so every percentile of an
// origin gets the same value. The times are not compared with
// max_trip_duration: the search creates no label at or beyond its limit,
// but a destination's partial edge can carry a time past it, and only the
// cutoffs and the decay horizons bound what counts. Contraction hierarchies
// are never used.
#pragma once

#include <atomic>
#include <cstddef>
#include <span>
#include <utility>
#include <vector>

#include "analysis/accessibility.hpp"
#include "analysis/decay.hpp"
#include "base/core_error.hpp"
#include "base/result.hpp"
#include "street/layer.hpp"
#include "street/link.hpp"
#include "street/mode.hpp"
#include "street/routing/options.hpp"
#include "street/routing/router.hpp"

namespace velkora {

// What the workers of one street accessibility request share, read-only but
// for the origin counter.
struct StreetAccessibilityJob {
  const StreetLayer& layer;               // the request's layer (a scenario's copy or the network's)
  std::span<const Linkage> destinations;  // linked for the mode on the network's own layer
  const StreetRouter& router;             // the mode's router on `layer`
  int32_t limit_s;                        // max_trip_duration x 60
  std::span<const GeoPoint> origins;
  const AccessibilityOptions& options;
  size_t values_per_origin;  // M x P x K
  const CancelFlag& cancel;
  std::atomic<size_t>& next_origin;
};

// One worker thread: takes origins from the shared counter (none when the
// flag is already raised, stopping after an origin once it is raised), links
// each (300 m, else 1,600 m) on the job's layer, searches from it up to the
// limit and accumulates every destination's one time (time_to_linkage,
// at most 2147483646; 2147483647 for an unlinked or unreached destination).
// An unlinkable origin gets zeros. Gives (origin, values) in the order taken.
std::vector<std::pair<size_t, std::vector<double>>> street_accessibility_worker(
    const StreetAccessibilityJob& job);

// The request, or its first refusal in this order: the accessibility options
// (validate_accessibility), the street options (check_street_options), the
// scenario applied for the mode (cars counted as routed for Car only);
// Cancelled when the options' flag is raised after the linking or after the
// routing. Destinations are linked on `layer` in chunks of 512; origins are
// routed on the scenario's layer on worker_count(n_threads, origins)
// threads, and the values never depend on the thread count.
Result<AccessibilityArray, CoreError> street_accessibility(
    const StreetLayer& layer, std::span<const GeoPoint> origins,
    std::span<const GeoPoint> destinations, std::span<const std::vector<double>> opportunities,
    const std::vector<int32_t>& percentiles, const std::vector<int32_t>& cutoffs,
    const DecayRequest& decay, StreetMode mode, const StreetOptions& options);

}  // namespace velkora
