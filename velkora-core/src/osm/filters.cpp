/*
 * Decides by their tags which ways, nodes and relations the street build keeps, and collects the
 * outlines of park-and-ride ways afterwards. Each rule is written once as a template over the tag
 * list type and exposed for borrowed and owned tags alike. The borrowed form is also wrapped in a
 * TagFilter object, and street_pbf_options hands the addresses of those objects to the reading
 * options. next_park_ride_way then works on ways and sorted nodes already read, with a cursor that
 * the caller keeps between calls.
 */
#include "osm/filters.hpp"

namespace velkora {

namespace {

// Value of the first pair with this exact key. Iterating an OwnedTagList yields temporary pairs,
// but the returned view points into the list's text, so it lives as long as the tags do and not
// just for one loop step.
template <class List>
std::optional<std::string_view> first(const List& tags, std::string_view key) noexcept {
  for (const auto& t : tags)
    if (std::string_view(t.key) == key) return std::string_view(t.value);
  return std::nullopt;
}

// Only the key counts, so construction=no is a hit too.
template <class List>
bool has_key(const List& tags, std::string_view key) noexcept {
  for (const auto& t : tags)
    if (std::string_view(t.key) == key) return true;
  return false;
}

// A highway value decides first; without one the way must be a platform, by public_transport or
// railway, and not have usage=tourism. The usage test is not applied to ways with a highway tag.
// Both kinds then fail on a removed cycleway value or on the mere presence of a construction or
// proposed key: highway=residential with construction=no is not routable.
template <class List>
bool routable(const List& tags) noexcept {
  if (auto highway = first(tags, "highway")) {
    if (*highway == "raceway" || *highway == "services" || *highway == "rest_area" ||
        is_removed_value(*highway))
      return false;
  } else {
    // Comparing an empty optional with a text is false, so a missing tag needs no test of its own.
    auto pt = first(tags, "public_transport");
    bool platform = pt == "platform" || first(tags, "railway") == "platform";
    if (!platform || first(tags, "usage") == "tourism") return false;
  }
  if (auto cycleway = first(tags, "cycleway"); cycleway && is_removed_value(*cycleway)) return false;
  return !has_key(tags, "construction") && !has_key(tags, "proposed");
}

template <class List>
bool park_ride(const List& tags) noexcept {
  for (const auto& t : tags)
    if (std::string_view(t.key) == "park_ride" && !is_park_ride_no(t.value)) return true;
  return false;
}

template <class List>
bool restriction(const List& tags) noexcept {
  return first(tags, "type") == "restriction";
}

template <class List>
bool node_tags(const List& tags) noexcept {
  for (const auto& t : tags) {
    std::string_view k(t.key);
    if (k == "access" || k == "highway" || k == "entrance") return true;
  }
  return false;
}

// The value is not looked at: building=no makes this false as well.
template <class List>
bool no_building(const List& tags) noexcept {
  return !has_key(tags, "building");
}

// Adapts a plain predicate to the TagFilter interface. It holds nothing but the function pointer,
// which must not be null because accepts() calls it directly.
class PredicateFilter final : public TagFilter {
 public:
  explicit constexpr PredicateFilter(bool (*p)(TagList) noexcept) : p_(p) {}
  bool accepts(TagList tags) const override { return p_(tags); }

