/*
 * Decodes the bytes of one OSMData block into elements and hands them one at a time to a visitor.
 * A first pass collects the string table, the coordinate parameters and the byte ranges of the
 * groups; only then are the groups decoded, in file order. The elements are built in buffers that
 * belong to the thread and are reused, so a visitor must take or copy what it keeps during the
 * call and must not start another decode on the same thread. The first failure stops the block,
 * but elements visited before it stay visited.
 */
#include "osm/block.hpp"

#include <algorithm>
#include <cstring>
#include <deque>

#include "osm/proto.hpp"
#include "base/text.hpp"

namespace velkora {

namespace {

constexpr std::string_view kExpectedVarint = "expected a varint field";
constexpr std::string_view kExpectedBytes = "expected a length-delimited field";

// offset + granularity * value nanodegrees, rounded half away from zero to
// 1e-7 degree; false when a step overflows 64 bits or the result 32 bits.
inline bool scale_coordinate(int64_t offset, int64_t granularity, int64_t value,
                             int32_t& out) noexcept {
  int64_t product = 0, d = 0;
  // The terms run in order, so d is the full sum before its sign picks the rounding step. Moving
  // 50 away from zero and then truncating turns 149 into 199 / 100 = 1, 150 into 200 / 100 = 2 and
  // -150 into -200 / 100 = -2.
  if (__builtin_mul_overflow(granularity, value, &product) ||
      __builtin_add_overflow(offset, product, &d) ||
      (d >= 0 ? __builtin_add_overflow(d, int64_t{50}, &d)
              : __builtin_sub_overflow(d, int64_t{50}, &d)))
    return false;
  int64_t units = d / 100;  // truncates toward zero
  if (units < INT32_MIN || units > INT32_MAX) return false;
  out = static_cast<int32_t>(units);
  return true;
}

std::string coordinate_error_text(int64_t offset, int64_t granularity, int64_t value) {
  return "coordinate out of range (offset " + std::to_string(offset) + ", granularity " +
         std::to_string(granularity) + ", value " + std::to_string(value) + ")";
}

std::string string_index_text(uint64_t index) {
  return "string index " + std::to_string(index) + " out of range";
}

// The first tag with the key wins when a key occurs twice. A tag with an empty value gives an
// empty view, which differs from nullopt for a missing key.
template <class List>
std::optional<std::string_view> first_value(const List& tags, std::string_view key) noexcept {
  for (const auto& t : tags)
    if (std::string_view(t.key) == key) return std::string_view(t.value);
  return std::nullopt;
}

// The values of a packed field: the first n of v (whose size only grows).
template <class T>
struct Packed {
  std::vector<T> v;
  size_t n = 0;
  std::span<const T> view() const noexcept { return {v.data(), n}; }
  // i must be below n, not just below v.size(): the entries from n on are left over from earlier,
  // longer fields.
  const T& operator[](size_t i) const noexcept { return v[i]; }
};

// The buffers of the block decoder, kept by each thread from block to block:
// their memory is written again instead of allocated and cleared per block
// and per field.
struct DecodeBuffers {
  std::vector<std::string_view> strings;
  std::vector<std::span<const uint8_t>> groups;
  std::vector<TagView> tags;
  Packed<uint64_t> keys, vals, roles, types;
  Packed<int64_t> ids, lats, lons, memids, refs;
  OsmElement element;

  // Gives back what a large block grew, so that a thread (the caller's own,
  // with one thread) keeps at most about a block's worth of ordinary size.
  void release_large() noexcept {
    constexpr size_t kKeepBytes = size_t{1} << 20;  // per buffer
    auto release = [](auto& v) {
      // Swapping with an empty vector frees the memory, which clear() would not. For 8-byte values
      // the bound is 131,072 entries. Packed::n is not reset, so a field has to be decoded again
      // before it is read.
      if (v.capacity() * sizeof(v[0]) > kKeepBytes) std::decay_t<decltype(v)>().swap(v);
    };
    release(strings);
    release(groups);
    release(tags);
    for (auto* p : {&keys, &vals, &roles, &types}) release(p->v);
    for (auto* p : {&ids, &lats, &lons, &memids, &refs}) release(p->v);
    release(element.refs);
    release(element.members);
  }
};

// Decodes one block. Holds the string table and uses the buffers that every
// element of the block reuses. Each step returns false after storing the
// failure's phrase in error_; the first failure ends the block.
class BlockDecoder {
 public:
  BlockDecoder(ElementVisitor& v, DecodeBuffers& b)
      : visitor_(v), strings_(b.strings), groups_(b.groups), tags_(b.tags), keys_(b.keys), vals_(b.vals),
        roles_(b.roles), types_(b.types), ids_(b.ids), lats_(b.lats), lons_(b.lons), memids_(b.memids),
        refs_(b.refs), element_(b.element) {
    // The old entries view the previous block's bytes and its repaired texts, which may be gone by
    // now, so they are dropped before anything can index them.
    strings_.clear();
    groups_.clear();
    element_.refs.clear();
    // A relation refused at a bad member leaves the members read so far in the shared element;
    // without this a node in the next block would be handed over with them.
    element_.members.clear();
  }

