// The error of the network build as a whole: an I/O failure, the street
// build's error, the GTFS feeds' error, or a message about one path of the
// data directory. Each value has one display text (`text()`), which is what R
// shows.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "gtfs/feed_error.hpp"
#include "street/build_error.hpp"

namespace velkora {

// Error of the network build as a whole.
class NetworkBuildError {
 public:
  enum class Kind { Io, Street, Feeds, NoPbf, Path };

  // An I/O failure whose text is shown as it is (callers prefix paths themselves).
  static NetworkBuildError io(std::string what);
  static NetworkBuildError street(StreetBuildError e);
  // Reading or checking the GTFS feeds failed; shows the feed error's text.
  static NetworkBuildError feeds(FeedError e);
  // "{path}: {message}"
  static NetworkBuildError path(std::string path, std::string message);

  Kind kind() const noexcept { return kind_; }
  const StreetBuildError* street_error() const noexcept {
    return std::get_if<StreetBuildError>(&payload_);
  }
  const FeedError* feed_error() const noexcept { return std::get_if<FeedError>(&payload_); }
  std::string text() const;

 private:
  friend NetworkBuildError no_pbf_error(std::string_view dir);
  using Payload = std::variant<std::monostate, StreetBuildError, FeedError>;
  NetworkBuildError(Kind k, Payload p, std::string a, std::string b)
      : kind_(k), payload_(std::move(p)), a_(std::move(a)), b_(std::move(b)) {}
  Kind kind_;
  Payload payload_;
  std::string a_, b_;
};

// "{dir}: the directory has no .pbf file"
NetworkBuildError no_pbf_error(std::string_view dir);
// Path of NetworkBuildError: a feed that passed its checks failed to load.
NetworkBuildError feed_load_error(std::string_view path, std::string message);

// The feeds refused for findings of priority HIGH, borrowed from `e`, in the
// order the error holds them: only when `e` is the feeds case holding a
// HighPriorityErrors error; nothing for every other error (a Context around
// such an error included).
std::optional<std::span<const FailingFeed>> failing_feeds(const NetworkBuildError& e);

}  // namespace velkora
