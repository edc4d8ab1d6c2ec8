// Byte-level PBF writing for tests: protobuf fields, primitive blocks, blobs
// and whole files, so that a test can build exactly the bytes that show a
// fault (osmium only writes well-formed files).
#pragma once

#include <libdeflate.h>

#include <cstdint>
#include <initializer_list>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velkora::testing::pbf {

// Builds PBF bytes bottom up as plain strings, each layer wrapping what the one below returns. The
// field helpers feed BlockWriter, whose message methods return bytes and, as a side effect, intern
// their strings into the writer's table. A message therefore belongs to the writer that made it,
// and bytes() comes after the last message, since it writes the table as it stands. A blob
// function and then file_block frame the finished block. Varints put the low seven bits first: 300
// becomes AC 02.
inline std::string varint(uint64_t v) {
  std::string s;
  while (v >= 0x80) {
    s.push_back(static_cast<char>((v & 0x7F) | 0x80));
    v >>= 7;
  }
  s.push_back(static_cast<char>(v));
  return s;
}
// Folds the sign into bit 0 so that small negative numbers stay short: 0, -1, 1, -2 become 0, 1,
// 2, 3. The left shift works on the unsigned value, so losing the top bit is no signed overflow.
inline uint64_t zigzag(int64_t v) {
  return (static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63);
}
// Field 8 with wire type 2 gives 66, one byte; from field 16 on the key takes at least two bytes.
inline std::string key(uint32_t field, uint32_t wire) {
  return varint((uint64_t{field} << 3) | wire);
}
inline std::string vfield(uint32_t field, uint64_t v) { return key(field, 0) + varint(v); }
inline std::string sfield(uint32_t field, int64_t v) { return vfield(field, zigzag(v)); }
inline std::string bfield(uint32_t field, std::string_view payload) {
  return key(field, 2) + varint(payload.size()) + std::string(payload);
}
inline std::string packed(uint32_t field, const std::vector<uint64_t>& vs) {
  std::string p;
  for (uint64_t v : vs) p += varint(v);
  return bfield(field, p);
}
// Absolute values, written as zigzag deltas.
inline std::string deltas(uint32_t field, const std::vector<int64_t>& vs) {
  std::string p;
  int64_t prev = 0;
  for (int64_t v : vs) {
    // The difference is taken unsigned so that distant values wrap instead of overflowing, and a
    // reader that adds with wraparound gets them back. Values 10, 12, 9 give deltas 10, 2, -3,
    // written as 20, 4, 5.
    p += varint(zigzag(static_cast<int64_t>(static_cast<uint64_t>(v) - static_cast<uint64_t>(prev))));
    prev = v;
  }
  return bfield(field, p);
}

using Tags = std::vector<std::pair<std::string, std::string>>;

// A PrimitiveBlock under construction: strings are interned into the table
// (index 0 is the empty string); groups are appended in order.
class BlockWriter {
 public:
  // Takes index 0 for the empty string before any tag can, because dense_msg uses 0 to end a
  // node's tags.
  BlockWriter() { index(""); }

  // Equal strings share one index, and strings_ only grows, so an index already written into a
  // message stays right.
  uint64_t index(const std::string& s) {
    auto it = ids_.find(s);
    if (it != ids_.end()) return it->second;
    uint64_t i = strings_.size();
    strings_.push_back(s);
    ids_[s] = i;
    return i;
  }

  std::string node_msg(int64_t id, int64_t lat, int64_t lon, const Tags& tags = {}) {
    std::vector<uint64_t> k, v;
    split(tags, k, v);
    std::string m = sfield(1, id);
    if (!k.empty()) m += packed(2, k) + packed(3, v);
    return m + sfield(8, lat) + sfield(9, lon);
  }
  struct Dense {
    int64_t id;
    int64_t lat;
    int64_t lon;
    Tags tags;
  };
  // The tags of all nodes share one list, each node's key and value indices closed by a 0: with a
  // fresh writer, a node tagged a=b and then an untagged one give 1, 2, 0, 0.
  std::string dense_msg(const std::vector<Dense>& nodes) {
    std::vector<int64_t> ids, lats, lons;
    std::vector<uint64_t> kv;
    bool any_tags = false;
    for (const auto& n : nodes) {
      ids.push_back(n.id);
      lats.push_back(n.lat);
      lons.push_back(n.lon);
      for (const auto& [a, b] : n.tags) {
        kv.push_back(index(a));
        kv.push_back(index(b));
        any_tags = true;
      }
      kv.push_back(0);
    }
    std::string m = deltas(1, ids) + deltas(8, lats) + deltas(9, lons);
    // Without tags the list would be zeros only, so the field is left out.
    if (any_tags) m += packed(10, kv);
    return m;
  }
  std::string way_msg(int64_t id, const Tags& tags, const std::vector<int64_t>& refs) {
    std::vector<uint64_t> k, v;
    split(tags, k, v);
    // Way and relation ids are plain varints, not zigzag like node ids; a negative id becomes a
    // huge unsigned value and takes ten bytes.
    std::string m = vfield(1, static_cast<uint64_t>(id));
    if (!k.empty()) m += packed(2, k) + packed(3, v);
    return m + deltas(8, refs);
  }
  struct Member {
    uint8_t type;
    int64_t id;
    std::string role;
  };
  std::string relation_msg(int64_t id, const Tags& tags, const std::vector<Member>& members) {
    std::vector<uint64_t> k, v, roles, types;
    std::vector<int64_t> ids;
    split(tags, k, v);
    // Roles, ids and types are parallel lists, so each member adds to all three. Types go out as
    // given: 0 node, 1 way, 2 relation.
    for (const auto& m : members) {
      roles.push_back(index(m.role));
      types.push_back(m.type);
      ids.push_back(m.id);
    }
    std::string m = vfield(1, static_cast<uint64_t>(id));
    if (!k.empty()) m += packed(2, k) + packed(3, v);
    return m + packed(8, roles) + deltas(9, ids) + packed(10, types);
  }

