// What a trip-options request shares with its workers: prepared once by the
// driver, read-only while the pairs are planned, released when it returns.
#pragma once

#include <memory>
#include <optional>

#include "fares/calculator.hpp"
#include "itinerary/request.hpp"
#include "itinerary/transit.hpp"
#include "options/bounds.hpp"
#include "options/request.hpp"
#include "street/layer.hpp"
#include "transit/layer.hpp"

namespace velkora {

// The members point at one another (the transit context at the itinerary
// request and the street layer, the tables' incremental fares at the fare
// calculator), so a context is built in place and never copied or moved.
struct TripOptionsContext {
  TripOptionsContext() = default;
  TripOptionsContext(const TripOptionsContext&) = delete;
  TripOptionsContext& operator=(const TripOptionsContext&) = delete;

  // With transit modes only.
  std::optional<ItineraryTransitContext> transit_context;
  std::optional<OptionSearchTables> search_tables;
  // The street layer in use: the scenario's changed copy (held here) or the
  // network's own layer.
  std::unique_ptr<StreetLayer> changed_street_layer;
  const StreetLayer* street = nullptr;
  ItineraryRequest itinerary_request;  // derived from the request
  const TripOptionsRequest* request = nullptr;
  const TransitLayer* transit = nullptr;  // absent without transit modes
  std::optional<FareCalculator> fare_calculator;
};

}  // namespace velkora
