#include "osm/pbf.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "osm/filters.hpp"
#include "osm/pbf_passes.hpp"
#include "osm_dump.hpp"
#include "pbf_writer.hpp"
#include "test_support.hpp"

namespace velkora {
namespace {

using namespace testing::pbf;
using testing::osm_dump_text;

std::span<const uint8_t> as_bytes(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

Result<OsmData, StreetBuildError> read(const std::string& file, unsigned threads) {
  return read_pbf(as_bytes(file), street_pbf_options(threads));
}

OsmData read_ok(const std::string& file, unsigned threads = 1) {
  auto r = read(file, threads);
  EXPECT_TRUE(r.ok()) << r.error().text();
  return r.ok() ? std::move(r).value() : OsmData();
}

OwnedTagList tags(std::initializer_list<std::pair<const char*, const char*>> t) {
  std::vector<TagView> views;
  for (auto [k, v] : t) views.push_back({k, v});
  return OwnedTagList(TagList(views));
}

// A summary of a way's tags for the compact reads: a hash of every pair.
class TagHash final : public WaySummarizer {
 public:
  WaySummary summarize(TagList tags) const override {
    uint64_t h = 1469598103934665603ull;
    for (const TagView& t : tags)
      for (std::string_view text : {t.key, t.value}) {
        for (char c : text) h = (h ^ static_cast<uint8_t>(c)) * 1099511628211ull;
        h = (h ^ 0x100) * 1099511628211ull;
      }
    WaySummary s;
    std::memcpy(s.bytes.data(), &h, sizeof h);
    s.bytes[8] = static_cast<uint8_t>(tags.size());
    return s;
  }
};

PbfReadOptions compact_options(unsigned threads) {
  static const TagHash hash;
  PbfReadOptions o = street_pbf_options(threads);
  o.way_summarizer = &hash;
  o.whole_way_filter = &park_ride_allowed_filter();
  return o;
}

// What a compact read must give: `whole` with its ways put in compact form.
OsmData compacted(OsmData whole) {
  const PbfReadOptions o = compact_options(1);
  compact_ways(whole, *o.way_summarizer, o.whole_way_filter);
  return whole;
}

std::string gunzip_file(const std::string& path) {
  gzFile f = gzopen(path.c_str(), "rb");
  if (!f) return {};
  std::string out;
  char buf[1 << 16];
  int n;
  while ((n = gzread(f, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  gzclose(f);
  return out;
}

// ---- real files against the osmium-derived expected sets ----------------------

// tests/reference/osm/ of the core, found from this source file's path.
std::string reference_dir() {
  std::string here = __FILE__;  // .../velkora-core/src/osm/pbf_test.cpp
  return here.substr(0, here.rfind("/src/osm/")) + "/tests/reference/osm/";
}

// Shared files whose expected dump tests/reference/osm/make_expected.py wrote.
const char* const kSharedFiles[] = {
    "andorra/andorra.osm.pbf",
    "atlanta/central-atlanta-filtered.osm.pbf",
    "beatty/beatty.osm.pbf",
    "cobb-county/cobb-county.filtered.osm.pbf",
    "osm-misc/P+R.osm.pbf",
    "osm-misc/columbus.osm.pbf",  // plain Node messages, no DenseNodes
    "osm-misc/hackett_pr.osm.pbf",
    "portland/portland-central-filtered.osm.pbf",
};

class SharedOsmFile : public ::testing::TestWithParam<const char*> {};

TEST_P(SharedOsmFile, MatchesOsmiumDerivedExpectationForAnyThreadCountAndBlobCompression) {
  VK_REQUIRE_SHARED_DATA();
  const std::string rel = GetParam();
  std::string expected_name = rel;
  for (size_t p; (p = expected_name.find('/')) != std::string::npos;) expected_name.replace(p, 1, "__");
  const std::string expected = gunzip_file(reference_dir() + expected_name + ".dump.gz");
  ASSERT_FALSE(expected.empty()) << "missing expected dump for " << rel;

  const std::string file = testing::read_file(testing::shared_data(rel));
  ASSERT_FALSE(file.empty());
  OsmData many = read_ok(file, 15);
  // Compare as text: a mismatch then shows the first differing records.
  ASSERT_EQ(osm_dump_text(many), expected);
  EXPECT_TRUE(read_ok(file, 1) == many) << "1 thread differs from 15";
  auto two = read_pbf_two_passes(as_bytes(file), street_pbf_options(4));
  ASSERT_TRUE(two.ok());
  EXPECT_TRUE(*two == many) << "the two passes differ from read_pbf";
  auto compact = read_pbf(as_bytes(file), compact_options(8));
  ASSERT_TRUE(compact.ok());
  EXPECT_EQ(compact->compact.size(), many.ways.size());
  EXPECT_TRUE(*compact == compacted(many)) << "the compact read differs";
  EXPECT_TRUE(read_ok(file, 2) == many) << "2 threads differ from 15";

  // The same data with raw (uncompressed) blobs.
  testing::TempDir dir;
  const std::string raw_path = dir.file("raw.osm.pbf");
  std::string log;
  ASSERT_EQ(testing::run_command(std::string(VELKORA_OSMIUM) + " cat --no-progress -O '" +
                                     testing::shared_data(rel) + "' -o '" + raw_path +
                                     "' -f pbf,pbf_compression=none 2>&1",
                                 &log),
            0)
      << log;
  EXPECT_TRUE(read_ok(testing::read_file(raw_path), 4) == many) << "raw blobs differ";
}

INSTANTIATE_TEST_SUITE_P(Files, SharedOsmFile, ::testing::ValuesIn(kSharedFiles),
                         [](const auto& info) {
                           std::string n = info.param;
                           for (char& c : n)
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           return n;
                         });

// ---- collection rules on small OSM XML files -----------------------------------

std::string xml_file(const std::string& body, std::string_view extra = "") {
  testing::TempDir dir;
  const std::string path = dir.file("f.osm.pbf");
  std::string xml = "<?xml version='1.0' encoding='UTF-8'?>\n<osm version=\"0.6\" generator=\"test\">\n" +
                    body + "</osm>\n";
  if (!testing::osm_xml_to_pbf(xml, path, extra)) return {};
  return testing::read_file(path);
}

TEST(ReadPbf, LastOccurrenceOfAWayOrRelationDecides) {
  const std::string file = xml_file(R"(
 <node id="1" lat="1.0" lon="1.0"/>
 <node id="2" lat="2.0" lon="2.0"/>
 <node id="3" lat="3.0" lon="3.0"><tag k="highway" v="traffic_signals"/></node>
 <node id="4" lat="4.0" lon="4.0"/>
 <way id="10"><nd ref="1"/><nd ref="2"/><tag k="highway" v="residential"/></way>
 <way id="11"><nd ref="3"/><nd ref="4"/><tag k="highway" v="primary"/></way>
 <way id="12"><nd ref="1"/><nd ref="4"/><tag k="highway" v="path"/></way>
 <way id="10"><nd ref="2"/><nd ref="1"/><nd ref="2"/><tag k="highway" v="service"/></way>
 <way id="11"><nd ref="3"/><nd ref="4"/><tag k="highway" v="construction"/></way>
 <way id="12"><nd ref="1"/><tag k="highway" v="path"/></way>
 <way id="13"><nd ref="2"/><tag k="highway" v="path"/></way>
 <relation id="100"><member type="way" ref="10" role="from"/><tag k="type" v="restriction"/></relation>
 <relation id="101"><member type="node" ref="4" role="via"/><tag k="type" v="restriction"/></relation>
 <relation id="100"><member type="way" ref="12" role="to"/><tag k="type" v="restriction"/></relation>
 <relation id="101"><member type="node" ref="4" role="via"/><tag k="type" v="multipolygon"/></relation>
)");
  ASSERT_FALSE(file.empty());
  OsmData d = read_ok(file);
  // Way 10: the later version, at its place in file order. Way 11: its last
  // occurrence is not routable. Way 12: its last occurrence has one ref.
  // Way 13 never had two refs.
  ASSERT_EQ(d.ways.size(), 1u);
  EXPECT_EQ(d.ways[0], (OsmWay{10, tags({{"highway", "service"}}), {2, 1, 2}}));
  ASSERT_EQ(d.relations.size(), 1u);
  EXPECT_EQ(d.relations[0].id, 100);
  EXPECT_EQ(d.relations[0].members, (std::vector<RelationMember>{{"to", 12, 1}}));

  // Nodes of the dropped versions leave every per-node array together...
  EXPECT_EQ(d.node_ids, (std::vector<int64_t>{1, 2}));
  EXPECT_EQ(d.node_lat, (std::vector<int32_t>{10000000, 20000000}));
  EXPECT_EQ(d.node_lon, (std::vector<int32_t>{10000000, 20000000}));
  // ...with the counts of every non-building way element, kept or not, one-ref
  // ways and repeated refs included: node 1 in ways 10, 12, 10, 12; node 2 in
  // 10, 10 (twice), 13.
  EXPECT_EQ(d.node_use_counts, (std::vector<uint32_t>{4, 4}));
  // ...but tagged nodes are not reduced: node 3 was in use by an accepted way.
  ASSERT_EQ(d.tagged_nodes.size(), 1u);
  EXPECT_EQ(d.tagged_nodes[0].id, 3);
  // Members of every accepted relation occurrence that exist in the file.
  EXPECT_EQ(d.member_node_ids, (std::vector<int64_t>{4}));
  EXPECT_EQ(d.member_way_ids, (std::vector<int64_t>{10, 12}));
}

TEST(ReadPbf, NodesInUseTaggedNodesAndParkAndRide) {
  const std::string file = xml_file(R"(
 <node id="1" lat="1.0" lon="1.0"><tag k="highway" v="traffic_signals"/></node>
 <node id="2" lat="2.0" lon="-2.0"><tag k="barrier" v="gate"/></node>
 <node id="5" lat="5.0" lon="5.0"><tag k="park_ride" v="yes"/><tag k="amenity" v="parking"/></node>
 <node id="6" lat="6.0" lon="6.0"><tag k="park_ride" v="no"/></node>
 <node id="7" lat="7.0" lon="7.0"/>
 <node id="8" lat="8.0" lon="8.0"><tag k="access" v="no"/></node>
 <way id="20"><nd ref="1"/><nd ref="2"/><nd ref="9"/><nd ref="1"/><tag k="highway" v="footway"/></way>
 <way id="21"><nd ref="2"/><nd ref="1"/><tag k="building" v="yes"/></way>
 <way id="22"><nd ref="2"/><nd ref="7"/><tag k="waterway" v="ditch"/></way>
 <node id="1" lat="1.5" lon="1.5"><tag k="highway" v="crossing"/></node>
 <node id="5" lat="5.5" lon="5.5"><tag k="park_ride" v="bus"/></node>
 <relation id="30"><member type="node" ref="99" role="via"/><member type="way" ref="22" role="from"/><member type="relation" ref="31" role=""/><tag k="type" v="restriction"/></relation>
)");
  ASSERT_FALSE(file.empty());
  OsmData d = read_ok(file);
  ASSERT_EQ(d.ways.size(), 1u);
  // Node 9 is not in the file: listed, with missing coordinates. Node 1
  // occurs twice: the later coordinates win.
  EXPECT_EQ(d.node_ids, (std::vector<int64_t>{1, 2, 9}));
  EXPECT_EQ(d.node_lat, (std::vector<int32_t>{15000000, 20000000, MISSING_COORD}));
  EXPECT_EQ(d.node_lon, (std::vector<int32_t>{15000000, -20000000, MISSING_COORD}));
  // Way 20 lists node 1 twice; the building does not count, the ditch does.
  EXPECT_EQ(d.node_use_counts, (std::vector<uint32_t>{2, 2, 1}));
  // Both accepted occurrences of node 1, earlier first; the gate has no
  // key the filter asks for; node 8 is not in use.
  ASSERT_EQ(d.tagged_nodes.size(), 2u);
  EXPECT_EQ(d.tagged_nodes[0], (TaggedNode{1, tags({{"highway", "traffic_signals"}})}));
  EXPECT_EQ(d.tagged_nodes[1], (TaggedNode{1, tags({{"highway", "crossing"}})}));
  // Park-and-ride nodes need no way; repeats are kept in file order.
  ASSERT_EQ(d.park_ride_nodes.size(), 2u);
  EXPECT_EQ(d.park_ride_nodes[0],
            (ParkRideNode{5, 50000000, 50000000, tags({{"park_ride", "yes"}, {"amenity", "parking"}})}));
  EXPECT_EQ(d.park_ride_nodes[1], (ParkRideNode{5, 55000000, 55000000, tags({{"park_ride", "bus"}})}));
  // The via node is not in the file; way 22 is, though not kept.
  EXPECT_TRUE(d.member_node_ids.empty());
  EXPECT_EQ(d.member_way_ids, (std::vector<int64_t>{22}));
}

TEST(ReadPbf, AbsentOptionalFiltersKeepNothingOfTheirKind) {
  const std::string file = xml_file(R"(
 <node id="1" lat="1.0" lon="1.0"><tag k="highway" v="traffic_signals"/><tag k="park_ride" v="yes"/></node>
 <node id="2" lat="2.0" lon="2.0"/>
 <way id="10"><nd ref="1"/><nd ref="2"/><tag k="highway" v="residential"/></way>
 <relation id="100"><member type="way" ref="10" role="from"/><tag k="type" v="restriction"/></relation>
)");
  ASSERT_FALSE(file.empty());
  PbfReadOptions o;
  o.way_filter = &keep_way_tags_filter();
  o.n_threads = 1;
  auto r = read_pbf(as_bytes(file), o);
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r->ways.size(), 1u);
  EXPECT_EQ(r->node_ids.size(), 2u);
  EXPECT_TRUE(r->relations.empty());
  EXPECT_TRUE(r->member_node_ids.empty());
  EXPECT_TRUE(r->member_way_ids.empty());
  EXPECT_TRUE(r->tagged_nodes.empty());
  EXPECT_TRUE(r->park_ride_nodes.empty());
  EXPECT_TRUE(r->node_use_counts.empty());
}

// ---- byte-level files ---------------------------------------------------------

// Blocks of a synthetic file in which each element of interest sits in its
// own blob, so positions cross blob boundaries.
std::vector<std::string> multi_blob_blocks() {
  std::vector<std::string> blocks;
  for (int b = 0; b < 8; ++b) {
    BlockWriter w;
    std::vector<BlockWriter::Dense> nodes;
    for (int i = 0; i < 50; ++i) nodes.push_back({b * 100 + i, b * 1000 + i, -i, {}});
    w.dense(nodes);
    // Way 1 in every blob; routable only in blobs 0 to 5: the blob-5 version wins
    // only if it is the last, which it is not (blob 6 holds a rejected copy).
    const char* hw = b <= 5 ? "residential" : "construction";
    if (b != 7) w.ways({w.way_msg(1, {{"highway", hw}}, {b * 100, b * 100 + 1})});
    // Way 2 in blobs 3 and 4; the blob-4 version wins.
    if (b == 3 || b == 4) w.ways({w.way_msg(2, {{"highway", "path"}}, {b * 100 + 2, b * 100 + 3})});
    blocks.push_back(w.bytes());
  }
  return blocks;
}

std::string file_of(const std::vector<std::string>& blocks) {
  std::string f = header_file_block();
  for (const auto& b : blocks) f += data_file_block(b);
  return f;
}

TEST(ReadPbf, LastOccurrenceAcrossBlobsForAnyThreadCount) {
  const std::string file = file_of(multi_blob_blocks());
  OsmData one = read_ok(file, 1);
  ASSERT_EQ(one.ways.size(), 1u);
  EXPECT_EQ(one.ways[0].id, 2);
  EXPECT_EQ(one.ways[0].refs, (std::vector<int64_t>{402, 403}));
  EXPECT_EQ(one.node_ids, (std::vector<int64_t>{402, 403}));
  EXPECT_EQ(one.node_lat, (std::vector<int32_t>{4002, 4003}));
  for (unsigned t : {2u, 3u, 8u, 15u}) EXPECT_TRUE(read_ok(file, t) == one) << t << " threads";
}

// Files with more nodes in use than the reader merges and writes on one
// thread (65,536), so that the node id merge, the use counts and the
// coordinate writing take their spread-out paths: nodes sorted by id (each
// blob writes its own slice of the node list), then the same nodes dealt
// round-robin over the blobs (every blob meets every slice), both with a
// later blob repeating some nodes with new coordinates.
TEST(ReadPbf, LargeReadsAgreeForAnyThreadCountAndKeepTheLastCoordinates) {
  constexpr int64_t kNodes = 100000, kBlobs = 10, kPerWay = 10;
  auto lat_of = [](int64_t id) { return id % 1000 * 7; };
  auto make = [&](bool sorted) {
    std::vector<std::string> blocks;
    for (int64_t b = 0; b < kBlobs; ++b) {
      BlockWriter w;
      std::vector<BlockWriter::Dense> nodes;
      for (int64_t k = 0; k < kNodes / kBlobs; ++k) {
        const int64_t id = sorted ? b * (kNodes / kBlobs) + k : k * kBlobs + b;
        nodes.push_back({id, lat_of(id), -id, {}});
      }
      std::sort(nodes.begin(), nodes.end(), [](auto& x, auto& y) { return x.id < y.id; });
      w.dense(nodes);
      blocks.push_back(w.bytes());
    }
    // Ways over consecutive nodes, each also using node 0 twice, in two blobs.
    for (int64_t half = 0; half < 2; ++half) {
      BlockWriter w;
      std::string group;
      for (int64_t first = half * kNodes / 2; first < (half + 1) * kNodes / 2; first += kPerWay) {
        std::vector<int64_t> refs = {0, 0};
        for (int64_t i = 0; i < kPerWay; ++i) refs.push_back(first + i);
        group += bfield(3, w.way_msg(first + 1, {{"highway", "residential"}}, refs));
      }
      w.group(group);
      blocks.push_back(w.bytes());
    }
    // A later blob repeats nodes at both ends of the list with new coordinates.
    BlockWriter w;
    std::vector<BlockWriter::Dense> again;
    for (int64_t id = 5; id < kNodes; id += 997) again.push_back({id, 123456, 654321, {}});
    w.dense(again);
    blocks.push_back(w.bytes());
    return file_of(blocks);
  };
  for (bool sorted : {true, false}) {
    SCOPED_TRACE(sorted ? "nodes sorted by id" : "nodes dealt round-robin");
    const std::string file = make(sorted);
    const OsmData one = read_ok(file, 1);
    ASSERT_EQ(one.node_ids.size(), static_cast<size_t>(kNodes));
    ASSERT_EQ(one.node_use_counts.size(), static_cast<size_t>(kNodes));
    ASSERT_EQ(one.ways.size(), static_cast<size_t>(kNodes / kPerWay));
    for (int64_t id = 0; id < kNodes; ++id) {
      ASSERT_EQ(one.node_ids[id], id);
      const bool repeated = id >= 5 && (id - 5) % 997 == 0;
      ASSERT_EQ(one.node_lat[id], repeated ? 123456 : lat_of(id)) << id;
      ASSERT_EQ(one.node_lon[id], repeated ? 654321 : -id) << id;
      ASSERT_EQ(one.node_use_counts[id], id == 0 ? 2 * kNodes / kPerWay + 1 : 1u) << id;
    }
    for (unsigned t : {2u, 3u, 8u}) EXPECT_TRUE(read_ok(file, t) == one) << t << " threads";
  }
}

// ---- files sorted by type and id: each block decoded once ----------------------

// One element of a hand-made file: a node (lat, lon), a way (refs) or a
// relation (members), with tags.
struct Element {
  OsmElement::Kind kind;
  int64_t id;
  Tags tags = {};
  std::vector<int64_t> refs = {};  // node: {lat, lon}
  std::vector<BlockWriter::Member> members = {};
};

Element node(int64_t id, Tags tags = {}) { return {OsmElement::Kind::Node, id, std::move(tags), {id * 10, -id}}; }
Element way(int64_t id, std::vector<int64_t> refs, Tags tags) {
  return {OsmElement::Kind::Way, id, std::move(tags), std::move(refs)};
}
Element relation(int64_t id, std::vector<BlockWriter::Member> members) {
  return {OsmElement::Kind::Relation, id, {{"type", "restriction"}, {"restriction", "no_left_turn"}}, {}, std::move(members)};
}

// A file of one block per list, each element in its own group (nodes dense).
std::string file_of_elements(const std::vector<std::vector<Element>>& blobs) {
  std::vector<std::string> blocks;
  for (const auto& blob : blobs) {
    BlockWriter w;
    for (const Element& e : blob) {
      if (e.kind == OsmElement::Kind::Node)
        w.dense({{e.id, e.refs[0], e.refs[1], e.tags}});
      else if (e.kind == OsmElement::Kind::Way)
        w.group(bfield(3, w.way_msg(e.id, e.tags, e.refs)));
      else
        w.group(bfield(4, w.relation_msg(e.id, e.tags, e.members)));
    }
    blocks.push_back(w.bytes());
  }
  return file_of(blocks);
}

// Nodes 1 to 40 (signals, a barrier, park-and-ride), ways 100 to 111 (some
// without a street, a building, a park-and-ride area) and restrictions
// naming ways and nodes that exist and that do not.
std::vector<Element> town() {
  std::vector<Element> e;
  for (int64_t id = 1; id <= 40; ++id)
    e.push_back(node(id, id % 7 == 0   ? Tags{{"highway", "traffic_signals"}}
                         : id % 11 == 0 ? Tags{{"barrier", "gate"}, {"access", "no"}}
                         : id == 13     ? Tags{{"amenity", "parking"}, {"park_ride", "yes"}}
                                        : Tags{}));
  for (int64_t k = 0; k < 12; ++k) {
    const int64_t a = 1 + 3 * k;
    Tags tags = k == 4 ? Tags{{"building", "yes"}} : k == 9 ? Tags{{"park_ride", "bus"}}
                : Tags{{"highway", k % 2 ? "residential" : "footway"}};
    e.push_back(way(100 + k, {a, a + 1, a + 2, a + 3, k == 9 ? a : 99}, tags));
  }
  e.push_back(relation(200, {{1, 100, "from"}, {0, 4, "via"}, {1, 101, "to"}}));
  e.push_back(relation(201, {{1, 105, "from"}, {1, 500, "via"}, {0, 77, "via"}, {1, 106, "to"}}));
  return e;
}

std::vector<std::vector<Element>> cut(const std::vector<Element>& e, std::initializer_list<size_t> ends) {
  std::vector<std::vector<Element>> blobs;
  size_t from = 0;
  for (size_t end : ends) {
    blobs.emplace_back(e.begin() + from, e.begin() + end);
    from = end;
  }
  blobs.emplace_back(e.begin() + from, e.end());
  return blobs;
}

TEST(ReadPbf, SortedFilesAreReadOnceAndOtherOrdersWithTwoPasses) {
  const std::vector<Element> t = town();  // 40 nodes, 12 ways, 2 relations
  struct Case {
    const char* name;
    std::vector<std::vector<Element>> blobs;
    bool sorted;
  };
  std::vector<Case> cases = {
      {"one kind per block", cut(t, {20, 40, 46, 52}), true},
      {"kinds sharing blocks", cut(t, {30, 45}), true},
      {"one element per block", cut(t, {}), true},
      {"all in one block", {t}, true},
  };
  {
    std::vector<std::vector<Element>> b;
    for (const Element& e : t) b.push_back({e});
    cases[2].blobs = b;
    std::vector<Element> moved = t;  // a way among the nodes
    std::rotate(moved.begin() + 20, moved.begin() + 40, moved.begin() + 41);
    cases.push_back({"a way among the nodes", cut(moved, {20, 41}), false});
    moved = t;  // a node after the relations
    moved.push_back(node(41));
    cases.push_back({"a node after the relations", cut(moved, {40, 52}), false});
    moved = t;  // ways before nodes, as whole blocks
    auto blocks = cut(moved, {40, 52});
    std::swap(blocks[0], blocks[1]);
    cases.push_back({"way block first", blocks, false});
    moved = t;  // node ids going down inside a block
    std::reverse(moved.begin(), moved.begin() + 20);
    cases.push_back({"node ids going down", cut(moved, {20, 40}), false});
    moved = t;  // a way again in the next block, the later version not routable
    moved.insert(moved.begin() + 47, way(106, {19, 20}, {{"highway", "construction"}}));
    cases.push_back({"a way id twice", cut(moved, {40, 47}), false});
    moved = t;  // a node again at the start of the next block with other coordinates
    moved.insert(moved.begin() + 20, Element{OsmElement::Kind::Node, 20, {}, {5, 5}});
    cases.push_back({"a node id twice", cut(moved, {20, 41}), false});
    moved = t;  // relations before the ways
    std::rotate(moved.begin() + 40, moved.begin() + 52, moved.end());
    cases.push_back({"relations before ways", cut(moved, {40, 42}), false});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = file_of_elements(c.blobs);
    auto two = read_pbf_two_passes(as_bytes(file), street_pbf_options(1));
    ASSERT_TRUE(two.ok()) << two.error().text();
    ASSERT_FALSE(two->ways.empty());
    for (unsigned threads : {1u, 2u, 3u, 8u}) {
      SCOPED_TRACE(threads);
      auto once = read_pbf_sorted(as_bytes(file), street_pbf_options(threads));
      EXPECT_EQ(once.has_value(), c.sorted);
      if (once) EXPECT_EQ(osm_dump_text(*once), osm_dump_text(*two));
      EXPECT_TRUE(read_ok(file, threads) == *two);
      auto compact = read_pbf(as_bytes(file), compact_options(threads));
      ASSERT_TRUE(compact.ok());
      EXPECT_TRUE(*compact == compacted(*two));
    }
  }
}

// Every way block of a sorted file uses the same hub nodes (and nodes of
// its own): the compact read's use counts, added on several workers at
// once, equal those of the two passes. Ways that are counted but not kept
// add theirs too.
// A file of one block of untagged dense nodes 1 to `nodes` (coordinates
// id and -id), then `blobs` blocks of `ways` ways each, ids ascending from
// 1: way(b, k, refs) gives the refs of way k of block b and whether the way
// is grass (counted, not kept) rather than a street.
template <class Way>
std::string ways_file(int64_t nodes, int64_t blobs, int64_t ways, Way&& way) {
  std::vector<std::string> blocks;
  {
    BlockWriter w;
    std::vector<BlockWriter::Dense> dense;
    for (int64_t id = 1; id <= nodes; ++id) dense.push_back({id, id, -id, {}});
    w.dense(dense);
    blocks.push_back(w.bytes());
  }
  int64_t way_id = 1;
  for (int64_t b = 0; b < blobs; ++b) {
    BlockWriter w;
    std::string group;
    for (int64_t k = 0; k < ways; ++k) {
      std::vector<int64_t> refs;
      const bool grass = way(b, k, refs);
      const Tags tags = grass ? Tags{{"landuse", "grass"}} : Tags{{"highway", "residential"}};
      group += bfield(3, w.way_msg(way_id++, tags, refs));
    }
    w.group(group);
    blocks.push_back(w.bytes());
  }
  return file_of(blocks);
}

// Compact reads of `file` on each thread count, three times each, give
// `expected` (the use counts compared first, for a shorter message).
void expect_compact_reads(const std::string& file, const OsmData& expected, std::initializer_list<unsigned> threads) {
  for (unsigned t : threads)
    for (int run = 0; run < 3; ++run) {
      auto compact = read_pbf(as_bytes(file), compact_options(t));
      ASSERT_TRUE(compact.ok());
      ASSERT_TRUE(compact->node_use_counts == expected.node_use_counts) << t << " threads";
      ASSERT_TRUE(*compact == expected) << t << " threads";
    }
}

TEST(ReadPbf, UseCountsOfNodesEveryBlockUsesForAnyThreadCount) {
  constexpr int64_t kHubs = 3000, kBlobs = 40, kWays = 30, kOwn = 20;
  const std::string file =
      ways_file(kHubs + kBlobs * kWays * kOwn, kBlobs, kWays, [&](int64_t b, int64_t k, std::vector<int64_t>& refs) {
        for (int64_t h = 1 + k; h <= kHubs; h += kWays) refs.push_back(h);  // each hub once per block
        for (int64_t i = 0; i < kOwn; ++i) refs.push_back(kHubs + 1 + (b * kWays + k) * kOwn + i);
        const bool grass = k % 5 == 4;  // counted, not kept; also uses hub 1
        if (grass) refs.push_back(1);
        return grass;
      });
  auto two = read_pbf_two_passes(as_bytes(file), street_pbf_options(1));
  ASSERT_TRUE(two.ok()) << two.error().text();
  // Counted: every way (the grass too); kept: the streets (four in five),
  // whose refs make the node list.
  ASSERT_EQ(two->node_use_counts.size(), static_cast<size_t>((kHubs + kBlobs * kWays * kOwn) * 4 / 5));
  EXPECT_EQ(two->node_use_counts[0], static_cast<uint32_t>(kBlobs + kBlobs * kWays / 5));
  expect_compact_reads(file, compacted(*two), {2u, 4u, 8u, 15u});
}

// Ways of many blocks whose refs come from one pool at random (some
// naming nodes the file lacks): every value bucket of the node id merge
// holds ids that several blocks share, in varying numbers, so that each
// bucket's distinct ids move left by a different amount, past the places
// of the buckets before it. Compact reads on any thread count, the
// bucketed merge on one thread included, equal the two passes put in
// compact form.
TEST(ReadPbf, CompactReadsOfRefsSharedAtRandomAgreeForAnyThreadCount) {
  constexpr int64_t kPool = 150000, kBlobs = 48, kWays = 50, kRefs = 60;
  std::mt19937_64 random(47);
  const std::string file = ways_file(kPool, kBlobs, kWays, [&](int64_t, int64_t k, std::vector<int64_t>& refs) {
    for (int64_t i = 0; i < kRefs; ++i) refs.push_back(1 + static_cast<int64_t>(random() % (kPool + kPool / 20)));
    return k % 7 == 3;
  });
  auto two = read_pbf_two_passes(as_bytes(file), street_pbf_options(1));
  ASSERT_TRUE(two.ok()) << two.error().text();
  ASSERT_GT(two->node_ids.size(), size_t{1} << 16);  // enough ids for the bucketed merge on one thread
  expect_compact_reads(file, compacted(*two), {1u, 2u, 3u, 8u, 15u});
}

// Compact tables of several chunks of storage each (the fill's unit, 1 MiB:
// 144,000 ways' ids, summaries and ref ends, 432,000 refs), which grow over
// the blocks' arrays as the workers write the chunks' pages, a chunk ending
// inside a block's array: every way and ref in place on any thread count.
TEST(ReadPbf, CompactTablesOfSeveralChunksAgreeForAnyThreadCount) {
  constexpr int64_t kNodes = 50000, kBlobs = 24, kWays = 6000;
  const std::string file = ways_file(kNodes, kBlobs, kWays, [&](int64_t b, int64_t k, std::vector<int64_t>& refs) {
    const int64_t w = b * kWays + k;
    refs = {1 + w % kNodes, 1 + (w * 7 + 3) % kNodes, 1 + (w * 13 + 5) % kNodes};
    return false;
  });
  auto two = read_pbf_two_passes(as_bytes(file), street_pbf_options(1));
  ASSERT_TRUE(two.ok()) << two.error().text();
  ASSERT_EQ(two->ways.size(), static_cast<size_t>(kBlobs * kWays));
  expect_compact_reads(file, compacted(*two), {1u, 2u, 3u, 8u, 15u});
}

// The large tables' fill: each vector of a call sized to its count of its
// value, from none to several chunks of storage (1 MiB, cut on element
// bounds), elements of 4, 8 and 16 bytes, on any thread count (with
// several, the vectors grow over their chunks as the workers write the
// chunks' pages, and a call with more vectors than threads fills them on
// the calling thread).
TEST(FillFresh, SizesEveryVectorToItsValueForAnyThreadCount) {
  struct Wide {
    int64_t a, b;
    bool operator==(const Wide&) const = default;
  };
  constexpr size_t kChunkInts = (size_t{1} << 20) / sizeof(int32_t);
  auto all_are = [](const auto& v, size_t n, const auto& value) {
    return v.size() == n && std::all_of(v.begin(), v.end(), [&](const auto& x) { return x == value; });
  };
  for (size_t threads : {1, 2, 3, 4, 8, 15})
    for (size_t n : {size_t{0}, size_t{1}, size_t{1023}, kChunkInts - 1, kChunkInts, kChunkInts + 1,
                     3 * kChunkInts + 12345}) {
      std::vector<int32_t> a, d;
      std::vector<int64_t> b;
      std::vector<Wide> c;
      fill_fresh(threads, FreshFill<int32_t>{a, n, -7}, FreshFill<int64_t>{b, n / 2 + 5, int64_t{1} << 40},
                 FreshFill<Wide>{c, n / 3, {3, -4}}, FreshFill<int32_t>{d, 2 * n, 0});
      EXPECT_TRUE(all_are(a, n, -7)) << threads << " threads, " << n;
      EXPECT_TRUE(all_are(b, n / 2 + 5, int64_t{1} << 40)) << threads << " threads, " << n;
      EXPECT_TRUE(all_are(c, n / 3, Wide{3, -4})) << threads << " threads, " << n;
      EXPECT_TRUE(all_are(d, 2 * n, 0)) << threads << " threads, " << n;
      std::vector<int64_t> e;
      fill_fresh(e, 2 * n, int64_t{-1}, threads);
      EXPECT_TRUE(all_are(e, 2 * n, int64_t{-1})) << threads << " threads, " << n;
    }
}

// release_pages empties the vector and gives back only whole pages of its
// own storage: arrays allocated beside it (on the heap, sharing its first
// and last pages, or mapped apart when large) keep every value, and the
// next allocation there reads as it is written.
TEST(ReleasePages, EmptiesTheVectorAndLeavesItsNeighboursIntact) {
  for (size_t bytes : {size_t{4000}, size_t{70001}, size_t{100003}, size_t{300001}}) {
    SCOPED_TRACE(bytes);
    std::vector<std::vector<uint8_t>> v;
    for (size_t k = 0; k < 5; ++k) v.emplace_back(bytes + k, static_cast<uint8_t>(k + 1));
    release_pages(v[1]);
    release_pages(v[3]);
    EXPECT_EQ(v[1].capacity(), 0u);
    EXPECT_EQ(v[3].capacity(), 0u);
    for (size_t k : {0, 2, 4})
      EXPECT_TRUE(std::all_of(v[k].begin(), v[k].end(), [&](uint8_t x) { return x == k + 1; })) << k;
    std::vector<uint8_t> again(bytes + 1, 9);
    EXPECT_TRUE(std::all_of(again.begin(), again.end(), [](uint8_t x) { return x == 9; }));
  }
}

TEST(ReadPbf, EmptyFilesGiveEmptyData) {
  EXPECT_TRUE(read_ok("", 4) == OsmData());
  EXPECT_TRUE(read_ok(header_file_block(), 4) == OsmData());
  BlockWriter w;
  EXPECT_TRUE(read_ok(header_file_block() + data_file_block(w.bytes()), 4) == OsmData());
}

TEST(ReadPbf, ReportsDamagedFilesWithTheReadersPhrase) {
  BlockWriter w;
  w.dense({{1, 0, 0, {}}, {2, 0, 0, {}}});
  w.ways({w.way_msg(1, {{"highway", "residential"}}, {1, 2})});
  const std::string block = w.bytes();
  const std::string good = header_file_block() + data_file_block(block);
  auto header_of_length = [&](uint32_t length) {
    std::string blob = raw_blob(block);
    std::string fixed = bfield(1, "OSMData") + vfield(3, blob.size());
    std::string header = fixed + bfield(9, std::string(length - fixed.size() - 4, 'p'));
    std::string out;
    for (int s : {24, 16, 8, 0}) out.push_back(static_cast<char>(length >> s));
    return out + header + blob;
  };
  struct Case {
    const char* name;
    std::string file;
    std::string error;  // "" when the file reads
  };
  const std::vector<Case> cases = {
      {"2 bytes after the last block", good + "ab", "truncated blob header length"},
      {"header of 65,536 bytes", header_of_length(65536), ""},
      {"header of 65,537 bytes", header_of_length(65537), "blob header larger than 64 KiB"},
      {"lzma blob", good + file_block("OSMData", vfield(2, 10) + bfield(4, "lzma")),
       "only raw and zlib blobs are supported (found lzma/lz4/zstd)"},
      {"zstd blob", good + file_block("OSMData", bfield(7, "zstd")),
       "only raw and zlib blobs are supported (found lzma/lz4/zstd)"},
      {"raw_size larger than the stream",
       good + file_block("OSMData", vfield(2, block.size() + 1) + bfield(3, zlib(block))),
       "decompressed blob size differs from raw_size"},
      {"raw_size smaller than the stream",
       good + file_block("OSMData", vfield(2, block.size() - 1) + bfield(3, zlib(block))),
       "zlib: the stream inflates to more than " + std::to_string(block.size() - 1) + " bytes"},
      {"unknown required feature", header_file_block({"HistoricalInformation"}) + good,
       "unsupported required feature 'HistoricalInformation'"},
      {"broken block", good + file_block("OSMData", raw_blob(bfield(2, key(1, 4)))),
       "unsupported wire type 4"},
  };
  for (const auto& c : cases) {
    for (unsigned threads : {1u, 4u}) {
      SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads));
      auto r = read(c.file, threads);
      if (c.error.empty()) {
        ASSERT_TRUE(r.ok()) << r.error().text();
        EXPECT_EQ(r->ways.size(), 1u);
      } else {
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().kind(), StreetBuildError::Kind::Malformed);
        EXPECT_EQ(r.error().text(), "malformed PBF file: " + c.error);
      }
    }
  }
}

TEST(ReadPbf, LowestFailingBlobIsReportedWhateverTheThreadCount) {
  std::vector<std::string> blocks = multi_blob_blocks();
  // Blob 2 fails only at its end, after a long valid stretch, so that a
  // thread working on blob 5 is likely to fail first.
  {
    BlockWriter w;
    std::vector<BlockWriter::Dense> nodes;
    for (int i = 0; i < 60000; ++i) nodes.push_back({i, i, i, {{"k", "v"}}});
    w.dense(nodes);
    w.ways({w.way_msg(3, {{"highway", "path"}}, {1, 2})});
    w.group(bfield(3, vfield(1, 4) + packed(2, {999}) + packed(3, {0})));
    blocks[2] = w.bytes();
  }
  BlockWriter bad5;
  blocks[5] = bad5.bytes(vfield(17, 0));
  std::string file = header_file_block();
  for (size_t i = 0; i < blocks.size(); ++i)
    file += i == 5 ? file_block("OSMData", raw_blob(blocks[i])) : data_file_block(blocks[i]);
  for (unsigned t : {1u, 2u, 3u, 8u, 15u}) {
    auto r = read(file, t);
    ASSERT_FALSE(r.ok()) << t << " threads";
    EXPECT_EQ(r.error().text(), "malformed PBF file: string index 999 out of range") << t << " threads";
  }
  // With blob 2 mended, blob 5 is the one reported.
  blocks[2] = multi_blob_blocks()[2];
  file = file_of(blocks);
  for (unsigned t : {1u, 8u}) {
    auto r = read(file, t);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text(), "malformed PBF file: block granularity 0 is not positive");
  }
}

}  // namespace
}  // namespace velkora
