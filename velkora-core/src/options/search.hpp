// The departure label search of the trip options: for one departure minute
// of one origin-destination pair, the journeys that no other journey beats
// on the request's criteria (total time, fare, transfers, walking).
//
// Rounds of a multi-criteria label search over the day's trips: round r
// boards the r-th vehicle of a journey. A stop keeps only labels that no
// other label there dominates; every label is also tested against the pair's
// lower bounds and against the complete journeys found so far. Complete
// journeys go into a candidate set, and a final filter with rounded minutes
// and walks picks what the departure yields.
//
// The OptionSearch is one worker's state: it keeps its allocations from
// departure to departure and from pair to pair, and labels keep their index
// for the whole departure (a dominated label is only marked not alive), so
// that parent chains stay valid until the next departure starts.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "fares/incremental.hpp"
#include "options/bounds.hpp"
#include "options/context.hpp"
#include "parallel/workers.hpp"

namespace velkora {

enum class LabelKind : int32_t { Access = 0, Ride = 1, Transfer = 2 };

// A traveller at a stop. pattern to board_time describe the ride of a Ride
// label and mean nothing for the other kinds.
struct StopLabel {
  LabelKind kind = LabelKind::Access;
  int32_t pattern = -1;
  int32_t board_position = -1;
  int32_t alight_position = -1;
  int32_t board_time = -1;  // departure of the vehicle at board_position, s
  int32_t time = 0;         // arrival at the stop, s after midnight
  int32_t walk = 0;         // s: the access walk plus the walking transfers
  OptionFareState fare_state;
  uint32_t rides = 0;       // vehicles boarded so far
  uint32_t stop = 0;
  int32_t parent = -1;      // label this one was made from; -1 for Access
  bool alive = true;        // cleared when a later label at the stop dominates it
};

// One complete journey of a departure.
struct OptionCandidate {
  int32_t total_time = 0;  // arrival at the destination minus the departure, s
  int32_t fare = 0;        // cents; 0 when fares are not in the search
  uint32_t rides = 0;
  int32_t walk = 0;        // s
  int32_t label = -1;      // its last Ride label; -1 for the direct trip
  uint32_t egress = kDirectEgress;  // its egress element; all bits for the direct trip

  static constexpr uint32_t kDirectEgress = 0xFFFFFFFFu;
  friend bool operator==(const OptionCandidate&, const OptionCandidate&) = default;
};

// The comparison key of a candidate: the criteria (time, transfers, walk,
// fare), 0 where a criterion is not enabled, and the tie tuple (time,
// transfers, walk, fare) in exact units, walk 0 unless WALK is enabled and
// fare 0 unless fares are in the search.
struct CandidateKey {
  std::array<int64_t, 4> criteria{};
  std::array<int64_t, 4> tie{};

