/*
 * Turns table texts or feed archives into the transit layer that tests search. Texts are zipped in
 * memory and go through the same load_feed as archives read from disk; the feeds are then added
 * one by one to a single layer, and the patterns of its stops are filled in after the last one.
 * Load failures and broken invariants are recorded as test failures, whereas a feed that the layer
 * build refuses comes back as an error text for the test to examine.
 */
#include "transit_fixture.hpp"

#include <gtest/gtest.h>

#include "test_support.hpp"
#include "transit/build.hpp"
#include "zip_builder.hpp"

namespace velkora::testing {

std::string zip_tables(const FeedTables& tables) {
  std::vector<ZipMember> members;
  for (const auto& [name, text] : tables) members.push_back(ZipMember{name, text});
  return make_zip(members);
}

GtfsFeed feed_of(const FeedTables& tables) {
  const std::string zip = zip_tables(tables);
  auto r = load_feed("feed.zip", as_bytes(zip), kZipEntryLimitBytes, kZipTotalLimitBytes);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().text());
  return r.ok() ? std::move(r->feed) : GtfsFeed{};
}

LayerBuild build_layer(const std::vector<std::pair<std::string, const GtfsFeed*>>& feeds) {
  LayerBuild b;
  for (const auto& [name, feed] : feeds) {
    auto r = build_transit_layer(b.layer, *feed, name);
    if (!r.ok()) {
      b.error = r.error().text();
      // Returning here skips the patterns of each stop and the invariant check, so a layer with an
      // error set is not ready to search.
      return b;
    }
    b.layer.feeds.push_back(name);
    b.counts.push_back(*r);
    for (size_t k = 0; k < kLeftOutKinds; ++k) b.layer.left_out_totals[k] += (*r)[k];
  }
  fill_patterns_of_stop(b.layer);
  const auto broken = check_layer_invariants(b.layer);
  // The message is evaluated only when the expectation fails, so broken is dereferenced only while
  // it holds a value.
  EXPECT_FALSE(broken.has_value()) << *broken;
  return b;
}

LayerBuild build_shared_layer(const std::vector<std::string>& rel_paths) {
  std::vector<GtfsFeed> feeds;
  std::vector<std::pair<std::string, const GtfsFeed*>> named;
  // named keeps pointers into feeds, so room for every path is taken first: a reallocation in
  // push_back would leave the earlier pointers dangling.
  feeds.reserve(rel_paths.size());
  for (const std::string& rel : rel_paths) {
    const std::string path = shared_data(rel);
    const std::string bytes = path.empty() ? std::string() : read_file(path);
    if (bytes.empty()) {
      ADD_FAILURE() << "shared GTFS feed not found: " << rel;
      continue;
    }
    auto r = load_feed(rel, as_bytes(bytes), kZipEntryLimitBytes, kZipTotalLimitBytes);
    if (!r.ok()) {
      ADD_FAILURE() << rel << ": " << r.error().text();
      continue;
    }
    feeds.push_back(std::move(r->feed));
    named.emplace_back(rel, &feeds.back());
  }
  return build_layer(named);
}

TransitLayer unlinked_stops(const std::vector<std::pair<double, double>>& points) {
  TransitLayer t;
  t.feeds = {"f"};
  for (size_t i = 0; i < points.size(); ++i) {
    t.stop_ids.push_back("f:" + std::to_string(i));
    t.stop_lat.push_back(points[i].first);
    t.stop_lon.push_back(points[i].second);
    t.stop_vertex.push_back(-1);
    t.stop_names.push_back(std::nullopt);
  }
  return t;
}

}  // namespace velkora::testing
