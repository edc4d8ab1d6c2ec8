// The input of the Java replay of the walking transfers
// (tests/reference/walk_transfers): for one built network, the stop vertices,
// the patterns of every stop and the walk tables of 20 chosen stops, written
// as text. Header-only, so that the command that writes the reference input
// (tests/tools/transfer_replay_input.cpp) and the test that checks it make
// the same text.
//
// Chosen stops: of the stops joined to the streets, the 10 with the most
// stop vertices within 1 km in their walk table (ties by stop index), then
// 10 spread evenly over the rest in stop order. A table keeps the entries
// whose vertex is a stop vertex or lies beyond the largest one; the others
// can never become transfers.
//
// Text: "area NAME stops N patterns P", "vertices v0 v1 ...", one line
// "pattern_list STOP K p1 .. pK" per stop, one line "table STOP N v1 d1 ..
// vN dN" per chosen stop.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "network/network.hpp"

namespace velkora::testing {

inline std::vector<uint32_t> replay_stops(const TransitLayer& t, const WalkTransfers& w) {
  std::unordered_set<int32_t> stop_vertices(t.stop_vertex.begin(), t.stop_vertex.end());
  std::vector<std::pair<int64_t, uint32_t>> by_count;  // (-count, stop)
  for (size_t s = 0; s < t.stop_vertex.size(); ++s) {
    if (!w.stop_walk_tables[s]) continue;
    int64_t count = 0;
    for (const auto& [v, d] : *w.stop_walk_tables[s])
      if (d <= 1000000 && stop_vertices.count(static_cast<int32_t>(v))) ++count;
    by_count.emplace_back(-count, static_cast<uint32_t>(s));
  }
  std::sort(by_count.begin(), by_count.end());
  std::vector<uint32_t> chosen;
  for (size_t i = 0; i < by_count.size() && i < 10; ++i) chosen.push_back(by_count[i].second);
  std::vector<uint32_t> rest;
  for (size_t i = 10; i < by_count.size(); ++i) rest.push_back(by_count[i].second);
  std::sort(rest.begin(), rest.end());
  for (size_t k = 0; k < 10 && k < rest.size(); ++k) chosen.push_back(rest[k * rest.size() / 10]);
  std::sort(chosen.begin(), chosen.end());
  chosen.erase(std::unique(chosen.begin(), chosen.end()), chosen.end());
  return chosen;
}

inline std::string replay_input_text(const std::string& area, const TransitLayer& t, const WalkTransfers& w) {
  std::string out = "area " + area + " stops " + std::to_string(t.stop_vertex.size()) + " patterns " +
                    std::to_string(t.patterns.size()) + "\nvertices";
  int64_t largest = -1;
  std::unordered_set<int32_t> stop_vertices;
  for (int32_t v : t.stop_vertex) {
    out += " " + std::to_string(v);
    largest = std::max<int64_t>(largest, v);
    stop_vertices.insert(v);
  }
  out += "\n";
  for (size_t s = 0; s < t.patterns_of_stop.size(); ++s) {
    out += "pattern_list " + std::to_string(s) + " " + std::to_string(t.patterns_of_stop[s].size());
    for (uint32_t p : t.patterns_of_stop[s]) out += " " + std::to_string(p);
    out += "\n";
  }
  for (uint32_t s : replay_stops(t, w)) {
    std::vector<std::pair<uint32_t, int32_t>> kept;
    for (const auto& e : *w.stop_walk_tables[s])
      if (stop_vertices.count(static_cast<int32_t>(e.first)) || int64_t{e.first} > largest) kept.push_back(e);
    out += "table " + std::to_string(s) + " " + std::to_string(kept.size());
    for (const auto& [v, d] : kept) out += " " + std::to_string(v) + " " + std::to_string(d);
    out += "\n";
  }
  return out;
}

}  // namespace velkora::testing
