/*
 * Builds the error values and turns them into their display texts. Factories fix the kind together
 * with the fields that kind uses, and text() later switches on the kind to read those same fields,
 * so the two sides must change together. Wrapped errors render from the outside in, each context
 * putting its path before the inner text.
 */
#include "lib.hpp"

#include "text.hpp"

namespace velkora {

std::string CoreError::text() const {
  return cancelled_ ? std::string("the computation was cancelled") : message_;
}

StreetBuildError StreetBuildError::io(std::string what) { return {Kind::Io, std::move(what)}; }
StreetBuildError StreetBuildError::malformed(std::string what) {
  return {Kind::Malformed, std::move(what)};
}
StreetBuildError StreetBuildError::no_streets() { return {Kind::NoStreets, {}}; }
// The path takes the place of the message in text_, and the inner error moves to the heap because
// a class cannot contain itself by value.
StreetBuildError StreetBuildError::context(std::string path, StreetBuildError inner) {
  StreetBuildError e(Kind::Context, std::move(path));
  e.inner_ = std::make_unique<StreetBuildError>(std::move(inner));
  return e;
}

// Copies the whole chain: copying the inner error runs this constructor again until an error
// without an inner one ends it.
StreetBuildError::StreetBuildError(const StreetBuildError& o)
    : kind_(o.kind_),
      text_(o.text_),
      inner_(o.inner_ ? std::make_unique<StreetBuildError>(*o.inner_) : nullptr) {}

StreetBuildError& StreetBuildError::operator=(const StreetBuildError& o) {
  // The temporary makes this a move assignment, so the copy is complete before the old value is
  // touched; if copying throws, the target is unchanged.
  if (this != &o) *this = StreetBuildError(o);
  return *this;
}

std::string StreetBuildError::text() const {
  switch (kind_) {
    case Kind::Io:
      return "cannot read the PBF file: " + text_;
    case Kind::Malformed:
      return "malformed PBF file: " + text_;
    case Kind::NoStreets:
      return "no street network: the file has no way that can be walked, cycled or driven";
    case Kind::Context:
      // Relies on inner_ being set, which context() ensures; an error that has been moved from has
      // given it up and must not be asked for its text.
      return path_text(text_) + ": " + inner_->text();
  }
  return {};
}

NetworkBuildError NetworkBuildError::io(std::string what) {
  return {Kind::Io, std::monostate{}, std::move(what), {}};
}
NetworkBuildError NetworkBuildError::street(StreetBuildError e) {
  return {Kind::Street, std::move(e), {}, {}};
}
NetworkBuildError NetworkBuildError::feeds(FeedError e) {
  return {Kind::Feeds, std::move(e), {}, {}};
}
// Here a_ holds the path and b_ the message; for Io, a_ is the message itself.
NetworkBuildError NetworkBuildError::path(std::string path, std::string message) {
  return {Kind::Path, std::monostate{}, std::move(path), std::move(message)};
}

std::string NetworkBuildError::text() const {
  switch (kind_) {
    case Kind::Io:
      return a_;
    case Kind::Street:
      return std::get<StreetBuildError>(payload_).text();
    case Kind::Feeds:
      return std::get<FeedError>(payload_).text();
    case Kind::NoPbf:
      return path_text(a_) + ": the directory has no .pbf file";
    case Kind::Path:
      return path_text(a_) + ": " + b_;
  }
  return {};
}

NetworkBuildError no_pbf_error(std::string_view dir) {
  return NetworkBuildError(NetworkBuildError::Kind::NoPbf, std::monostate{}, std::string(dir), {});
}

NetworkBuildError feed_load_error(std::string_view path, std::string message) {
  return NetworkBuildError::path(std::string(path), std::move(message));
}

FeedError with_context(std::string_view name, FeedError inner) {
  return FeedError::context(std::string(name), std::move(inner));
}

// The span points into the error's payload, so the error must stay alive and unchanged while the
// result is read.
std::optional<std::span<const FailingFeed>> failing_feeds(const NetworkBuildError& e) {
  const FeedError* f = e.feed_error();
  if (!f || f->kind() != FeedError::Kind::HighPriorityErrors) return std::nullopt;
  return std::span<const FailingFeed>(*f->failing());
}

std::string path_text(std::string_view path) { return repair_utf8(path); }

std::vector<std::string> network_build_warnings(const Network& n) {
  // Feed records give warnings only once feeds can be built into a network;
  // until then a network never has public transport.
  if (n.has_transit()) internal_error("feed warnings of a network with public transport");
  return n.street_layer.elevation_warnings;
}

}  // namespace velkora
