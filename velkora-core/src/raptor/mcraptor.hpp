// The multi-criteria search: for one origin and one departure time, a bag of
// non-dominated labels at every stop instead of one best time, in rounds of
// one ride each. Departure times are not taken minute by minute: a sampler
// draws exactly the requested number of times across the window and the
// search runs once per drawn time, with fresh random offsets for the
// frequency-based trips at each.
//
// Two modes:
//  - Fares: a label's criteria are its arrival and the TransferAllowance of
//    its fare state; labels whose net fare (capped fare less the discount
//    they may still get) exceeds max_fare are dropped. The fare-aware
//    matrix, accessibility, surface and pareto workers read mc_best_times.
//  - TimeOnly: arrival and number of rides, with a slack of suboptimal
//    minutes; towards one destination given as an egress list, whose
//    labels mc_destination_labels gives (the itinerary planner).
//
// Records: every accepted label appends one McStateRecord (and its FareState
// in fare_states, same index); labels point to their record, records to
// their predecessor, so a journey is read by following `prev` until -1.
// Records, fare states and bags live until the next departure time.
//
// Threads: one McRaptorState per worker; the layer, transfers, flags,
// pattern tables and fare calculator it refers to are shared read-only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/ids.hpp"
#include "base/result.hpp"
#include "fares/calculator.hpp"
#include "fares/rules.hpp"
#include "numerics/jcompat.hpp"
#include "raptor/frequency.hpp"
#include "raptor/mc_pattern_table.hpp"
#include "raptor/round_state.hpp"
#include "transit/layer.hpp"
#include "transit/mode.hpp"
#include "transit/services.hpp"

namespace velkora {

// The per-origin parameters.
struct McRaptorParams {
  bool has_seed = false;
  int32_t seed = 0;
  uint64_t max_rides = 0;          // rounds 1 to max_rides, one ride each
  double walk_speed = 0;           // mm/s, for walking transfers
  double lat = 0;                  // origin, degrees
  double lon = 0;
  int32_t window_start = 0;        // departure_time, s after midnight
  int32_t window_end = 0;          // departure_time + 60 x time_window
  int32_t max_duration = 0;        // s
  int32_t suboptimal_minutes = 0;  // slack of the time-only mode; 0 for the fare workers
  int32_t max_fare = -1;           // cents; -1 for no fare limit (the time-only mode)
  int32_t draws = 0;               // departure times to sample
};

// How labels are compared.
struct McFareMode {
  const FareCalculator* fares = nullptr;  // set: Fares mode; null: TimeOnly
  int32_t time_limit = 0;                 // TimeOnly: most seconds after the departure
  bool tighten = false;                   // TimeOnly: destination labels lower the limit

  static McFareMode with_fares(const FareCalculator& c) noexcept { return {&c, 0, false}; }
  static McFareMode time_only(int32_t limit, bool tighten) noexcept {
    return {nullptr, limit, tighten};
  }
  bool is_fares() const noexcept { return fares != nullptr; }
};

// One entry of a bag. In the time-only mode the fare words are 0.
struct McLabel {
  int32_t record = 0;          // index of its McStateRecord
  int32_t time = 0;            // arrival at the stop, s after midnight
  int32_t round = 0;           // round that made it (0: access and destination labels)
  int32_t capped_fare = 0;     // of its TransferAllowance
  int32_t net_fare = 0;        // capped_fare - max_discount
  int32_t max_discount = 0;
  int32_t expiry = 0;
  int32_t transfers_left = 0;

  friend bool operator==(const McLabel&, const McLabel&) = default;
};

// One reached state, a node of the path tree.
struct McStateRecord {
  int32_t has_fare = 0;          // 1 in the fare mode (allowance known)
  TransferAllowance allowance;   // not read when has_fare is 0
  int32_t prev = -1;             // preceding record; -1 for an access state
  int32_t time = 0;              // arrival, s after midnight
  int32_t board_time = -1;       // departure of the ride; -1 access and transfer, 0 destination
  int32_t pattern = -1;          // pattern ridden; -1 when not a ride
  int32_t trip = -1;             // position in the pattern's trips; -1 when not a ride
  int32_t round = 0;             // 0 for destination states
  int32_t stop = -1;             // -1 for destination states
  int32_t board_pos = -1;        // -1 access and transfer, 0 destination
  int32_t alight_pos = -1;       // -1 access and transfer, 0 destination