 private:
  bool (*p_)(TagList) noexcept;
};

}  // namespace

// Values are compared byte for byte, so "Construction" does not match. routable() applies this to
// both highway and cycleway.
bool is_removed_value(std::string_view v) noexcept {
  return v == "construction" || v == "proposed" || v == "abandoned" || v == "removed" ||
         v == "propossed" || v == "unbuilt";
}

// Matches "no" in any mix of cases. The size is tested first, which keeps v[1] within bounds for
// an empty or one-letter value.
bool is_park_ride_no(std::string_view v) noexcept {
  return v.size() == 2 && (v[0] == 'n' || v[0] == 'N') && (v[1] == 'o' || v[1] == 'O');
}

bool is_routable_way(TagList tags) noexcept { return routable(tags); }
bool is_routable_way(const OwnedTagList& tags) noexcept { return routable(tags); }
// Wider than is_routable_way: a way with park_ride=yes and no highway is kept too, so a kept way
// is not necessarily routable.
bool keep_way_tags(TagList tags) noexcept { return routable(tags) || park_ride(tags); }
bool keep_way_tags(const OwnedTagList& tags) noexcept { return routable(tags) || park_ride(tags); }
bool is_restriction_relation(TagList tags) noexcept { return restriction(tags); }
bool is_restriction_relation(const OwnedTagList& tags) noexcept { return restriction(tags); }
bool keep_node_tags(TagList tags) noexcept { return node_tags(tags); }
bool keep_node_tags(const OwnedTagList& tags) noexcept { return node_tags(tags); }
bool park_ride_allowed(TagList tags) noexcept { return park_ride(tags); }
bool park_ride_allowed(const OwnedTagList& tags) noexcept { return park_ride(tags); }
bool not_building(TagList tags) noexcept { return no_building(tags); }
bool not_building(const OwnedTagList& tags) noexcept { return no_building(tags); }

const TagFilter& keep_way_tags_filter() noexcept {
  // The cast picks the TagList overload, since the bare name is ambiguous. The static object is
  // built on first use and lives until the program ends, so its address may be stored in options.
  static const PredicateFilter f(static_cast<bool (*)(TagList) noexcept>(&keep_way_tags));
  return f;
}
const TagFilter& is_restriction_relation_filter() noexcept {
  static const PredicateFilter f(static_cast<bool (*)(TagList) noexcept>(&is_restriction_relation));
  return f;
}
const TagFilter& keep_node_tags_filter() noexcept {
  static const PredicateFilter f(static_cast<bool (*)(TagList) noexcept>(&keep_node_tags));
  return f;
}
const TagFilter& park_ride_allowed_filter() noexcept {
  static const PredicateFilter f(static_cast<bool (*)(TagList) noexcept>(&park_ride_allowed));
  return f;
}
const TagFilter& not_building_filter() noexcept {
  static const PredicateFilter f(static_cast<bool (*)(TagList) noexcept>(&not_building));
  return f;
}

// The options hold pointers to the static filters above, so they may be copied or outlive this
// call without owning anything.
PbfReadOptions street_pbf_options(unsigned n_threads) {
  PbfReadOptions o;
  o.way_filter = &keep_way_tags_filter();
  o.relation_filter = &is_restriction_relation_filter();
  o.node_filter = &keep_node_tags_filter();
  o.park_ride_filter = &park_ride_allowed_filter();
  o.use_count_filter = &not_building_filter();
  o.n_threads = n_threads;
  return o;
}

// Returns the points of the next park-and-ride way whose nodes all have coordinates, or nullopt
// when none is left. node_ids must be ascending without repeats, and lat and lon run parallel to
// it. Start with cursor 0 and pass it back unchanged: if way 1 is the first match, the call leaves
// it at 2. A matching way without refs gives an empty vector, so test the optional and not the
// size.
std::optional<std::vector<LatLon>> next_park_ride_way(std::span<const OsmWay> ways,
                                                           size_t& cursor,
                                                           std::span<const int64_t> node_ids,
                                                           std::span<const int32_t> lat,
                                                           std::span<const int32_t> lon) {
  for (; cursor < ways.size(); ++cursor) {
    const OsmWay& w = ways[cursor];
    auto value = tag_value(w.tags, "park_ride");
    if (!value || is_park_ride_no(*value)) continue;
    std::vector<LatLon> points;
    points.reserve(w.refs.size());
    bool complete = true;
    for (int64_t ref : w.refs) {
      NodePosition p = node_position(node_ids, ref);
      // The bounds are tested before lat is read, because either array may be shorter than
      // node_ids.
      if (!p.found || p.index >= lat.size() || p.index >= lon.size() ||
          lat[p.index] == MISSING_COORD) {
        complete = false;
        break;
      }
      points.push_back({lat[p.index], lon[p.index]});
    }
    // One unresolved ref drops the whole way; a partial outline is not returned.
    if (!complete) continue;
    // The return bypasses the loop's own increment; without this step the next call would deliver
    // the same way again.
    ++cursor;
    return points;
  }
  return std::nullopt;
}

}  // namespace velkora
