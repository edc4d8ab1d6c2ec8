// Canonical text of an OsmData, one record per line, field by field in the
// struct's order. The developer command osm_dump prints it, the tests
// compare it with the expected text that tests/reference/osm/make_expected.py
// computes from osmium's OPL output, so the three must agree on this layout:
//
//   ways N                     then per way:      w<id> N<ref>,<ref>,... T<tags>
//   relations N                then per relation: r<id> M<t><id>@<role>,... T<tags>
//   nodes N                    then per node id:  n<id> <lat> <lon> u<use count or ->
//   tagged_nodes N             then:              t<id> T<tags>
//   park_ride_nodes N          then:              p<id> <lat> <lon> T<tags>
//   member_node_ids N          then one id a line
//   member_way_ids N           then one id a line
//
// Tags are k=v pairs joined by commas; member types are n, w, r. Coordinates
// are integers in 1e-7 degree ("missing" for MISSING_COORD). In keys, values
// and roles every byte outside 0x21..0x7E, and each of % , = @, is written
// %HH (upper-case hex).
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "osm/pbf.hpp"

namespace velkora::testing {

inline void dump_escaped(std::string& out, std::string_view s) {
  static const char* hex = "0123456789ABCDEF";
  for (unsigned char c : s) {
    if (c < 0x21 || c > 0x7E || c == '%' || c == ',' || c == '=' || c == '@') {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
}

inline void dump_tags(std::string& out, const OwnedTagList& tags) {
  out += " T";
  for (size_t i = 0; i < tags.size(); ++i) {
    if (i) out += ',';
    dump_escaped(out, tags[i].key);
    out += '=';
    dump_escaped(out, tags[i].value);
  }
}

inline void dump_coord(std::string& out, int32_t v) {
  out += ' ';
  out += v == MISSING_COORD ? std::string("missing") : std::to_string(v);
}

inline std::string osm_dump_text(const OsmData& d) {
  std::string out;
  out += "ways " + std::to_string(d.ways.size()) + "\n";
  for (const auto& w : d.ways) {
    out += "w" + std::to_string(w.id) + " N";
    for (size_t i = 0; i < w.refs.size(); ++i) {
      if (i) out += ',';
      out += std::to_string(w.refs[i]);
    }
    dump_tags(out, w.tags);
    out += '\n';
  }
  out += "relations " + std::to_string(d.relations.size()) + "\n";
  for (const auto& r : d.relations) {
    out += "r" + std::to_string(r.id) + " M";
    for (size_t i = 0; i < r.members.size(); ++i) {
      const auto& m = r.members[i];
      if (i) out += ',';
      out += m.type == 0 ? 'n' : m.type == 1 ? 'w' : 'r';
      out += std::to_string(m.id) + "@";
      dump_escaped(out, m.role);
    }
    dump_tags(out, r.tags);
    out += '\n';
  }
  out += "nodes " + std::to_string(d.node_ids.size()) + "\n";
  for (size_t i = 0; i < d.node_ids.size(); ++i) {
    out += "n" + std::to_string(d.node_ids[i]);
    dump_coord(out, i < d.node_lat.size() ? d.node_lat[i] : MISSING_COORD);
    dump_coord(out, i < d.node_lon.size() ? d.node_lon[i] : MISSING_COORD);
    out += " u";
    out += i < d.node_use_counts.size() ? std::to_string(d.node_use_counts[i]) : std::string("-");
    out += '\n';
  }
  out += "tagged_nodes " + std::to_string(d.tagged_nodes.size()) + "\n";
  for (const auto& t : d.tagged_nodes) {
    out += "t" + std::to_string(t.id);
    dump_tags(out, t.tags);
    out += '\n';
  }
  out += "park_ride_nodes " + std::to_string(d.park_ride_nodes.size()) + "\n";
  for (const auto& p : d.park_ride_nodes) {
    out += "p" + std::to_string(p.id);
    dump_coord(out, p.lat);
    dump_coord(out, p.lon);
    dump_tags(out, p.tags);
    out += '\n';
  }
  out += "member_node_ids " + std::to_string(d.member_node_ids.size()) + "\n";
  for (int64_t id : d.member_node_ids) out += std::to_string(id) + "\n";
  out += "member_way_ids " + std::to_string(d.member_way_ids.size()) + "\n";
  for (int64_t id : d.member_way_ids) out += std::to_string(id) + "\n";
  return out;
}

}  // namespace velkora::testing
