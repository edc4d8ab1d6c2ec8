/*
 * Rewrites the stress bits of a copied layer in one of two ways. By way, a hash map of the listed
 * ids is looked up for each directed edge. By line, an STR-tree over the lines' envelopes narrows
 * the candidates for each edge pair, and the smallest vertex Hausdorff distance decides.
 */
#include "street/scenario/lts.hpp"

#include <cmath>
#include <optional>
#include <unordered_map>
#include <vector>

#include "geometry/jts.hpp"
#include "street/scenario/layer.hpp"

namespace velkora {

void apply_lts_by_way(StreetLayer& copy, std::span<const WayLts> ways) {
  std::unordered_map<int64_t, int32_t> by_way;
  by_way.reserve(ways.size());
  for (const WayLts& w : ways) by_way.insert_or_assign(w.way_id, w.lts);
  if (by_way.empty()) return;
  const uint32_t n = static_cast<uint32_t>(copy.edge_count());
  for (uint32_t e = 0; e < n; ++e) {
    const auto it = by_way.find(scenario_way_id(copy, e));
    if (it != by_way.end() && it->second != 0) copy.edge_flags[e] = with_lts(copy.edge_flags[e], it->second);
  }
}

void apply_lts_by_line(StreetLayer& copy, std::span<const LtsLine> lines) {
  std::vector<std::optional<Envelope>> envelopes;
  envelopes.reserve(lines.size());
  for (const LtsLine& line : lines) envelopes.push_back(envelope_of(line.points));
  const StrTree tree = build_str_tree(envelopes);
  if (!tree.root) return;

  std::vector<Point> points;
  std::vector<uint32_t> candidates;
  const uint32_t pairs = static_cast<uint32_t>(copy.pair_count());
  for (uint32_t k = 0; k < pairs; ++k) {
    // The forward edge's points serve both directions, so the pair is measured once.
    edge_geometry_degrees(copy, 2 * k, points);
    str_tree_candidates(tree, *envelope_of(points), candidates);
    std::optional<uint32_t> best;
    double best_d = 0;
    for (const uint32_t c : candidates) {
      const double d = vertex_hausdorff_distance(lines[c].points, points);
      // Comparisons with NaN are false, so a NaN distance accepted first could never be replaced
      // by a later candidate.
      if (std::isnan(d)) continue;
      if (!best || d < best_d) {
        best = c;
        best_d = d;
      }
    }
    if (!best) continue;
    const int32_t v = lines[*best].lts;
    copy.edge_flags[2 * k] = with_lts(copy.edge_flags[2 * k], v);
    copy.edge_flags[2 * k + 1] = with_lts(copy.edge_flags[2 * k + 1], v);
  }
}

}  // namespace velkora
