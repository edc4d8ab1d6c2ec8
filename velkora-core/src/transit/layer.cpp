#include "transit/layer.hpp"

namespace velkora {

void fill_patterns_of_stop(TransitLayer& t) {
  t.patterns_of_stop.assign(t.stop_ids.size(), {});
  for (size_t p = 0; p < t.patterns.size(); ++p)
    for (uint32_t s : t.patterns[p].stops) {
      auto& list = t.patterns_of_stop.at(s);
      // Patterns come in ascending index, so a repeat can only be the last entry.
      if (list.empty() || list.back() != p) list.push_back(static_cast<uint32_t>(p));
    }
}

}  // namespace velkora