  // Protobuf fields may come in any order, and granularity and the offsets have higher numbers
  // than the groups, so they often follow them. Hence the whole block is scanned before any
  // coordinate or string index is resolved.
  Status<std::string> run(std::span<const uint8_t> block) {
    if (!scan_block(block)) return err(std::move(error_));
    if (granularity_ <= 0)
      return err("block granularity " + std::to_string(granularity_) + " is not positive");
    plain_units_ = granularity_ == 100 && lat_offset_ == 0 && lon_offset_ == 0;
    for (auto g : groups_)
      if (!decode_group(g)) return err(std::move(error_));
    return Unit{};
  }

 private:
  ElementVisitor& visitor_;
  std::string error_;
  std::deque<std::string> repaired_;  // owned texts of repaired entries (stable addresses)
  int64_t granularity_ = 100;
  int64_t lat_offset_ = 0;
  int64_t lon_offset_ = 0;
  bool plain_units_ = false;  // granularity 100, no offsets: coordinates are the values
  std::vector<std::string_view>& strings_;
  std::vector<std::span<const uint8_t>>& groups_;
  std::vector<TagView>& tags_;
  Packed<uint64_t>&keys_, &vals_, &roles_, &types_;
  Packed<int64_t>&ids_, &lats_, &lons_, &memids_, &refs_;
  OsmElement& element_;

  bool fail(std::string text) {
    error_ = std::move(text);
    return false;
  }
  bool fail(std::string_view text) { return fail(std::string(text)); }

  // Steps through the fields of `c`: true with `f` set; false at the end, or
  // on an error (then `broken` is set and error_ holds the phrase).
  bool next(ProtoCursor& c, ProtoField& f, bool& broken) {
    // Since false means either end or error, each loop over next() has to look at broken
    // afterwards; without that a damaged message would pass as a complete one.
    FieldFailure failure;
    FieldStep s = next_field(c, f, failure);
    if (s == FieldStep::Field) return true;
    if (s == FieldStep::Error) {
      broken = true;
      error_ = failure.text();
    }
    return false;
  }

  bool varints(std::span<const uint8_t> payload, Packed<uint64_t>& out) {
    VarintStatus s = decode_packed_varints(payload, out.v, out.n);
    return s == VarintStatus::Ok || fail(varint_error_text(s));
  }
  // The packed values are zigzag-coded differences: the stored numbers 6, 4, 1 mean +3, +2, -1 and
  // come out as 3, 5, 4.
  bool deltas(std::span<const uint8_t> payload, Packed<int64_t>& out) {
    VarintStatus s = decode_packed_deltas(payload, out.v, out.n);
    return s == VarintStatus::Ok || fail(varint_error_text(s));
  }
  bool tags() {
    auto s = block_tags(keys_.view(), vals_.view(), strings_, tags_);
    return s.ok() || fail(std::move(s).error());
  }

  bool scan_block(std::span<const uint8_t> block) {
    ProtoCursor c(block);
    ProtoField f;
    bool broken = false;
    while (next(c, f, broken)) {
      switch (f.number) {
        case 1:
          if (!f.is_bytes()) return fail(kExpectedBytes);
          if (!add_strings(f.value.bytes)) return false;
          break;
        case 2:
          if (!f.is_bytes()) return fail(kExpectedBytes);
          groups_.push_back(f.value.bytes);
          break;
        case 17:
        case 19:
        case 20: {
          if (!f.is_varint()) return fail(kExpectedVarint);
          // These are plain int64 fields, not zigzag: a negative offset arrives as its 64-bit
          // two's complement, so the cast turns UINT64_MAX into -1. The last value given wins.
          int64_t v = static_cast<int64_t>(f.value.varint);
          (f.number == 17 ? granularity_ : f.number == 19 ? lat_offset_ : lon_offset_) = v;
          break;
        }
        default:
          break;
      }
    }
    return !broken;
  }

