/*
 * Builds errors that can nest: a Context value owns the error it wraps, and text() recurses
 * inwards, putting each path before the inner text.
 */
#include "street/build_error.hpp"

#include "base/text.hpp"

namespace velkora {

StreetBuildError StreetBuildError::io(std::string what) { return {Kind::Io, std::move(what)}; }
StreetBuildError StreetBuildError::malformed(std::string what) {
  return {Kind::Malformed, std::move(what)};
}
StreetBuildError StreetBuildError::no_streets() { return {Kind::NoStreets, {}}; }
StreetBuildError StreetBuildError::context(std::string path, StreetBuildError inner) {
  StreetBuildError e(Kind::Context, std::move(path));
  e.inner_ = std::make_unique<StreetBuildError>(std::move(inner));
  return e;
}

// A unique_ptr member cannot be copied by default, so the wrapped error is cloned, recursively
// down the chain.
StreetBuildError::StreetBuildError(const StreetBuildError& o)
    : kind_(o.kind_),
      text_(o.text_),
      inner_(o.inner_ ? std::make_unique<StreetBuildError>(*o.inner_) : nullptr) {}

StreetBuildError& StreetBuildError::operator=(const StreetBuildError& o) {
  // The copy is complete before the move assignment changes this object, so a failed allocation
  // leaves the old value intact.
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
    // Moving from a Context value empties inner_ but leaves kind_, so text() needs a value not
    // moved from.
    case Kind::Context:
      return path_text(text_) + ": " + inner_->text();
  }
  return {};
}

}  // namespace velkora