  friend bool operator==(const McStateRecord&, const McStateRecord&) = default;
};

// The fare of one ride, computed once for a riding label or a boarding and
// then reused at every later stop of the ride.
struct McFareCache {
  int32_t has_fare = 0;
  TransferAllowance allowance;
  FareState fare_state;
};

// An entry of the table scan's route bag.
struct McRidingLabel : McFareCache {
  int32_t record = 0;       // the label that boarded
  int32_t record_time = 0;  // its arrival at the boarding stop
  uint32_t trip = 0;        // index into the table's trips
  int32_t board_pos = 0;
  int32_t board_time = 0;   // the trip's departure at board_pos
  bool board_stop_last = false;  // last_visit of board_pos
  bool dominated = false;        // an earlier boarding of the same trip dominates it
};

// The general scan's boarding of one label, kept per record index.
struct McBoarding : McFareCache {
  uint32_t trip = 0;                // position in the pattern's trips
  int32_t board_pos = 0;
  int32_t frequency_departure = 0;  // departure at board_pos of a frequency vehicle; 0 scheduled
};

// Where a label's fare comes from.
struct McFareSource {
  enum class Kind : uint8_t { Initial, Given, AfterRide };
  Kind kind = Kind::Initial;
  TransferAllowance given;        // Given: kept by a transfer
  McFareCache* cache = nullptr;   // AfterRide: filled on first use

  static McFareSource initial() noexcept { return {}; }
  static McFareSource given_allowance(const TransferAllowance& a) noexcept {
    return {Kind::Given, a, nullptr};
  }
  static McFareSource after_ride(McFareCache& c) noexcept { return {Kind::AfterRide, {}, &c}; }
};

// (stop, seconds) of an access or egress list.
using McStopSeconds = std::vector<std::pair<StopIdx, int32_t>>;

// The search state of one origin, reused for every departure time. Fields
// are read by the itinerary planner and the tests; only the functions below
// change them.
struct McRaptorState {
  McRaptorState(FrequencyOffsets offsets_in, MersenneTwister sampler)
      : offsets(std::move(offsets_in)), sampler_rng(sampler) {}

  // Read-only references.
  const TransitLayer* layer = nullptr;
  const StopTransfers* transfers = nullptr;
  const PatternFlags* pattern_active = nullptr;
  const ServiceFlags* service_active = nullptr;
  const McPatternTables* pattern_tables = nullptr;
  McRaptorParams params;
  McFareMode mode;

  // With a destination.
  std::optional<McStopSeconds> egress;
  std::vector<int32_t> stop_egress;       // stop -> walking seconds, -1 when not an egress stop
  std::vector<uint64_t> target_patterns;  // patterns serving an egress stop

  FrequencyOffsets offsets;

  std::vector<McStateRecord> records;
  std::vector<FareState> fare_states;  // parallel to records

  std::vector<std::vector<McLabel>> all_labels;   // stop -> every label, insertion order
  std::vector<std::vector<McLabel>> ride_labels;  // stop -> labels that alighted there
  std::vector<uint8_t> touched;                   // stop -> offered a label this departure
  std::vector<uint32_t> touched_stops;            // in first-offer order

  // (record, time) of the labels made in the previous round, and per stop
  // its [start, end) range.
  std::vector<std::pair<int32_t, int32_t>> prev_round_labels;
  std::vector<std::pair<uint32_t, uint32_t>> prev_round_range;

  std::vector<uint64_t> marked_stops;
  std::vector<uint64_t> marked_patterns;
  std::vector<uint64_t> transfer_marks;  // scratch of the transfer step

  // Scan buffers.
  std::vector<McRidingLabel> route_bag;
  std::vector<std::vector<TransferAllowance>> trip_boardings;  // per listed trip
  std::vector<uint32_t> used_trips;      // trips whose boarding list is in use
  std::vector<int32_t> boarded;          // records boarded in the general scan
  std::vector<McBoarding> boardings;     // record -> its boarding
  std::vector<McLabel> destination_bag;  // scratch of mc_destination_labels

