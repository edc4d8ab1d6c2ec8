/*
 * Makes the errors of a network build and turns them into the text a user reads. Each factory
 * fills only what text() reads for its kind: a nested error in the payload, or one or two strings.
 * Kind and payload therefore change together, since std::get throws on a payload of another type.
 */
#include "network/build_error.hpp"

#include "base/text.hpp"

namespace velkora {

NetworkBuildError NetworkBuildError::io(std::string what) {
  return {Kind::Io, std::monostate{}, std::move(what), {}};
}
NetworkBuildError NetworkBuildError::street(StreetBuildError e) {
  return {Kind::Street, std::move(e), {}, {}};
}
NetworkBuildError NetworkBuildError::feeds(FeedError e) {
  return {Kind::Feeds, std::move(e), {}, {}};
}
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
  // Reached only if kind_ holds a value outside the enumeration; each listed kind returns above.
  return {};
}

NetworkBuildError no_pbf_error(std::string_view dir) {
  return NetworkBuildError(NetworkBuildError::Kind::NoPbf, std::monostate{}, std::string(dir), {});
}

NetworkBuildError feed_load_error(std::string_view path, std::string message) {
  return NetworkBuildError::path(std::string(path), std::move(message));
}

std::optional<std::span<const FailingFeed>> failing_feeds(const NetworkBuildError& e) {
  const FeedError* f = e.feed_error();
  // The kind is tested first because failing() is dereferenced below.
  if (!f || f->kind() != FeedError::Kind::HighPriorityErrors) return std::nullopt;
  return std::span<const FailingFeed>(*f->failing());
}

}  // namespace velkora
