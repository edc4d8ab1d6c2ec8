// Decoding of one OpenStreetMap PrimitiveBlock (the inflated payload of an
// OSMData blob) into elements, and the small tag and id lookups that the
// reading passes and the street builder share.
//
// Field numbers follow the published OSM PBF format (osmformat.proto). Only
// what the street build needs is read: string table, granularity and
// offsets, and per element its id, tags, coordinates, refs or members. Info,
// denseinfo, date_granularity, changesets and way fields above 8 are ignored.
//
// Coordinates are 32-bit signed fixed point in units of 1e-7 degree (WGS 84).
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace velkora {

// ---- tags ------------------------------------------------------------------

// One (key, value) pair borrowed from a block's string table.
struct TagView {
  std::string_view key;
  std::string_view value;
};
// An element's tags in file order, borrowed: valid only during the visit that
// received them (they view the decoded block). Keep them with own_tags().
using TagList = std::span<const TagView>;

// An element's tags in file order, owned, in one compact buffer (a few
// bytes per pair beyond the texts themselves: a country file keeps millions
// of these). Iterates as TagView pairs that view the list itself.
class OwnedTagList {
 public:
  OwnedTagList() = default;
  // Copies of the pairs, in order.
  explicit OwnedTagList(TagList tags);
  OwnedTagList(std::initializer_list<TagView> tags) : OwnedTagList(TagList(tags.begin(), tags.size())) {}

  size_t size() const noexcept { return count_; }
  bool empty() const noexcept { return count_ == 0; }
  // Pair i (i < size()); views into this list.
  TagView operator[](size_t i) const noexcept {
    uint32_t key_begin = i == 0 ? 0 : end_at(2 * i - 1);
    uint32_t key_end = end_at(2 * i);
    uint32_t value_end = end_at(2 * i + 1);
    const char* text = data_.data() + 4 * size_t{2} * count_;
    return {std::string_view(text + key_begin, key_end - key_begin),
            std::string_view(text + key_end, value_end - key_end)};
  }

  class iterator {
   public:
    using value_type = TagView;
    using difference_type = std::ptrdiff_t;
    iterator() = default;
    iterator(const OwnedTagList* l, size_t i) : l_(l), i_(i) {}
    TagView operator*() const noexcept { return (*l_)[i_]; }
    iterator& operator++() noexcept {
      ++i_;
      return *this;
    }
    iterator operator++(int) noexcept {
      iterator t = *this;
      ++i_;
      return t;
    }
    bool operator==(const iterator& o) const noexcept { return i_ == o.i_; }

   private:
    const OwnedTagList* l_ = nullptr;
    size_t i_ = 0;
  };
  iterator begin() const noexcept { return {this, 0}; }
  iterator end() const noexcept { return {this, count_}; }

  bool operator==(const OwnedTagList& o) const noexcept {
    return count_ == o.count_ && data_ == o.data_;
  }

 private:
  uint32_t end_at(size_t k) const noexcept {
    uint32_t v;
    std::memcpy(&v, data_.data() + 4 * k, 4);
    return v;
  }
  // 2 * count_ 32-bit end offsets (key i ends at [2i], value i at [2i+1],
  // counted from the start of the texts), then the texts back to back.
  std::string data_;
  uint32_t count_ = 0;
};

// Value of the first pair whose key equals `key` byte for byte (case counts);
// nullopt when no pair has that key. Later pairs with the same key are never
// looked at, so every tag test of the reader and the builder reads the first.
std::optional<std::string_view> tag_value(TagList tags, std::string_view key) noexcept;
std::optional<std::string_view> tag_value(const OwnedTagList& tags, std::string_view key) noexcept;

// Owned copies of all pairs, in order.
OwnedTagList own_tags(TagList tags);

// ---- elements --------------------------------------------------------------

struct RelationMember {
  enum Type : uint8_t { Node = 0, Way = 1, Relation = 2 };
  std::string role;   // owned, UTF-8 repaired like every string-table text
  int64_t id = 0;
  uint8_t type = 0;   // 0 node, 1 way, 2 relation
  bool operator==(const RelationMember&) const = default;
};

// One element as the block decoder hands it to a visitor.
//   Node:     id, lat, lon, tags (dense nodes arrive as Nodes too)
//   Way:      id, tags, refs (node ids in way order; may be empty or one long)
//   Relation: id, tags, members (in file order)
// `tags` is borrowed (see TagList). `refs` and `members` belong to the
// visitor during visit(): it may move them out and keep them; what it leaves
// behind is discarded (or reused) by the decoder.
struct OsmElement {
  enum class Kind : uint8_t { Node = 0, Way = 1, Relation = 2 };
  Kind kind = Kind::Node;
  int64_t id = 0;
  int32_t lat = 0;
  int32_t lon = 0;
  TagList tags;
  std::vector<int64_t> refs;
  std::vector<RelationMember> members;
};

// Receives the elements of a block one at a time, in block order. visit()
// cannot fail. The two reading passes (osm/pbf) implement it.
class ElementVisitor {
 public:
  virtual ~ElementVisitor() = default;
  virtual void visit(OsmElement& element) = 0;
};

// ---- decoding --------------------------------------------------------------

// Decodes a PrimitiveBlock and hands every node, dense node, way and relation
// to `visitor` as soon as it is complete, in file order. On failure returns
// the phrase of the failure at once (the reader reports it as "malformed PBF
// file: " + phrase); elements handed over before the failure stay handed over
// (the caller abandons the whole file). `block` must outlive the call.
// Thread-safe: each thread decodes into working buffers of its own, kept
// from call to call (what a large block grew is given back); no element or
// result carries over. Not to be called from inside a visit.
Status<std::string> decode_primitive_block(std::span<const uint8_t> block, ElementVisitor& visitor);

// offset + granularity * value (nanodegrees), rounded half away from zero to
// 1e-7 degree; or "coordinate out of range (offset {}, granularity {},
// value {})" when an intermediate overflows 64 bits or the result does not
// fit 32 bits.
Result<int32_t, std::string> pbf_coordinate(int64_t offset, int64_t granularity, int64_t value);

// Fills `out` (cleared first) with the pairs (strings[keys[i]], strings[vals[i]]);
// or "keys and vals of different lengths", or "string index {} out of range"
// naming the first failing index (key before value at each position).
Status<std::string> block_tags(std::span<const uint64_t> keys, std::span<const uint64_t> vals,
                               std::span<const std::string_view> strings,
                               std::vector<TagView>& out);

// Binary search in ascending, repeat-free node ids: whether `id` is present
// and its index (the insertion point when absent).
struct NodePosition {
  bool found = false;
  size_t index = 0;
};
NodePosition node_position(std::span<const int64_t> sorted_ids, int64_t id) noexcept;

}  // namespace velkora
