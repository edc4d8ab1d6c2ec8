/*
 * Feeds hand-built PrimitiveBlock bytes to decode_primitive_block and compares the elements, their
 * order and the exact failure phrases with what is expected; pbf_coordinate, the tag lists and
 * node_position are also tested directly. Blocks come from BlockWriter, or are joined from raw
 * fields where a test needs an unusual order or a defect. decode() runs a block into a Recorder,
 * which keeps owned copies, so the checks can run after the block's bytes are gone. After a
 * failure the Recorder still holds what was handed over first, which some tests count.
 */
#include "osm/block.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "pbf_writer.hpp"

namespace velkora {
namespace {

using namespace testing::pbf;

// Owned counterpart of OsmElement: the tags are an OwnedTagList because a TagList would dangle
// once the visit returns.
struct Seen {
  OsmElement::Kind kind;
  int64_t id;
  int32_t lat, lon;
  OwnedTagList tags;
  std::vector<int64_t> refs;
  std::vector<RelationMember> members;
};

class Recorder final : public ElementVisitor {
 public:
  // Tags are copied because they are only borrowed during the visit; refs and members are moved
  // out, which the visitor is allowed to do.
  void visit(OsmElement& e) override {
    seen.push_back({e.kind, e.id, e.lat, e.lon, own_tags(e.tags), std::move(e.refs),
                    std::move(e.members)});
  }
  std::vector<Seen> seen;
};

// Borrows the bytes of `s`, so the string must outlive the span; a temporary passed to decode()
// lives until that call has returned.
std::span<const uint8_t> as_bytes(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// Decodes `block`; returns the error text as the reader reports it ("" on
// success).
std::string decode(const std::string& block, Recorder& r) {
  auto s = decode_primitive_block(as_bytes(block), r);
  return s.ok() ? std::string() : "malformed PBF file: " + s.error();
}

// The views vector dies on return, which is harmless because OwnedTagList copies the texts into
// its own buffer first.
OwnedTagList tags(std::initializer_list<std::pair<const char*, const char*>> t) {
  std::vector<TagView> views;
  for (auto [k, v] : t) views.push_back({k, v});
  return OwnedTagList(TagList(views));
}

TEST(PrimitiveBlock, HandsEveryElementOverInFileOrder) {
  BlockWriter w;
  w.nodes({w.node_msg(-5, 405000000, -30000000, {{"highway", "traffic_signals"}})});
  // Ids 10, 12, 11 are deliberately not ascending: the decoder has to follow a negative delta and
  // must not sort.
  w.dense({{10, 1, 2, {{"entrance", "yes"}, {"access", "no"}}}, {12, 3, -4, {}}, {11, 5, 6, {{"a", "b"}}}});
  w.group(bfield(3, w.way_msg(100, {{"highway", "residential"}}, {10, 12, 11})) +
          bfield(1, w.node_msg(7, 0, 0)));  // a group may hold several kinds
  // The writer takes a member as type, id, role, while RelationMember starts with the role: {1,
  // 100, "from"} here is {"from", 100, 1} in the check below.
  w.relations({w.relation_msg(
      9, {{"type", "restriction"}}, {{1, 100, "from"}, {0, 12, "via"}, {2, 3, ""}})});
  Recorder r;
  ASSERT_EQ(decode(w.bytes(), r), "");
  ASSERT_EQ(r.seen.size(), 7u);

  EXPECT_EQ(r.seen[0].kind, OsmElement::Kind::Node);
  EXPECT_EQ(r.seen[0].id, -5);
  EXPECT_EQ(r.seen[0].lat, 405000000);  // granularity 100 nanodegrees: value in 1e-7 degree
  EXPECT_EQ(r.seen[0].lon, -30000000);
  EXPECT_EQ(r.seen[0].tags, tags({{"highway", "traffic_signals"}}));

  EXPECT_EQ(r.seen[1].id, 10);
  EXPECT_EQ(r.seen[1].tags, tags({{"entrance", "yes"}, {"access", "no"}}));
  EXPECT_EQ(r.seen[2].id, 12);
  EXPECT_EQ(r.seen[2].lon, -4);
  EXPECT_TRUE(r.seen[2].tags.empty());
  EXPECT_EQ(r.seen[3].id, 11);
  EXPECT_EQ(r.seen[3].tags, tags({{"a", "b"}}));

  EXPECT_EQ(r.seen[4].kind, OsmElement::Kind::Way);
  EXPECT_EQ(r.seen[4].refs, (std::vector<int64_t>{10, 12, 11}));
  EXPECT_EQ(r.seen[5].kind, OsmElement::Kind::Node);
  EXPECT_EQ(r.seen[5].id, 7);
  // This node directly follows a way with three refs, so leftovers of the way would show up here.
  EXPECT_TRUE(r.seen[5].refs.empty());

  EXPECT_EQ(r.seen[6].kind, OsmElement::Kind::Relation);
  EXPECT_EQ(r.seen[6].members,
            (std::vector<RelationMember>{{"from", 100, 1}, {"via", 12, 0}, {"", 3, 2}}));
}

TEST(PrimitiveBlock, StringTableMayFollowTheGroupsAndComeInSeveralParts) {
  // Hand-written: group first, then two string tables ("", "k") and ("v").
  std::string way = vfield(1, 1) + packed(2, {1}) + packed(3, {2}) + deltas(8, {1, 2});
  // String numbers run on across both tables: "" is 0, "k" is 1 and "v" is 2, the indexes the way
  // uses. Tags can therefore be resolved only after the whole block has been searched for tables.
  std::string block = bfield(2, bfield(3, way)) + bfield(1, bfield(1, "") + bfield(1, "k")) +
                      bfield(1, bfield(1, "v"));
  Recorder r;
  ASSERT_EQ(decode(block, r), "");
  ASSERT_EQ(r.seen.size(), 1u);
  EXPECT_EQ(r.seen[0].tags, tags({{"k", "v"}}));
}

TEST(PrimitiveBlock, GranularityAndOffsetsScaleCoordinates) {
  struct Case {
    std::string extra;  // block fields after the groups
    int32_t lat, lon;
    const char* error;
  };
  // One node at lat value 150, lon value -150.
  const Case cases[] = {
      {"", 150, -150, ""},                                // default granularity 100
      {vfield(17, 1), 2, -2, ""},                         // 150 nanodegrees round half away
      {vfield(17, 1000), 1500, -1500, ""},
      {vfield(17, 100) + vfield(19, 1000) + vfield(20, static_cast<uint64_t>(int64_t{-1000})), 160,
       -160, ""},
      {vfield(17, 0), 0, 0, "malformed PBF file: block granularity 0 is not positive"},
      {vfield(17, static_cast<uint64_t>(int64_t{-5})), 0, 0,
       "malformed PBF file: block granularity -5 is not positive"},
      {bfield(17, "x"), 0, 0, "malformed PBF file: expected a varint field"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.extra.size());
    // The extra fields come after the group, so granularity and offsets must apply to nodes that
    // precede them in the bytes.
    BlockWriter w;
    w.nodes({w.node_msg(1, 150, -150)});
    Recorder r;
    EXPECT_EQ(decode(w.bytes(c.extra), r), c.error);
    if (*c.error == 0) {
      ASSERT_EQ(r.seen.size(), 1u);
      EXPECT_EQ(r.seen[0].lat, c.lat);
      EXPECT_EQ(r.seen[0].lon, c.lon);
    } else {
      // A bad granularity is refused before a single element is handed over, although the node's
      // group comes earlier in the block.
      EXPECT_TRUE(r.seen.empty());
    }
  }
}

// Blocks of granularity 100 without offsets (nearly all) store the units
// themselves, up to the 32-bit bounds, in nodes and dense nodes alike.
TEST(PrimitiveBlock, PlainUnitsUpToThe32BitBounds) {
  struct Case {
    int64_t lat, lon;
    const char* error;
  };
  // The last two cases lie one unit beyond a bound, one in latitude and one in longitude.
  // 2147483648 times 100 still fits 64 bits, so it is the 32-bit result that is refused here.
  const Case cases[] = {
      {INT32_MAX, INT32_MIN, ""},
      {INT32_MIN, INT32_MAX, ""},
      {int64_t{INT32_MAX} + 1, 0, "malformed PBF file: coordinate out of range (offset 0, granularity 100, value 2147483648)"},
      {0, int64_t{INT32_MIN} - 1, "malformed PBF file: coordinate out of range (offset 0, granularity 100, value -2147483649)"},
  };
  for (const auto& c : cases) {
    for (const bool dense : {false, true}) {
      SCOPED_TRACE(std::to_string(c.lat) + " " + std::to_string(c.lon) + (dense ? " dense" : ""));
      BlockWriter w;
      if (dense)
        w.dense({{1, c.lat, c.lon, {}}});
      else
        w.nodes({w.node_msg(1, c.lat, c.lon)});
      Recorder r;
      EXPECT_EQ(decode(w.bytes(), r), c.error);
      if (*c.error == 0) {
        ASSERT_EQ(r.seen.size(), 1u);
        EXPECT_EQ(r.seen[0].lat, c.lat);
        EXPECT_EQ(r.seen[0].lon, c.lon);
      }
    }
  }
}

// The node has an id and nothing else, so both coordinates count as 0 and only the offsets remain:
// 149 nanodegrees are 1.49 units and give 1, 250 are 2.5 units and give 3.
TEST(PrimitiveBlock, NodeWithoutCoordinatesGetsTheRoundedOffsets) {
  BlockWriter w;
  w.nodes({sfield(1, 3)});
  Recorder r;
  ASSERT_EQ(decode(w.bytes(vfield(19, 149) + vfield(20, 250)), r), "");
  ASSERT_EQ(r.seen.size(), 1u);
  EXPECT_EQ(r.seen[0].lat, 1);
  EXPECT_EQ(r.seen[0].lon, 3);
}

TEST(PbfCoordinate, RoundsHalfAwayFromZeroAndRefusesOverflow) {
  struct Case {
    int64_t offset, granularity, value;
    bool ok;
    int32_t result;
  };
  // The bounds are tested after rounding: -214748364849 is -2147483648.49 units and still rounds
  // to INT32_MIN, while one nanodegree less is exactly half a unit and rounds out of range.
  // Overflow has to be detected by itself: INT64_MAX times 2 would wrap to -2 and round to a
  // plausible 0.
  const Case cases[] = {
      {0, 1, 149, true, 1},
      {0, 1, 150, true, 2},
      {0, 1, -149, true, -1},
      {0, 1, -150, true, -2},
      {0, 100, 2147483647, true, 2147483647},
      {0, 100, 2147483648, false, 0},
      {0, 1, -214748364849, true, INT32_MIN},
      {0, 1, -214748364850, false, 0},
      {0, INT64_MAX, 2, false, 0},             // product overflows
      {INT64_MAX, 1, 1, false, 0},             // sum overflows
      {INT64_MAX - 10, 1, 0, false, 0},        // rounding step overflows
      {INT64_MIN + 10, 1, 0, false, 0},
  };
  for (const auto& c : cases) {
    auto r = pbf_coordinate(c.offset, c.granularity, c.value);
    // ASSERT rather than EXPECT, so that value() and error() are read only when the outcome is the
    // matching one.
    ASSERT_EQ(r.ok(), c.ok) << c.offset << " " << c.granularity << " " << c.value;
    if (c.ok) {
      EXPECT_EQ(r.value(), c.result);
    } else {
      EXPECT_EQ(r.error(), "coordinate out of range (offset " + std::to_string(c.offset) +
                               ", granularity " + std::to_string(c.granularity) + ", value " +
                               std::to_string(c.value) + ")");
    }
  }
}

// Dense nodes share one keys_vals list, in which index 0 ends the pairs of a node. Without any 0
// the first node reads up to the end of the list, and the later nodes find it used up, which means
// no tags and is not an error.
TEST(PrimitiveBlock, DenseTagsCarryOnFromNodeToNode) {
  BlockWriter w;
  uint64_t k = w.index("k"), v = w.index("v"), k2 = w.index("k2");
  // No 0 separator: the first node takes every pair, the others none.
  std::string dense = deltas(1, {1, 2, 3}) + deltas(8, {0, 0, 0}) + deltas(9, {0, 0, 0}) +
                      packed(10, {k, v, k2, v});
  w.group(bfield(2, dense));
  Recorder r;
  ASSERT_EQ(decode(w.bytes(), r), "");
  ASSERT_EQ(r.seen.size(), 3u);
  EXPECT_EQ(r.seen[0].tags, tags({{"k", "v"}, {"k2", "v"}}));
  EXPECT_TRUE(r.seen[1].tags.empty());
  EXPECT_TRUE(r.seen[2].tags.empty());
}

// Each row breaks one rule in a group of its own and names the phrase without the "malformed PBF
// file: " prefix, which the loop adds. Only the first row hands something over: k, v, 0 completes
// node 1, then node 2 finds a key with no value after it. Differing dense lengths are noticed
// before the first node, so that row expects 0.
TEST(PrimitiveBlock, RefusesInconsistentElements) {
  struct Case {
    const char* name;
    std::string group;  // content of one primitive group
    const char* error;
    size_t visited;     // elements handed over before the failure
  };
  BlockWriter w;
  uint64_t k = w.index("k"), v = w.index("v");
  // Latitudes and longitudes for three dense nodes, all zero, so that the row using them can fail
  // only in its tags.
  const std::string zero3 = deltas(8, {0, 0, 0}) + deltas(9, {0, 0, 0});
  // In the row with broken refs, the byte 0x80 has its continuation bit set and nothing follows,
  // hence the truncated varint. The relation rows fill three parallel lists: roles in field 8, ids
  // in field 9 and types in field 10.
  std::vector<Case> cases = {
      {"dense keys_vals stop after a key",
       bfield(2, deltas(1, {1, 2, 3}) + zero3 + packed(10, {k, v, 0, k})),
       "dense keys_vals ends inside a pair", 1},
      {"dense lengths differ",
       bfield(2, deltas(1, {1, 2, 3}) + deltas(8, {0, 0, 0}) + deltas(9, {0, 0})),
       "dense nodes with mismatched id/lat/lon lengths", 0},
      {"dense string index", bfield(2, deltas(1, {1}) + deltas(8, {0}) + deltas(9, {0}) + packed(10, {k, 99})),
       "string index 99 out of range", 0},
      {"dense field as varint", bfield(2, vfield(1, 4)), "expected a length-delimited field", 0},
      {"way keys and vals differ",
       bfield(3, vfield(1, 1) + packed(2, {k, k, k}) + packed(3, {v, v}) + deltas(8, {1, 2})),
       "keys and vals of different lengths", 0},
      {"way key index", bfield(3, vfield(1, 1) + packed(2, {1000}) + packed(3, {v})),
       "string index 1000 out of range", 0},
      {"way id as bytes", bfield(3, bfield(1, "x")), "expected a varint field", 0},
      {"way refs broken", bfield(3, vfield(1, 1) + bfield(8, "\x80")), "truncated varint", 0},
      {"node value index", bfield(1, sfield(1, 1) + packed(2, {k}) + packed(3, {7})),
       "string index 7 out of range", 0},
      {"node keys as varint", bfield(1, sfield(1, 1) + vfield(2, 1)), "expected a length-delimited field", 0},
      {"member type 3",
       bfield(4, vfield(1, 1) + packed(8, {0}) + deltas(9, {5}) + packed(10, {3})),
       "unknown member type 3", 0},
      {"member lengths differ",
       bfield(4, vfield(1, 1) + packed(8, {0, 0}) + deltas(9, {5}) + packed(10, {0})),
       "relation members with mismatched lengths", 0},
      {"member role index",
       bfield(4, vfield(1, 1) + packed(8, {50}) + deltas(9, {5}) + packed(10, {1})),
       "string index 50 out of range", 0},
      {"node coordinate overflow", bfield(1, sfield(1, 1) + sfield(8, INT64_MAX)),
       "coordinate out of range (offset 0, granularity 100, value 9223372036854775807)", 0},
      {"group wire type 3", key(1, 3), "unsupported wire type 3", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy for each row keeps the indexes of k and v valid and leaves out the broken
    // groups of earlier rows.
    BlockWriter b = w;
    b.group(c.group);
    Recorder r;
    EXPECT_EQ(decode(b.bytes(), r), std::string("malformed PBF file: ") + c.error);
    EXPECT_EQ(r.seen.size(), c.visited);
  }
}

// A thread decodes into buffers it keeps from block to block: a block read
// after a larger one, or after one that failed half-way, reads as it does on
// a thread that never decoded anything.
TEST(PrimitiveBlock, ReadsTheSameAfterLargerAndFailedBlocks) {
  // Larger than the small block in every respect that is buffered: 300 dense nodes, a way with 400
  // refs and a relation with 50 members, 302 elements in all.
  BlockWriter big;
  std::vector<BlockWriter::Dense> many;
  for (int64_t i = 0; i < 300; ++i) many.push_back({1000 + i, 7 * i, -3 * i, {{"k", "v"}, {"k2", "w"}}});
  big.dense(many);
  std::vector<int64_t> refs(400);
  // The refs wrap round after 300, so the way names the first 100 nodes twice; refs need not be
  // distinct.
  for (size_t i = 0; i < refs.size(); ++i) refs[i] = 1000 + static_cast<int64_t>(i % 300);
  big.ways({big.way_msg(5, {{"highway", "primary"}, {"name", "Long"}, {"lanes", "4"}}, refs)});
  std::vector<BlockWriter::Member> members;
  for (int64_t i = 0; i < 50; ++i) members.push_back({1, 5 + i, "outer"});
  big.relations({big.relation_msg(6, {{"type", "multipolygon"}}, members)});

  // The bad group goes behind the full content of big, so the failure comes only after the 302
  // good elements have filled the buffers.
  BlockWriter broken = big;
  broken.group(bfield(2, deltas(1, {1, 2, 3}) + deltas(8, {0, 0, 0}) + deltas(9, {0, 0})));

  BlockWriter small;
  small.dense({{1, 10, 20, {}}, {2, 30, 40, {{"barrier", "gate"}}}});
  small.ways({small.way_msg(3, {{"highway", "service"}}, {1, 2}), small.way_msg(4, {}, {})});
  small.relations({small.relation_msg(8, {{"type", "restriction"}}, {{1, 3, "from"}, {0, 2, "via"}})});

  // ASSERT leaves only this lambda, not the test. It is still needed: with different sizes the
  // loop would index past the end of b.
  auto same = [](const std::vector<Seen>& a, const std::vector<Seen>& b) {
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(a[i].kind, b[i].kind);
      EXPECT_EQ(a[i].id, b[i].id);
      EXPECT_EQ(a[i].lat, b[i].lat);
      EXPECT_EQ(a[i].lon, b[i].lon);
      EXPECT_EQ(a[i].tags, b[i].tags);
      EXPECT_EQ(a[i].refs, b[i].refs);
      EXPECT_EQ(a[i].members, b[i].members);
    }
  };
  Recorder fresh;
  // A new thread starts with working buffers that no earlier test has grown, which makes this
  // result the reference for the comparisons below.
  std::thread([&] { EXPECT_EQ(decode(small.bytes(), fresh), ""); }).join();
  ASSERT_EQ(fresh.seen.size(), 5u);
  EXPECT_EQ(fresh.seen[1].tags, tags({{"barrier", "gate"}}));
  EXPECT_TRUE(fresh.seen[3].refs.empty());
  // One thread runs the whole sequence, because buffers are kept per thread: large, small, failed,
  // small. Both small results must equal the reference.
  std::thread([&] {
    Recorder a, b, c, d;
    ASSERT_EQ(decode(big.bytes(), a), "");
    ASSERT_EQ(a.seen.size(), 302u);
    EXPECT_EQ(a.seen[300].refs, refs);
    ASSERT_EQ(decode(small.bytes(), b), "");
    same(b.seen, fresh.seen);
    EXPECT_EQ(decode(broken.bytes(), c), "malformed PBF file: dense nodes with mismatched id/lat/lon lengths");
    ASSERT_EQ(decode(small.bytes(), d), "");
    same(d.seen, fresh.seen);
  }).join();
}

// A repeated field replaces the earlier one. The id goes from 8 to 9, and the second refs list is
// not appended to the first, so 4, 5 remain instead of 1 to 5. The unread info field between the
// two lists must not disturb this.
TEST(PrimitiveBlock, SkipsWhatItDoesNotReadAndKeepsLastOccurrences) {
  BlockWriter w;
  uint64_t k = w.index("k"), v = w.index("v");
  std::string way = vfield(1, 8) + deltas(8, {1, 2, 3}) + bfield(4, "info") + deltas(8, {4, 5}) +
                    packed(2, {k}) + packed(3, {v}) + bfield(9, "later fields") + vfield(1, 9);
  // Inside a group: a varint field, a field numbered 5 and fixed fields are skipped.
  w.group(vfield(3, 1) + bfield(5, "changeset") + key(1, 5) + "abcd" + bfield(3, way));
  Recorder r;
  // date_granularity (18) and an unknown block field are skipped too.
  ASSERT_EQ(decode(w.bytes(vfield(18, 1000) + bfield(99, "?")), r), "");
  ASSERT_EQ(r.seen.size(), 1u);
  EXPECT_EQ(r.seen[0].id, 9);
  EXPECT_EQ(r.seen[0].refs, (std::vector<int64_t>{4, 5}));
  EXPECT_EQ(r.seen[0].tags, tags({{"k", "v"}}));
}

// At block level the wire type is strict: a group (field 2) or string table (field 1) written as a
// varint fails the block, whereas inside a group such a way field is skipped.
TEST(PrimitiveBlock, PrimitiveGroupMustBeLengthDelimited) {
  BlockWriter w;
  Recorder r;
  EXPECT_EQ(decode(w.bytes(vfield(2, 1)), r), "malformed PBF file: expected a length-delimited field");
  EXPECT_EQ(decode(vfield(1, 1), r), "malformed PBF file: expected a length-delimited field");
}

TEST(PrimitiveBlock, RepairsInvalidUtf8InTheStringTable) {
  // 0xFF cannot occur in UTF-8, and E2 82 is a three-byte sequence cut short; each becomes one
  // U+FFFD, so the two bytes of the second yield a single replacement. The literals are split
  // before "b" because it is a hex digit and would be taken into the escape.
  std::string table = bfield(1, "") + bfield(1, "name") + bfield(1, "a\xFF" "b\xE2\x82");
  std::string way = vfield(1, 1) + packed(2, {1}) + packed(3, {2}) + deltas(8, {1, 2});
  Recorder r;
  ASSERT_EQ(decode(bfield(1, table) + bfield(2, bfield(3, way)), r), "");
  ASSERT_EQ(r.seen.size(), 1u);
  EXPECT_EQ(r.seen[0].tags, tags({{"name", "a\xEF\xBF\xBD" "b\xEF\xBF\xBD"}}));
}

// "Highway" comes first but differs in case, so the lookup passes it and stops at "residential",
// without reaching "path". A mere prefix such as "high" finds nothing.
TEST(TagLookup, ReadsTheFirstPairOfAnExactKey) {
  OwnedTagList owned = tags({{"Highway", "primary"}, {"highway", "residential"}, {"highway", "path"}});
  std::vector<TagView> views;
  // The iterator returns pairs by value, but their views point into the buffer of `owned`, so they
  // stay usable after the loop step.
  for (const auto& t : owned) views.push_back({t.key, t.value});
  for (auto v : {tag_value(TagList(views), "highway"), tag_value(owned, "highway")})
    EXPECT_EQ(v, std::optional<std::string_view>("residential"));
  EXPECT_EQ(tag_value(owned, "HIGHWAY"), std::nullopt);
  EXPECT_EQ(tag_value(TagList(views), "high"), std::nullopt);
  EXPECT_EQ(own_tags(views), owned);
}

// Empty texts show up as repeated end offsets: the first three pairs end at 0, 1, 2, 2, 2, 2.
// Equality compares offsets as well as texts, which is why "ab", "c" (ends 2, 3) differs from "a",
// "bc" (ends 1, 3).
TEST(OwnedTags, KeepsEveryPairInOrderEmptyTextsIncluded) {
  const std::vector<TagView> views = {{"", "x"}, {"k", ""}, {"", ""}, {"name", "Rue de l'\xC3\x89" "cole"}};
  OwnedTagList a(views);
  ASSERT_EQ(a.size(), views.size());
  size_t i = 0;
  for (TagView t : a) {
    EXPECT_EQ(t.key, views[i].key) << i;
    EXPECT_EQ(t.value, views[i].value) << i;
    ++i;
  }
  // The list stores offsets rather than pointers, so a plain copy reads from its own buffer.
  OwnedTagList copy = a;
  EXPECT_TRUE(copy == a);
  EXPECT_EQ(copy[3].value, "Rue de l'\xC3\x89" "cole");
  // Same texts, other split into keys and values: not equal.
  EXPECT_FALSE(OwnedTagList({{"ab", "c"}}) == OwnedTagList({{"a", "bc"}}));
  EXPECT_TRUE(OwnedTagList().empty());
  EXPECT_TRUE(OwnedTagList(TagList()) == OwnedTagList());
}

TEST(NodePosition, FindsOrGivesTheInsertionPoint) {
  const std::vector<int64_t> ids = {-7, 2, 5, 9};
  struct Case {
    int64_t id;
    bool found;
    size_t index;
  };
  // For an absent id the index is where it would be inserted: 3 belongs before 5, at index 2. For
  // 10 it is 4, the size of the list, so a caller must look at `found` before using the index.
  const Case cases[] = {{-8, false, 0}, {-7, true, 0}, {3, false, 2}, {9, true, 3}, {10, false, 4}};
  for (auto c : cases) {
    NodePosition p = node_position(ids, c.id);
    EXPECT_EQ(p.found, c.found) << c.id;
    EXPECT_EQ(p.index, c.index) << c.id;
  }
  EXPECT_EQ(node_position({}, 1).index, 0u);
}

}  // namespace
}  // namespace velkora