  bool add_strings(std::span<const uint8_t> table) {
    ProtoCursor c(table);
    ProtoField f;
    bool broken = false;
    while (next(c, f, broken)) {
      if (f.number != 1) continue;
      if (!f.is_bytes()) return fail(kExpectedBytes);
      std::string_view s(reinterpret_cast<const char*>(f.value.bytes.data()), f.value.bytes.size());
      // Every entry gets a place, an empty or repaired one too, because elements refer to strings
      // by position; leaving one out would shift all later indexes.
      if (is_valid_utf8(s)) {
        strings_.push_back(s);
      } else {
        repaired_.push_back(repair_utf8(s));
        strings_.push_back(repaired_.back());
      }
    }
    return !broken;
  }

  bool decode_group(std::span<const uint8_t> group) {
    ProtoCursor c(group);
    ProtoField f;
    bool broken = false;
    while (next(c, f, broken)) {
      // Lenient at this level: a field that is not length-delimited is passed over even if its
      // number is 1 to 4.
      if (!f.is_bytes()) continue;
      bool ok = true;
      switch (f.number) {
        case 1: ok = decode_node(f.value.bytes); break;
        case 2: ok = decode_dense(f.value.bytes); break;
        case 3: ok = decode_way(f.value.bytes); break;
        case 4: ok = decode_relation(f.value.bytes); break;
        default: break;
      }
      if (!ok) return false;
    }
    return !broken;
  }

  void hand_over() {
    element_.tags = TagList(tags_);
    visitor_.visit(element_);
    // Whatever the visitor left behind is dropped; the capacity is reused.
    element_.refs.clear();
    element_.members.clear();
  }

  bool coordinates(int64_t lat, int64_t lon) {
    // The usual block (granularity 100 nanodegrees, no offsets) stores the
    // units themselves: offset + 100 * value, rounded to hundreds, is value.
    if (plain_units_ && lat == static_cast<int32_t>(lat) && lon == static_cast<int32_t>(lon)) [[likely]] {
      element_.lat = static_cast<int32_t>(lat);
      element_.lon = static_cast<int32_t>(lon);
      return true;
    }
    return scaled_coordinates(lat, lon);
  }

  bool scaled_coordinates(int64_t lat, int64_t lon) {
    if (!scale_coordinate(lat_offset_, granularity_, lat, element_.lat))
      return fail(coordinate_error_text(lat_offset_, granularity_, lat));
    if (!scale_coordinate(lon_offset_, granularity_, lon, element_.lon))
      return fail(coordinate_error_text(lon_offset_, granularity_, lon));
    return true;
  }

  bool decode_node(std::span<const uint8_t> msg) {
    int64_t id = 0, lat = 0, lon = 0;
    std::span<const uint8_t> keys, vals;
    ProtoCursor c(msg);
    ProtoField f;
    bool broken = false;
    while (next(c, f, broken)) {
      switch (f.number) {
        case 1:
        case 8:
        case 9: {
          if (!f.is_varint()) return fail(kExpectedVarint);
          // Node ids and coordinates are zigzag-coded here (1 is -1, 2 is 1), unlike the ids of
          // ways and relations, which are plain int64.
          int64_t v = zigzag_decode(f.value.varint);
          (f.number == 1 ? id : f.number == 8 ? lat : lon) = v;
          break;
        }
        case 2:
        case 3:
          if (!f.is_bytes()) return fail(kExpectedBytes);
          (f.number == 2 ? keys : vals) = f.value.bytes;
          break;
        default:
          break;
      }
    }
    if (broken || !varints(keys, keys_) || !varints(vals, vals_) || !tags()) return false;
    element_.kind = OsmElement::Kind::Node;
    element_.id = id;
    if (!coordinates(lat, lon)) return false;
    hand_over();
    return true;
  }