  // Group content: fields 1 (node), 2 (dense), 3 (way), 4 (relation).
  void group(const std::string& content) { groups_.push_back(content); }
  void nodes(std::initializer_list<std::string> msgs) { group(wrap(1, msgs)); }
  void dense(const std::vector<Dense>& nodes) { group(bfield(2, dense_msg(nodes))); }
  void ways(std::initializer_list<std::string> msgs) { group(wrap(3, msgs)); }
  void relations(std::initializer_list<std::string> msgs) { group(wrap(4, msgs)); }

  // The block: string table, groups, then `extra` (e.g. a granularity field).
  std::string bytes(const std::string& extra = "") const {
    std::string table;
    for (const auto& s : strings_) table += bfield(1, s);
    std::string b = bfield(1, table);
    for (const auto& g : groups_) b += bfield(2, g);
    return b + extra;
  }

 private:
  void split(const Tags& tags, std::vector<uint64_t>& k, std::vector<uint64_t>& v) {
    for (const auto& [a, b] : tags) {
      k.push_back(index(a));
      v.push_back(index(b));
    }
  }
  static std::string wrap(uint32_t field, std::initializer_list<std::string> msgs) {
    std::string g;
    for (const auto& m : msgs) g += bfield(field, m);
    return g;
  }
  std::vector<std::string> strings_;
  std::map<std::string, uint64_t> ids_;
  std::vector<std::string> groups_;
};

// zlib stream (RFC 1950) of `raw`.
inline std::string zlib(std::string_view raw, int level = 6) {
  libdeflate_compressor* c = libdeflate_alloc_compressor(level);
  if (!c) throw std::bad_alloc();
  std::string out(libdeflate_zlib_compress_bound(c, raw.size()), '\0');
  size_t n = libdeflate_zlib_compress(c, raw.data(), raw.size(), out.data(), out.size());
  libdeflate_free_compressor(c);
  if (n == 0) throw std::runtime_error("zlib compression failed");
  out.resize(n);
  return out;
}

// Blob messages.
inline std::string raw_blob(std::string_view block) { return bfield(1, block); }
inline std::string zlib_blob(std::string_view block) {
  // Field 2 holds the size before compression, which tells a reader how much output to expect.
  return vfield(2, block.size()) + bfield(3, zlib(block));
}

// One file block: 4-byte big-endian header length, BlobHeader, Blob.
inline std::string file_block(std::string_view type, std::string_view blob,
                              const std::string& extra_header = "") {
  // The size here is that of the blob as stored, after any compression; extra_header lands between
  // the type and this size.
  std::string h = bfield(1, type) + extra_header + vfield(3, blob.size());
  uint32_t n = static_cast<uint32_t>(h.size());
  std::string out;
  // Counts the header only, not the blob: a length of 300 is written 00 00 01 2C.
  out.push_back(static_cast<char>(n >> 24));
  out.push_back(static_cast<char>(n >> 16));
  out.push_back(static_cast<char>(n >> 8));
  out.push_back(static_cast<char>(n));
  return out + h + std::string(blob);
}

inline std::string header_block(std::initializer_list<std::string_view> required) {
  std::string h;
  for (auto f : required) h += bfield(4, f);
  return h;
}
inline std::string header_file_block(std::initializer_list<std::string_view> required = {
                                         "OsmSchema-V0.6", "DenseNodes"}) {
  return file_block("OSMHeader", zlib_blob(header_block(required)));
}
inline std::string data_file_block(std::string_view block) {
  return file_block("OSMData", zlib_blob(block));
}

}  // namespace velkora::testing::pbf
