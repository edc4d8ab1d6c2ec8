// The error of reading the OpenStreetMap file and building the street layer
// from it. Each value has one display text (`text()`), which is what R shows;
// the Context kind owns its inner value.
#pragma once

#include <memory>
#include <string>
#include <utility>

namespace velkora {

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

}  // namespace velkora