  bool decode_dense(std::span<const uint8_t> msg) {
    std::span<const uint8_t> id_bytes, lat_bytes, lon_bytes, kv_bytes;
    ProtoCursor c(msg);
    ProtoField f;
    bool broken = false;
    while (next(c, f, broken)) {
      std::span<const uint8_t>* slot = nullptr;
      switch (f.number) {
        case 1: slot = &id_bytes; break;
        case 8: slot = &lat_bytes; break;
        case 9: slot = &lon_bytes; break;
        case 10: slot = &kv_bytes; break;
        default: break;
      }
      if (!slot) continue;
      if (!f.is_bytes()) return fail(kExpectedBytes);
      *slot = f.value.bytes;
    }
    if (broken || !deltas(id_bytes, ids_) || !deltas(lat_bytes, lats_) || !deltas(lon_bytes, lons_))
      return false;
    // The loop below uses one index for all three lists, and Packed does not check it; a shorter
    // list would yield values left from an earlier field.
    if (ids_.n != lats_.n || ids_.n != lons_.n)
      return fail(std::string_view("dense nodes with mismatched id/lat/lon lengths"));

    ProtoCursor kv(kv_bytes);
    const uint64_t n_strings = strings_.size();
    element_.kind = OsmElement::Kind::Node;
    for (size_t i = 0; i < ids_.n; ++i) {
      tags_.clear();
      // keys_vals carries on from node to node: pairs up to a 0 belong to
      // this node; when the data ends at a pair boundary the remaining nodes
      // have no tags.
      while (kv.pos < kv.end) {
        uint64_t k = 0, v = 0;
        VarintStatus s = decode_varint(kv.data, kv.end, kv.pos, k);
        if (s != VarintStatus::Ok) return fail(varint_error_text(s));
        // 0 ends the node's pairs, so string 0 cannot be a key here; as a value it is accepted.
        if (k == 0) break;
        if (kv.pos >= kv.end) return fail(std::string_view("dense keys_vals ends inside a pair"));
        s = decode_varint(kv.data, kv.end, kv.pos, v);
        if (s != VarintStatus::Ok) return fail(varint_error_text(s));
        if (k >= n_strings) return fail(string_index_text(k));
        if (v >= n_strings) return fail(string_index_text(v));
        tags_.push_back({strings_[k], strings_[v]});
      }
      element_.id = ids_[i];
      if (!coordinates(lats_[i], lons_[i])) return false;
      hand_over();
    }
    return true;
  }

  bool decode_way(std::span<const uint8_t> msg) {
    uint64_t id = 0;
    std::span<const uint8_t> keys, vals, refs;
    ProtoCursor c(msg);
    ProtoField f;
    bool broken = false;
    while (next(c, f, broken)) {
      switch (f.number) {
        case 1:
          if (!f.is_varint()) return fail(kExpectedVarint);
          id = f.value.varint;
          break;
        case 2:
        case 3:
        case 8:
          if (!f.is_bytes()) return fail(kExpectedBytes);
          (f.number == 2 ? keys : f.number == 3 ? vals : refs) = f.value.bytes;
          break;
        default:
          break;
      }
    }
    if (broken || !varints(keys, keys_) || !varints(vals, vals_) || !deltas(refs, refs_) || !tags())
      return false;
    // Only the first n entries belong to this way; refs_.v may be longer after a way with more
    // nodes.
    element_.refs.assign(refs_.v.begin(), refs_.v.begin() + static_cast<std::ptrdiff_t>(refs_.n));
    element_.kind = OsmElement::Kind::Way;
    element_.id = static_cast<int64_t>(id);
    // The element is shared with the nodes before it, so their position would otherwise stay in
    // the way.
    element_.lat = element_.lon = 0;
    hand_over();
    return true;
  }

