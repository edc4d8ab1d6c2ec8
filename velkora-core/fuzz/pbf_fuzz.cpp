// libFuzzer target for the PBF reader: each input is tried as a whole file
// (scan, header check, both passes with the street filters on one thread),
// as one Blob message whose content is then decoded as a block, and as a
// primitive block on its own. Any crash, sanitizer report, fault (exception)
// or leak is a finding; error values are the expected outcome for most
// inputs.
//
// Seeds: velkora-core/fuzz/make_pbf_corpus.sh (shared OSM files, their
// raw-blob variants, small extracts and the inflated blocks of each).
#include <cstddef>
#include <cstdint>
#include <span>

#include "osm/blob.hpp"
#include "osm/block.hpp"
#include "osm/filters.hpp"
#include "osm/pbf.hpp"

namespace {

// Touches what the decoder hands over, so that views into freed or foreign
// memory show up under ASan.
class TouchVisitor final : public velkora::ElementVisitor {
 public:
  void visit(velkora::OsmElement& e) override {
    sum_ += static_cast<uint64_t>(e.id) + static_cast<uint64_t>(e.lat) + static_cast<uint64_t>(e.lon);
    for (const auto& t : e.tags) sum_ += t.key.size() + t.value.size() + (t.key.empty() ? 0 : t.key[0]);
    for (int64_t r : e.refs) sum_ += static_cast<uint64_t>(r);
    for (const auto& m : e.members) sum_ += m.role.size() + m.type;
    (void)velkora::keep_way_tags(e.tags);
    (void)velkora::keep_node_tags(e.tags);
  }
  uint64_t sum() const { return sum_; }

 private:
  uint64_t sum_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> in(data, size);

  auto file = velkora::read_pbf(in, velkora::street_pbf_options(1));
  if (file.ok()) {
    // Every kept node id must have its coordinates; every way at least two refs.
    const auto& d = *file;
    if (d.node_lat.size() != d.node_ids.size() || d.node_lon.size() != d.node_ids.size())
      __builtin_trap();
    for (const auto& w : d.ways)
      if (w.refs.size() < 2) __builtin_trap();
  }

  velkora::BlobInflater inflater;
  auto blob = velkora::read_blob(in, inflater);
  TouchVisitor v;
  if (blob.ok()) (void)velkora::decode_primitive_block(*blob, v);
  (void)velkora::decode_primitive_block(in, v);
  (void)velkora::read_header_block(in);
  return v.sum() == 42 ? 0 : 0;
}
