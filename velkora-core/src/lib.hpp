// The core's error values and the built network.
//
// Every failure that reaches the R user is one of these values; each has
// exactly one display text (`text()`), which is what R shows. Nested values
// own their inner value; nothing is shared.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "gtfs/feed_error.hpp"
#include "result.hpp"
#include "street/layer.hpp"
#include "transit/layer.hpp"

namespace velkora {

// Error of a computation (matrices, accessibility, isochrones, itineraries,
// trip options, result files).
class CoreError {
 public:
  static CoreError cancelled() { return CoreError(); }
  static CoreError message(std::string text) { return CoreError(std::move(text)); }

  bool is_cancelled() const noexcept { return cancelled_; }
  // "the computation was cancelled", or the message unchanged.
  std::string text() const;

 private:
  CoreError() : cancelled_(true) {}
  explicit CoreError(std::string m) : cancelled_(false), message_(std::move(m)) {}
  bool cancelled_;
  std::string message_;
};

// Error of reading the OpenStreetMap file and building the street layer.
class StreetBuildError {
 public:
  enum class Kind { Io, Malformed, NoStreets, Context };

  // An I/O failure; `what` is the platform's own text.
  static StreetBuildError io(std::string what);
  // The file is damaged; `what` is the reader's short phrase.
  static StreetBuildError malformed(std::string what);
  static StreetBuildError no_streets();
  // Wraps `inner` with the PBF file's path.
  static StreetBuildError context(std::string path, StreetBuildError inner);

  Kind kind() const noexcept { return kind_; }
  const StreetBuildError* inner() const noexcept { return inner_.get(); }
  std::string text() const;

  StreetBuildError(const StreetBuildError& o);
  StreetBuildError& operator=(const StreetBuildError& o);
  StreetBuildError(StreetBuildError&&) noexcept = default;
  StreetBuildError& operator=(StreetBuildError&&) noexcept = default;

 private:
  StreetBuildError(Kind k, std::string t) : kind_(k), text_(std::move(t)) {}
  Kind kind_;
  std::string text_;  // the I/O text, the malformed phrase, or the path
  std::unique_ptr<StreetBuildError> inner_;
};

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

// Context of FeedError: "{name}: {inner text}". `name` is a feed's file name
// or a file path; `inner` is moved to the heap.
FeedError with_context(std::string_view name, FeedError inner);

// The feeds refused for findings of priority HIGH, borrowed from `e`, in the
// order the error holds them: only when `e` is the feeds case holding a
// HighPriorityErrors error; nothing for every other error (a Context around
// such an error included).
std::optional<std::span<const FailingFeed>> failing_feeds(const NetworkBuildError& e);

// The built network: owned by one R handle and read-only for every query,
// except for the two mutex-guarded caches inside the street layer. It exists
// only complete. It has public transport exactly when `walk_transfers` is
// present, that is when at least one feed was built; without feeds the
// transit layer is there but empty, and routines treat the network as one
// without public transport.
struct Network {
  StreetLayer street_layer;  // with its elevation model, slope factors and warnings
  TransitLayer transit_layer;
  std::optional<WalkTransfers> walk_transfers;

  bool has_transit() const noexcept { return walk_transfers.has_value(); }
};

// The build warnings of a network, derived on request: first those drawn
// from the feed records (only with public transport), then the street
// layer's warning texts in their order.
std::vector<std::string> network_build_warnings(const Network& network);

// A path as text: invalid UTF-8 is shown with U+FFFD.
std::string path_text(std::string_view path);

}  // namespace velkora
