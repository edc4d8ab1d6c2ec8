// The via-way recorder of one run of an itinerary builder.
//
// A backward car search that passes a turn restriction with two or more via
// ways decides in which order it matches them, and the path it finds can
// depend on that order. Every run of a builder carries one recorder: each of
// its street searches follows the decisions that the recorder scripts and
// hands back the decisions it made, so that a pair can be replayed over
// other decision strings and compared (itinerary/mod), or planned once with
// the refusal reason reported (trip options).
//
// The recorder maps onto the street search (street/routing/p2p.hpp):
//   script   -> replay_choices (the part of the script not used yet)
//   memo     -> choice_map (moved into the search, taken back after the run)
//   choices  <- recorded_choices (appended after every search)
// and a search given neither refuses such a restriction through its `note`.
//
// Every search of a run is bracketed the same way, whether or not it reaches
// its target:
//   hand_recorder_to_search(recorder, search);
//   ... seed and run_p2p_search(search) ...
//   take_back_from_search(recorder, search);
// The order in which a builder runs its searches fixes which script byte
// each decision follows.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "street/routing/p2p.hpp"

namespace velkora {

// The decisions of the street searches, keyed as the searches key their
// restrictions; its iteration order never reaches a result.
using ViaWayMemo = std::unordered_map<uint64_t, uint8_t>;

struct ViaWayRecorder {
  std::vector<uint8_t> choices;         // every decision of the run so far, 0 or 1, in order
  std::optional<std::vector<uint8_t>> script;  // the decisions the run follows
  // Present (and empty at the start) in the first run of a replayed pair,
  // where the searches decide as a fresh network decides for the pair alone.
  std::optional<ViaWayMemo> memo;
  bool multi_criteria = false;  // set when the pair goes to the multi-criteria router
};

// Before a search runs: its replay choices become the script bytes from
// position choices.size() on (empty once the run has used the script up;
// none without a script), and the recorder's memo moves into the search's
// choice map (none without one). Must be followed by take_back_from_search.
void hand_recorder_to_search(ViaWayRecorder& recorder, P2pSearch& search);

// After the search has run: its recorded choices are appended to `choices`,
// and when the search holds a choice map it moves back in place of the
// recorder's memo. Once per search: the search keeps its labels, its note
// and its own list of recorded choices.
void take_back_from_search(ViaWayRecorder& recorder, P2pSearch& search);

}  // namespace velkora
