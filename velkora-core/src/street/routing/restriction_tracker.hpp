// The turn restrictions a car path is inside of, stepped edge by edge: the
// one tracker of every street search (the one-origin search, the
// point-to-point search forward and backward, access and egress searches).
//
// A state (restriction, progress) says how far a path has followed one
// restriction record: progress p >= 1 means its first edge and its first
// p - 1 via edges in meeting order. Stepping onto the next edge either
// follows the next via edge, leaves the record's path (a "no" record stops
// applying; an "only" record forbids the step) or, after the last via edge,
// meets the deciding edge: a "no" record forbids stepping onto it, an "only"
// record forbids stepping onto any other. A finished record is dropped.
//
// Forward, the tracker follows the layer's records as stated
// (`turn_restrictions`, started on their from edge by `restriction_starts`).
// Backward, against the direction of travel, it follows
// `no_turn_restrictions` (the "only" records replaced by the "no" records
// they imply), started on their to edge, meeting the via edges last to first
// and deciding at the from edge.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "base/ids.hpp"
#include "street/layer.hpp"

namespace velkora {

// A restriction in progress: progress p >= 1 means that the restriction's
// first edge and its first p - 1 via edges have been followed.
struct RestrictionState {
  uint32_t restriction = 0;  // index into the tracker's list of records
  uint32_t progress = 0;
  bool operator==(const RestrictionState&) const = default;
};
using RestrictionStates = std::vector<RestrictionState>;  // sorted by restriction

// One restriction record as a search meets it: the via edges in meeting
// order and the edge that decides at the end (to edge forward, from edge
// backward).
struct RestrictionRecord {
  const TurnRestriction* r = nullptr;
  bool reversed = false;
  size_t via_count() const noexcept { return r->via_edges.size(); }
  EdgeIdx via(size_t i) const noexcept {
    return EdgeIdx(reversed ? r->via_edges[r->via_edges.size() - 1 - i] : r->via_edges[i]);
  }
  EdgeIdx decision() const noexcept { return EdgeIdx(reversed ? r->from_edge : r->to_edge); }
  bool is_only() const noexcept { return r->is_only; }
};

class RestrictionTracker {
 public:
  // A placeholder for a search state made before its layer is known; only
  // forward() and backward() make a tracker that can be used.
  RestrictionTracker() noexcept = default;
  // Follows `turn_restrictions` along the direction of travel. Keeps a
  // reference to the layer, which must outlive the tracker; allocates nothing.
  static RestrictionTracker forward(const StreetLayer& layer) noexcept;
  // Follows `no_turn_restrictions` against it (indexes them by to edge).
  static RestrictionTracker backward(const StreetLayer& layer);

  bool is_backward() const noexcept { return backward_; }

  // The record of a state's restriction index; a fault when the index lies
  // outside the tracker's list.
  RestrictionRecord record(uint32_t restriction) const;

  // Adds the restrictions that start on `edge`, at progress 1 (one already
  // in the list restarts at 1).
  void start(RestrictionStates& states, EdgeIdx edge) const;

  // The states after stepping onto `next`, or nothing when a record forbids
  // the step. A state below its last via edge matches the via edge at
  // position via_position(restriction, record, l), l being the number of via
  // edges followed so far (called in state order, also for states a later
  // state's refusal makes moot); without it, position l.
  template <class ViaPosition>
  std::optional<RestrictionStates> advance(std::span<const RestrictionState> states, EdgeIdx next,
                                           ViaPosition&& via_position) const;
  std::optional<RestrictionStates> advance(std::span<const RestrictionState> states,
                                           EdgeIdx next) const {
    return advance(states, next, kViaInOrder);
  }
  // The same into `out` (replacing its contents, keeping its capacity):
  // false when the step is forbidden, `out` then holding a part of the
  // states.
  template <class ViaPosition>
  bool advance_into(std::span<const RestrictionState> states, EdgeIdx next, RestrictionStates& out,
                    ViaPosition&& via_position) const;
  bool advance_into(std::span<const RestrictionState> states, EdgeIdx next,
                    RestrictionStates& out) const {
    return advance_into(states, next, out, kViaInOrder);
  }

 private:
  static constexpr auto kViaInOrder = [](uint32_t, const RestrictionRecord&, size_t l) { return l; };
  RestrictionTracker(const StreetLayer& layer, bool backward) noexcept
      : layer_(&layer), backward_(backward) {}
  const StreetLayer* layer_ = nullptr;
  bool backward_ = false;
  std::vector<std::pair<uint32_t, uint32_t>> backward_starts_;  // (to edge, index), sorted
};

template <class ViaPosition>
bool RestrictionTracker::advance_into(std::span<const RestrictionState> states, EdgeIdx next,
                                      RestrictionStates& out, ViaPosition&& via_position) const {
  out.clear();
  for (const RestrictionState& st : states) {
    const RestrictionRecord rec = record(st.restriction);
    const size_t followed = st.progress - 1;  // via edges followed so far
    if (followed < rec.via_count()) {
      if (next == rec.via(via_position(st.restriction, rec, followed)))
        out.push_back({st.restriction, st.progress + 1});
      else if (rec.is_only())
        return false;
      // a "no" restriction whose path is left no longer applies
    } else {
      if ((next == rec.decision()) != rec.is_only()) return false;
      // an allowed step completes the restriction
    }
  }
  return true;
}

template <class ViaPosition>
std::optional<RestrictionStates> RestrictionTracker::advance(std::span<const RestrictionState> states,
                                                             EdgeIdx next,
                                                             ViaPosition&& via_position) const {
  RestrictionStates out;
  out.reserve(states.size());
  if (!advance_into(states, next, out, via_position)) return std::nullopt;
  return out;
}

}  // namespace velkora
