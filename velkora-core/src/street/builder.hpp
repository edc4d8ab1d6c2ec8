// The street layer build: an OpenStreetMap PBF file -> StreetLayer.
//
// Vertex and edge ids are fixed by the order of the steps and reach every
// result (inspection tables, itineraries, snapped points), so the same file
// always gives the same numbering, whatever the thread count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "base/saturating.hpp"
#include "street/build_error.hpp"
#include "osm/pbf.hpp"
#include "base/result.hpp"
#include "street/layer.hpp"

namespace velkora {

// Reads the file (`n_threads` workers, 0 = the machine's parallelism) with
// the street filters and builds the layer. Errors are the Context kind of
// StreetBuildError, the path in front: "{path}: malformed PBF file: ...", or
// "{path}: no street network: the file has no way that can be walked, cycled
// or driven" when no edge other than connectors results.
Result<StreetLayer, StreetBuildError> street_layer_from_osm(std::string_view path,
                                                             std::span<const uint8_t> bytes,
                                                             unsigned n_threads);
// The same, taking the file over: its bytes are released once it is read
// (beside the first steps of the build).
Result<StreetLayer, StreetBuildError> street_layer_from_owned_osm(std::string_view path,
                                                                   std::vector<uint8_t>&& bytes,
                                                                   unsigned n_threads);

// The read of the street build: read_pbf with the street filters
// (osm/filters: street_pbf_options), the ways kept in the compact form the
// builder cuts them from (OsmData::compact; park-and-ride ways also whole).
// Errors as read_pbf's.
Result<OsmData, StreetBuildError> read_street_osm(std::span<const uint8_t> bytes, unsigned n_threads);

// Builds the layer from what the reader kept (taken over and released as
// the build passes it): from read_street_osm, or from any read_pbf with the
// street filters (its ways are then put in compact form first).
// Cutting ways into segments (labels, lengths, bearings) runs on up to
// `n_threads` workers (0 = the machine's parallelism); everything that
// numbers vertices and pairs runs on the calling thread in way order, so
// the layer never depends on the thread count. Inconsistencies are internal
// faults. `file_bytes`, when given, are memory the caller is done with (the
// file that was read): the build releases them beside its first cuts, where
// that costs no time, instead of the caller before the build.
StreetLayer build_street_layer(OsmData data, unsigned n_threads = 1, std::vector<uint8_t> file_bytes = {});

// The node coordinate the builder works with: the truncation toward zero of
// double(v * 100) * 1e-9 * 1e7, saturated to 32 bits. MISSING_COORD is kept.
int32_t fixed_from_raw(int32_t v) noexcept;

// The coordinate of a vertex made at a node: there and back through degrees,
// trunc(double(v) / 1e7 * 1e7), saturated; it can move by one unit toward 0.
int32_t vertex_coordinate(int32_t v) noexcept;

// A step of the build goes on one more worker per this many items (vertices,
// pairs, entries) it has, up to the threads it was given: below that,
// starting a thread costs more than it saves.
inline constexpr size_t kBuildItemsPerWorker = 32768;

// Pairs whose box covers more grid cells than this are kept in the spatial
// index's list of wide pairs instead of one frozen-grid entry per cell, so a
// single long segment cannot make the grid allocate without bound.
inline constexpr uint64_t kMaxGridCellsPerPair = 1024;

// The frozen grid of `spatial_index` over the current pairs (the added part
// and the wide pairs start empty, or as computed here).
void build_frozen_edge_index(StreetLayer& layer, unsigned n_threads = 1);

// Raises levels of traffic stress at intersections: every edge without an
// `lts` tag gets the highest level among the edges that share a non-signal
// end vertex with it (itself included), and ends with exactly one level bit.
void apply_intersection_lts(StreetLayer& layer, unsigned n_threads = 1);

}  // namespace velkora
