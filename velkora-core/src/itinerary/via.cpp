/*
 * Passes a run's decision state into a street search and back out, so that consecutive searches
 * continue one script and one memo.
 */
#include "itinerary/via.hpp"

#include <utility>

namespace velkora {

void hand_recorder_to_search(ViaWayRecorder& recorder, P2pSearch& search) {
  search.replay_choices.reset();
  if (recorder.script) {
    const std::vector<uint8_t>& script = *recorder.script;
    const size_t used = recorder.choices.size();
    search.replay_choices.emplace();
    // With script 0 1 1 and one choice made, 1 1 remains; the guard keeps the start iterator
    // within the script.
    if (used < script.size())
      search.replay_choices->assign(script.begin() + static_cast<std::ptrdiff_t>(used), script.end());
  }
  search.choice_map = std::move(recorder.memo);
  // A moved-from optional still counts as present, so only the reset makes the memo absent while
  // the search holds it.
  recorder.memo.reset();
}

void take_back_from_search(ViaWayRecorder& recorder, P2pSearch& search) {
  recorder.choices.insert(recorder.choices.end(), search.recorded_choices.begin(),
                          search.recorded_choices.end());
  if (search.choice_map) {
    recorder.memo = std::move(search.choice_map);
    search.choice_map.reset();
  }
}

}  // namespace velkora
