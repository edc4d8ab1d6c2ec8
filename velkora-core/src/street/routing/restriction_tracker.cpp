/*
 * Finds the turn restrictions that begin at an edge, for a search running forward or backward. The
 * backward tracker builds its own index keyed on to_edge, while the forward one reads the layer's.
 * start() enters the matches into the caller's states, and record() resolves their numbers.
 */
#include "street/routing/restriction_tracker.hpp"

#include <algorithm>
#include <string>

#include "base/text.hpp"

namespace velkora {

RestrictionTracker RestrictionTracker::forward(const StreetLayer& layer) noexcept {
  return RestrictionTracker(layer, false);
}

RestrictionTracker RestrictionTracker::backward(const StreetLayer& layer) {
  RestrictionTracker t(layer, true);
  const auto& list = layer.no_turn_restrictions;
  t.backward_starts_.reserve(list.size());
  // Sorting puts equal edges side by side for start(): to_edge values 9, 5, 5 become (5,1), (5,2),
  // (9,0).
  for (uint32_t i = 0; i < list.size(); ++i) t.backward_starts_.emplace_back(list[i].to_edge, i);
  std::sort(t.backward_starts_.begin(), t.backward_starts_.end());
  return t;
}

RestrictionRecord RestrictionTracker::record(uint32_t restriction) const {
  const auto& list = backward_ ? layer_->no_turn_restrictions : layer_->turn_restrictions;
  if (restriction >= list.size())
    internal_error("restriction " + std::to_string(restriction) + " outside the street layer");
  // Points into the layer's list, so the record must not outlive it.
  return {&list[restriction], backward_};
}

void RestrictionTracker::start(RestrictionStates& states, EdgeIdx e) const {
  const uint32_t edge = e.value();
  // Forward, the layer flags the edges that start a restriction.
  if (!backward_ && !(layer_->edge_flags[edge] & edge_flags::kRestrictionStart)) return;
  const auto& starts = backward_ ? backward_starts_ : layer_->restriction_starts;
  // Needs starts sorted by edge, including the layer's own list.
  auto it = std::lower_bound(starts.begin(), starts.end(), edge,
                             [](const std::pair<uint32_t, uint32_t>& p, uint32_t e) { return p.first < e; });
  for (; it != starts.end() && it->first == edge; ++it) {
    const uint32_t r = it->second;
    // Keeps states sorted and unique by restriction; meeting a start edge again resets progress to
    // 1.
    auto pos = std::lower_bound(states.begin(), states.end(), r,
                                [](const RestrictionState& s, uint32_t x) { return s.restriction < x; });
    if (pos != states.end() && pos->restriction == r)
      pos->progress = 1;
    else
      states.insert(pos, RestrictionState{r, 1});
  }
}

}  // namespace velkora
