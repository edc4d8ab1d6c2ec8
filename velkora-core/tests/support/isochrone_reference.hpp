// The polygon columns of an isochrone request as text, committed under
// tests/reference/isochrone_routine/ for the R routine's tests to compare
// with bit for bit: one line per column, its name and then its values
// (integers in decimal, doubles in C's %a).
#pragma once

#include <span>
#include <string>

#include "isochrone/columns.hpp"
#include "isochrone/surface.hpp"

namespace velkora::testing {

std::string isochrone_columns_text(const IsochroneColumns& c);

// Compares `text` with the committed file <name>.txt, or writes the file
// when the environment sets VELKORA_WRITE_REFERENCE.
void expect_committed_columns(const std::string& name, const std::string& text);

// The columns of isochrone_polygons(surface, cutoffs) as committed under
// `name`: one band per origin, percentile and cutoff (the cutoffs distinct
// and positive), and more than 100 points in all.
void expect_committed_polygons(const std::string& name, const TravelTimeSurface& surface,
                               std::span<const double> cutoffs);

}  // namespace velkora::testing
