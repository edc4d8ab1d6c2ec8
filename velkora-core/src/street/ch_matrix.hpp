// The contraction-hierarchy path of street-only matrices. The street matrix
// asks it first, on an unchanged layer only; it answers with the whole
// matrix (exactly the cells of the plain searches), with an error, or
// declines, and the plain searches run. The hierarchy code fills it in;
// until it does, it always declines.
#pragma once

#include <optional>
#include <span>

#include "lib.hpp"
#include "result.hpp"
#include "street/layer.hpp"
#include "street/link.hpp"
#include "street/options.hpp"
#include "street/router.hpp"
#include "street/ttm.hpp"

namespace velkora {

// Nothing (declined), the matrix, or an error (Cancelled included).
Result<std::optional<StreetTimeMatrix>, CoreError> try_ch_matrix(
    const StreetLayer& layer, const StreetRouter& router, std::span<const GeoPoint> origins,
    std::span<const GeoPoint> destinations, const StreetOptions& options);

}  // namespace velkora
