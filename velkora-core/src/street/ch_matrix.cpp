/*
 * Declines every matrix request without reading the layer, router, points or options.
 */
#include "street/ch_matrix.hpp"

namespace velkora {

Result<std::optional<StreetTimeMatrix>, CoreError> try_ch_matrix(const StreetLayer&,
                                                                 const StreetRouter&,
                                                                 std::span<const GeoPoint>,
                                                                 std::span<const GeoPoint>,
                                                                 const StreetOptions&) {
  // A successful Result around an empty optional, so the caller sees a refusal, not an error or a
  // matrix.
  return std::optional<StreetTimeMatrix>();
}

}  // namespace velkora
