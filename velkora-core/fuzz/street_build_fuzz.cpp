// libFuzzer target for the street build: each input is read as a whole PBF
// file with the street filters on one thread and, when it reads, built into
// a street layer whose invariants are then checked, and listed as the edge
// and vertex tables of the inspection routines. Any crash, sanitizer report,
// fault (exception) or broken invariant is a finding; error values (a
// malformed file, no streets) are the expected outcome for most inputs.
//
// Seeds: the small raw-blob extracts that make_pbf_corpus.sh writes
// (corpus/pbf/small-raw-*.pbf), copied into corpus/street_build; raw blobs
// let mutations reach tags, refs and coordinates.
#include <cstddef>
#include <cstdint>
#include <span>

#include "network/inspect.hpp"
#include "isochrone/edges.hpp"
#include "street/builder.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto layer = velkora::street_layer_from_osm("fuzz.pbf", std::span<const uint8_t>(data, size), 1);
  if (!layer.ok()) return 0;
  const velkora::StreetLayer& l = *layer;
  if (velkora::check_street_layer(l)) __builtin_trap();
  for (uint32_t f : l.edge_flags) {
    const uint32_t levels = f & velkora::edge_flags::kLtsMask;
    if (levels & (levels - 1)) __builtin_trap();  // at most one level bit
  }
  const velkora::EdgeTable t = velkora::build_edge_table(l);
  if (t.rows() > l.edge_count() || t.line_offsets.size() != t.rows() + 1) __builtin_trap();
  const velkora::StreetVertexTable v = velkora::street_vertices(l);
  if (v.index.size() > l.vertex_count()) __builtin_trap();
  return 0;
}