  friend bool operator==(const CandidateKey&, const CandidateKey&) = default;
};

// The candidates of a departure and their keys, in the same order.
struct CandidateSet {
  std::vector<OptionCandidate> candidates;
  std::vector<CandidateKey> keys;
};

// A vehicle on the riding list of an in-order scan.
struct RidingEntry {
  OptionFareState fare_state;
  int32_t parent = -1;     // the label that boarded
  uint32_t trip = 0;       // index into the pattern's trips
  int32_t offset = 0;      // start shift of a frequency run; 0 for a scheduled trip
  int32_t board_position = 0;
  int32_t board_time = 0;
  int32_t walk = 0;
  uint32_t rides = 0;
};

// A vehicle that one label can board in an exhaustive scan.
struct BoardingCandidate {
  int32_t departure = 0;
  uint32_t trip = 0;
  int32_t offset = 0;
  bool frequency = false;
};

// The worker's search state (see the file comment).
struct OptionSearch {
  std::vector<StopLabel> labels;
  std::vector<std::vector<uint32_t>> stop_labels;  // stop -> indices of its live labels, in storing order
  std::vector<uint32_t> touched;                   // stops whose list is not empty
  std::vector<int32_t> stop_egress;                // stop -> its egress element, -1
  std::vector<uint32_t> egress_stops;              // stops whose stop_egress is set
  CandidateSet candidates;
  // The round grouping: the current round's labels by (stop, index), and
  // per stop the (first, count) of its labels in it.
  std::vector<uint32_t> round_group;
  std::vector<std::pair<uint32_t, uint32_t>> group_range;
  std::vector<uint32_t> grouped_stops;
  std::vector<RidingEntry> riding;
  std::vector<uint32_t> marked;
  std::vector<std::pair<uint32_t, uint32_t>> stop_label_pairs;
  std::vector<uint32_t> patterns;
  std::vector<BoardingCandidate> boarding;
  CandidateSet final_set;  // the candidates in final order with their rounded keys
  size_t stop_count = static_cast<size_t>(-1);
};

// What the tests of one departure read.
struct DepartureView {
  const OptionSearchTables* tables = nullptr;
  const StopBounds* bounds = nullptr;
  int32_t t0 = 0;
  int32_t limit = 0;  // t0 + max_trip_duration, saturating
  // Derived once from the tables.
  const IncrementalFares* fares = nullptr;  // non-null: fares are in the search
  bool fare_limited = false;                // fares in the search and a finite max_fare
  bool cap_on = false;
  int64_t cap = 0;                          // the calculator's fare cap, cents
  int64_t fare_step = 0;                    // smallest change of the fare one more ride brings
  int64_t max_rides = 0;                    // the limits' max_rides, at most 2^62
};

DepartureView departure_view(const OptionSearchTables& tables, const StopBounds& bounds, int32_t t0);

// The fare bound of a label: fare + max(0, max_rides - rides) x the
// fare-change bound, lowered to the fare cap, in 64 bits.
int64_t option_fare_bound(const DepartureView& view, int32_t fare, uint64_t rides) noexcept;

// The exact-seconds key of a candidate.
CandidateKey candidate_key(const OptionLimits& limits, bool fares, const OptionCandidate& c) noexcept;

// Offers a label; gives whether it was stored and its index.
std::pair<bool, uint32_t> relax_option_arrival(OptionSearch& search, const DepartureView& view,
                                               const StopLabel& label, std::span<const StopReach> egress);

// Whether the stored label `stored` stays beside the new label; when it does
// not, it is marked not alive (the caller drops it from its stop's list).
bool prune_option_label(const DepartureView& view, const StopLabel& label, OptionSearch& search, uint32_t stored);

// Offers a complete journey to the candidate set.
void insert_option_label(const DepartureView& view, CandidateSet& set, const OptionCandidate& candidate);

// The candidates that no other candidate dominates, in list order: j
// dominates i when each criterion of j is at most i's and either one
// differs, or j's tie tuple is lexicographically smaller, or equal with j
// before i.
class UndominatedCandidates {
 public:
  UndominatedCandidates(std::span<const OptionCandidate> candidates, std::span<const CandidateKey> keys)
      : candidates_(candidates), keys_(keys) {}

  class iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = OptionCandidate;
    using difference_type = std::ptrdiff_t;
    using pointer = const OptionCandidate*;
    using reference = const OptionCandidate&;

    iterator() = default;
    iterator(const UndominatedCandidates* r, size_t i) : r_(r), i_(r->next_from(i)) {}
    reference operator*() const { return r_->candidates_[i_]; }
    pointer operator->() const { return &r_->candidates_[i_]; }
    iterator& operator++() {
      i_ = r_->next_from(i_ + 1);
      return *this;
    }
    iterator operator++(int) {
      iterator t = *this;
      ++*this;
      return t;
    }
    size_t index() const noexcept { return i_; }
    friend bool operator==(const iterator& a, const iterator& b) { return a.i_ == b.i_; }

   private:
    const UndominatedCandidates* r_ = nullptr;
    size_t i_ = 0;
  };

  iterator begin() const { return iterator(this, 0); }
  iterator end() const { return iterator(this, candidates_.size()); }
  bool dominated(size_t i) const;

 private:
  size_t next_from(size_t i) const;
  std::span<const OptionCandidate> candidates_;
  std::span<const CandidateKey> keys_;
};

UndominatedCandidates undominated_candidates(std::span<const OptionCandidate> candidates,
                                             std::span<const CandidateKey> keys);

// The direct street trip of a pair, when it is usable.
struct DirectCandidate {
  int32_t duration = 0;  // s
  int32_t walk = 0;      // s
};

// Searches departure t0 of a pair with its access and egress lists
// (ascending by stop) and bounds; yields the departure's journeys, which
// point into `search` and stay valid until it starts the next departure.
// The search stops between rounds once `cancel` is raised.
UndominatedCandidates search_departure(OptionSearch& search, const OptionSearchTables& tables,
                                       int32_t walk_resolution, const CancelFlag& cancel,
                                       std::span<const StopReach> access, std::span<const StopReach> egress,
                                       const StopBounds& bounds, int32_t t0,
                                       std::optional<DirectCandidate> direct);

// The same with the request's walk_resolution and cancel flag and the
// context's tables (which a request with transit modes has).
UndominatedCandidates search_departure(OptionSearch& search, const TripOptionsContext& context,
                                       std::span<const StopReach> access, std::span<const StopReach> egress,
                                       const StopBounds& bounds, int32_t t0,
                                       std::optional<DirectCandidate> direct);

}  // namespace velkora