  MersenneTwister sampler_rng;

  int32_t round = 0;
  int32_t departure = 0;
  int32_t best_destination_time = kUnreached;
  int32_t time_limit = kUnreached;  // the TimeOnly limit; kUnreached in fare mode
  bool fare_bound_ok = false;       // fares are small enough to compare at boarding
};

// The sampler's seed, sign-extended: with a seed, 31 x Objects.hash(seed,
// lat, lon) + 1 in wrapping 32-bit arithmetic (923522 + 29791 seed + 961
// h(lat) + 31 h(lon)); without, Objects.hash(lat, lon) (961 + 31 h(lat) +
// h(lon)), h being Double.hashCode.
int64_t mc_sampler_seed(std::optional<int32_t> seed, double lat, double lon) noexcept;

// The state of one origin. The frequency offsets are seeded as range
// RAPTOR's (raptor_seed), the sampler from `sampler_seed`. `egress`: the
// walking egress to the one destination (a stop listed twice keeps its last
// seconds). Every reference must outlive the state.
McRaptorState mc_raptor(const TransitLayer& layer, const StopTransfers& transfers,
                        const PatternFlags& pattern_active, const ServiceFlags& service_active,
                        const McPatternTables& pattern_tables, const McRaptorParams& params,
                        const McFareMode& fare_mode, std::optional<McStopSeconds> egress,
                        int64_t sampler_seed);

// Exactly params.draws departure times, ascending, or the sampler's refusal.
Result<std::vector<int32_t>, std::string> sample_departure_times(McRaptorState& state);

// Runs the search for departure `t` from the access list (ascending by stop)
// and leaves the labels in the state.
Status<std::string> mc_run_departure(McRaptorState& state, int32_t t,
                                     std::span<const std::pair<StopIdx, int32_t>> access);

// Offers a label at `stop`; accepted or not, or the internal error of a
// label earlier than its predecessor.
Result<bool, std::string> mc_add_label(McRaptorState& state, uint32_t stop, int32_t board_pos,
                                       int32_t alight_pos, int32_t time, int32_t board_time,
                                       int32_t pattern, int32_t trip, int32_t prev,
                                       int32_t prev_time, McFareSource fare_source);

// The time-only bag rule; `limit` is lowered to the label's travel time when
// it is inserted and `tighten` is set.
bool insert_into_bag(std::vector<McLabel>& bag, const McLabel& label, int32_t slack_minutes,
                     int32_t departure, int32_t& limit, bool tighten);
// The fare-mode bag rule.
bool insert_into_fare_bag(std::vector<McLabel>& bag, const McLabel& label);

// Marks the patterns of the marked stops, then clears the stop marks.
void mc_mark_patterns(McRaptorState& state);
// One round: the marked patterns scanned, the walking transfers from the
// stops reached by a ride, the next patterns marked; whether any is marked,
// or the error that ends the departure.
Result<bool, std::string> mc_scan_patterns(McRaptorState& state);

// Per stop the earliest ride arrival minus the departure (kUnreached where
// none); labels whose capped fare exceeds max_fare do not count.
void mc_best_times(const McRaptorState& state, std::vector<int32_t>& out);
// The records of the labels that reach the destination (a state made
// without an egress list is a fault).
void mc_destination_labels(McRaptorState& state, std::vector<int32_t>& out);

// The two scans of one marked pattern (mc_scan_patterns chooses: the table
// scan where the pattern has a table).
Status<std::string> mc_table_scan(McRaptorState& state, PatternIdx pattern,
                                  const McPatternTable& table);
Status<std::string> mc_general_scan(McRaptorState& state, PatternIdx pattern);

// Sets the general scan's boarding of `record` (fare cache empty), growing
// the table to cover the record and every record made so far.
void mc_reset_stop_entry(McRaptorState& state, int32_t record, uint32_t trip, int32_t board_pos,
                         int32_t frequency_departure);

}  // namespace velkora