  bool decode_relation(std::span<const uint8_t> msg) {
    uint64_t id = 0;
    std::span<const uint8_t> keys, vals, roles, memids, types;
    ProtoCursor c(msg);
    ProtoField f;
    bool broken = false;
    while (next(c, f, broken)) {
      std::span<const uint8_t>* slot = nullptr;
      switch (f.number) {
        case 1:
          if (!f.is_varint()) return fail(kExpectedVarint);
          id = f.value.varint;
          continue;
        case 2: slot = &keys; break;
        case 3: slot = &vals; break;
        case 8: slot = &roles; break;
        case 9: slot = &memids; break;
        case 10: slot = &types; break;
        default: break;
      }
      if (!slot) continue;
      if (!f.is_bytes()) return fail(kExpectedBytes);
      *slot = f.value.bytes;
    }
    if (broken || !varints(keys, keys_) || !varints(vals, vals_) || !varints(roles, roles_) ||
        !deltas(memids, memids_) || !varints(types, types_))
      return false;
    if (memids_.n != roles_.n || memids_.n != types_.n)
      return fail(std::string_view("relation members with mismatched lengths"));
    element_.members.clear();
    element_.members.reserve(memids_.n);
    for (size_t i = 0; i < memids_.n; ++i) {
      // Checked on the 64-bit value before the cast to uint8_t below, which would turn 256 into a
      // valid 0.
      if (types_[i] > 2) return fail("unknown member type " + std::to_string(types_[i]));
      if (roles_[i] >= strings_.size()) return fail(string_index_text(roles_[i]));
      element_.members.push_back(
          {std::string(strings_[roles_[i]]), memids_[i], static_cast<uint8_t>(types_[i])});
    }
    if (!tags()) return false;
    element_.kind = OsmElement::Kind::Relation;
    element_.id = static_cast<int64_t>(id);
    element_.lat = element_.lon = 0;
    hand_over();
    return true;
  }
};

}  // namespace

std::optional<std::string_view> tag_value(TagList tags, std::string_view key) noexcept {
  return first_value(tags, key);
}

std::optional<std::string_view> tag_value(const OwnedTagList& tags, std::string_view key) noexcept {
  return first_value(tags, key);
}

// data_ holds 8 bytes per tag, the end offsets of its key and value counted from the start of the
// text, and then all the text without separators. For highway=residential, name=A the offsets are
// 7, 18, 22, 23 and data_ has 16 + 23 = 39 bytes. A key starts where the previous value ends, the
// first at 0.
OwnedTagList::OwnedTagList(TagList tags) : count_(static_cast<uint32_t>(tags.size())) {
  if (tags.empty()) return;
  size_t text = 0;
  for (const auto& t : tags) text += t.key.size() + t.value.size();
  if (text > UINT32_MAX || tags.size() > UINT32_MAX / 8) internal_error("tag list too large");
  data_.resize(8 * tags.size() + text);
  char* offsets = data_.data();
  char* out = data_.data() + 8 * tags.size();
  uint32_t at = 0;
  auto append = [&](std::string_view t) {
    // memcpy must not get a null pointer even for zero bytes, and an empty view may have one.
    if (!t.empty()) std::memcpy(out + at, t.data(), t.size());
    at += static_cast<uint32_t>(t.size());
  };
  for (size_t i = 0; i < tags.size(); ++i) {
    append(tags[i].key);
    std::memcpy(offsets + 8 * i, &at, 4);
    append(tags[i].value);
    std::memcpy(offsets + 8 * i + 4, &at, 4);
  }
}

OwnedTagList own_tags(TagList tags) { return OwnedTagList(tags); }

Status<std::string> decode_primitive_block(std::span<const uint8_t> block, ElementVisitor& visitor) {
  thread_local DecodeBuffers buffers;
  BlockDecoder d(visitor, buffers);
  Status<std::string> s = d.run(block);
  buffers.release_large();
  return s;
}

// Uses the decoder's own rounding for a single value: offset 49, granularity 1000 and value 5 give
// 5049 nanodegrees and so 50 units.
Result<int32_t, std::string> pbf_coordinate(int64_t offset, int64_t granularity, int64_t value) {
  int32_t out = 0;
  if (scale_coordinate(offset, granularity, value, out)) return out;
  return err(coordinate_error_text(offset, granularity, value));
}

// Pairs keys[i] with vals[i] in order, duplicates included. After a bad index out still holds the
// pairs before it, so it is only meaningful on success.
Status<std::string> block_tags(std::span<const uint64_t> keys, std::span<const uint64_t> vals,
                               std::span<const std::string_view> strings,
                               std::vector<TagView>& out) {
  out.clear();
  if (keys.size() != vals.size()) return err(std::string("keys and vals of different lengths"));
  for (size_t i = 0; i < keys.size(); ++i) {
    if (keys[i] >= strings.size()) return err(string_index_text(keys[i]));
    if (vals[i] >= strings.size()) return err(string_index_text(vals[i]));
    out.push_back({strings[keys[i]], strings[vals[i]]});
  }
  return Unit{};
}

// sorted_ids must be ascending. In 10, 20, 30 the id 20 gives true and 1, 25 gives false and 2,
// and 40 gives false and 3, which is past the end and must not be used as an index.
NodePosition node_position(std::span<const int64_t> sorted_ids, int64_t id) noexcept {
  auto it = std::lower_bound(sorted_ids.begin(), sorted_ids.end(), id);
  size_t i = static_cast<size_t>(it - sorted_ids.begin());
  return {it != sorted_ids.end() && *it == id, i};
}

}  // namespace velkora
