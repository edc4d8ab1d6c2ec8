// The error of a computation (matrices, accessibility, isochrones,
// itineraries, trip options, result files): either the request was
// cancelled, or a message that reaches the R user as it stands.
#pragma once

#include <string>
#include <utility>

namespace velkora {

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

}  // namespace velkora
