#include "transit_fixture.hpp"

#include <gtest/gtest.h>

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
      return b;
    }
    b.layer.feeds.push_back(name);
    b.counts.push_back(*r);
    for (size_t k = 0; k < kLeftOutKinds; ++k) b.layer.left_out_totals[k] += (*r)[k];
  }
  fill_patterns_of_stop(b.layer);
  const auto broken = check_layer_invariants(b.layer);
  EXPECT_FALSE(broken.has_value()) << *broken;
  return b;
}

}  // namespace velkora::testing
