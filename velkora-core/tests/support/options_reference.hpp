// A reference for the trip-options tests: random tiny networks with
// everything one departure search reads, and a brute force that enumerates
// every journey of a departure under the search's rules with none of its
// machinery (no dominance, no bounds, no candidate set): each reachable
// state of a traveller is kept, equal states once.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <tuple>
#include <vector>

#include "fares/calculator.hpp"
#include "fares/incremental.hpp"
#include "fares/structure.hpp"
#include "options/bounds.hpp"
#include "options/search.hpp"
#include "transit/layer.hpp"

namespace velkora::testing {

// Everything one departure of one pair reads. Held by pointer: the tables
// point into it.
struct OptionsCase {
  TransitLayer layer;
  WalkTransfers walks;
  PatternFlags modes;
  ServiceFlags services;  // service 0 runs, 1 does not
  std::optional<FareStructure> structure;
  std::optional<FareCalculator> calculator;
  OptionLimits limits;
  std::vector<StopReach> access;  // ascending by stop
  std::vector<StopReach> egress;  // ascending by stop, one element per stop
  int32_t t0 = 0;
  int32_t walk_resolution = 60;
  std::optional<DirectCandidate> direct;
  bool fares_in_search = false;  // tables get incremental fares
};

struct RandomCaseSettings {
  bool fares = true;            // may draw a fare structure
  bool extreme_rides = false;   // max_rides 2147483647
  bool near_limits = false;     // long trip limits and access times near 2^31
};

// A random case: up to 8 stops, up to 5 patterns (scheduled trips in order
// or overtaking, frequency trips with exact and inexact entries, trips that
// do not run or do not fit their pattern, some pickup and drop-off flags
// off, an occasional repeated stop), random walking transfers, access and
// egress lists, criteria, walk_resolution, direct trip and, with fares, a
// structure whose transfer_time_allowance is longer than the trip limit.
std::unique_ptr<OptionsCase> random_options_case(std::mt19937_64& rng, const RandomCaseSettings& settings);

// The case's tables (build_option_bounds must succeed).
OptionSearchTables case_tables(const OptionsCase& c);

// A traveller's state: what a label holds but its links.
struct BruteState {
  LabelKind kind = LabelKind::Access;
  uint32_t stop = 0;
  int32_t time = 0;
  int32_t walk = 0;
  uint32_t rides = 0;
  OptionFareState fare;

  auto tuple() const {
    return std::tuple(static_cast<int>(kind), stop, time, walk, rides, fare.fare, fare.last_pattern,
                      fare.window_start, fare.discounts_used);
  }
  friend bool operator<(const BruteState& a, const BruteState& b) { return a.tuple() < b.tuple(); }
};

// One complete journey of the departure (the direct trip has no rides).
struct BruteJourney {
  int32_t total_time = 0;
  uint32_t rides = 0;
  int32_t walk = 0;
  int32_t fare = 0;  // capped; 0 without fares in the search
};

struct BruteForce {
  std::vector<BruteState> states;              // every reachable state, each once
  std::vector<std::vector<uint32_t>> next;     // state -> the states it leads to
  std::vector<std::vector<BruteJourney>> ends; // state -> the journeys that end after it
  std::vector<BruteJourney> journeys;          // all of them, the direct trip included
};

// Every journey of departure c.t0: rides board at a stop whose pickup is
// allowed, a scheduled trip strictly after arrival + 60 s and every run of a
// frequency entry at or after it (the inexact entries' one run at max(ready,
// first) + headway / 2), alight where drop-off is allowed, up to max_rides
// rides; walking transfers below the walking limit only after a ride and
// before another; the last ride alights at an egress stop; every state
// before t0 + max_trip_duration; the total time (in 64 bits: an arrival
// beyond 32-bit seconds is beyond any limit) and, with fares in the search,
// the capped fare within their limits.
BruteForce brute_force_options(const OptionsCase& c);

// Per state, the least remaining time, rides and walk over the journeys
// after it (2147483647 without one).
std::vector<StopBound> least_remaining(const OptionsCase& c, const BruteForce& b);

}  // namespace velkora::testing
