/*
 * Gives a CoreError's text, choosing by the cancelled flag, not an empty message_.
 */
#include "base/core_error.hpp"

namespace velkora {

std::string CoreError::text() const {
  return cancelled_ ? std::string("the computation was cancelled") : message_;
}

}  // namespace velkora
