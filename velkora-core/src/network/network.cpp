/*
 * Turns the problems recorded for each feed into sentences for the user. feed_warning_reasons is
 * the single source of the reasons: feed_warning joins them into one text,
 * feed_warnings_per_reason wraps each one alone, and both use warning_text for the frame.
 * network_build_warnings gathers the joined texts of the feeds and appends the elevation warnings.
 */
#include "network/network.hpp"

#include <algorithm>

#include "base/text.hpp"

namespace velkora {

namespace {

std::string trips_text(uint64_t n) { return std::to_string(n) + (n == 1 ? " trip" : " trips") + " left out"; }

std::string warning_text(const FeedRecord& r, const std::string& reasons) {
  return "GTFS feed '" + path_text(r.path) + "': " + reasons +
         ". A network is built from this feed only because GTFS errors are ignored.";
}

}  // namespace

std::vector<std::string> feed_warning_reasons(const FeedRecord& r) {
  std::vector<std::string> reasons;
  if (!r.tables_in_subdirectory.empty()) {
    std::vector<std::string> folders;
    for (const std::string& table : r.tables_in_subdirectory) {
      // The last slash ends the folder, so "a/b/stops.txt" gives "a/b".
      const size_t slash = table.rfind('/');
      std::string folder = slash == std::string::npos ? std::string() : table.substr(0, slash);
      // Tables usually share a folder; the search lists each folder once, in first-met order.
      if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(std::move(folder));
    }
    std::string list;
    for (const std::string& f : folders) {
      if (!list.empty()) list += ", ";
      // Repaired only for display, after the raw names were compared, so two names that differ
      // only in invalid bytes stay two entries.
      list += "'" + repair_utf8(f) + "/'";
    }
    reasons.push_back("its tables are in a subfolder of the .zip (" + list + ")");
  }
  if (r.agency_absent) reasons.push_back("it has no agency.txt");
  // Both kinds together make one reason with the sum in front: s = 2, t = 1 gives "3 trips left
  // out (2 refer to a stop that does not exist, 1 to a route that does not exist)".
  const uint64_t s = r.counts[kStopNotFound], t = r.counts[kRouteNotFound];
  if (s > 0 && t == 0)
    reasons.push_back(trips_text(s) + " because " + (s == 1 ? "it refers" : "they refer") +
                      " to a stop that does not exist");
  else if (s == 0 && t > 0)
    reasons.push_back(trips_text(t) + " because " + (t == 1 ? "it refers" : "they refer") +
                      " to a route that does not exist");
  else if (s > 0 && t > 0)
    reasons.push_back(trips_text(s + t) + " (" + std::to_string(s) + " refer" + (s == 1 ? "s" : "") +
                      " to a stop that does not exist, " + std::to_string(t) + " to a route that does not exist)");
  return reasons;
}

std::optional<std::string> feed_warning(const FeedRecord& r) {
  const auto reasons = feed_warning_reasons(r);
  if (reasons.empty()) return std::nullopt;
  std::string joined;
  for (const std::string& reason : reasons) {
    if (!joined.empty()) joined += "; ";
    joined += reason;
  }
  return warning_text(r, joined);
}

std::vector<std::string> feed_warnings_per_reason(const FeedRecord& r) {
  std::vector<std::string> out;
  for (const std::string& reason : feed_warning_reasons(r)) out.push_back(warning_text(r, reason));
  return out;
}

std::vector<std::string> feed_warnings(const TransitLayer& layer) {
  std::vector<std::string> out;
  for (const FeedRecord& r : layer.feed_records)
    if (auto w = feed_warning(r)) out.push_back(std::move(*w));
  return out;
}

std::vector<std::string> network_build_warnings(const Network& n) {
  std::vector<std::string> out;
  // The optional layer may be dereferenced only when it is present.
  if (n.has_transit()) out = feed_warnings(*n.transit_layer);
  out.insert(out.end(), n.street_layer.elevation_warnings.begin(), n.street_layer.elevation_warnings.end());
  return out;
}

}  // namespace velkora
