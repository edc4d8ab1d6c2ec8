// The coordinate reference systems an elevation raster may be in, and the
// forward transform of WGS 84 points into them.
//
// The catalogue is small on purpose: WGS 84, SIRGAS 2000, SAD69 and Corrego
// Alegre 1970-72, geographic or in UTM zones, SIRGAS 2000 / Brazil Polyconic
// and WGS 84 / Pseudo-Mercator. Every transform is a fixed sequence of double
// operations over the fdlibm routines, so a street point falls into the same
// pixel on every machine. Everything here is pure and thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace velkora {

enum class DatumKind : uint8_t {
  Wgs84Datum,      // coordinates are used unchanged (WGS 84 ellipsoid)
  EllipsoidDatum,  // the WGS 84 geocentric frame on another ellipsoid
  ShiftedDatum,    // a geocentric translation, then another ellipsoid
};

struct Datum {
  DatumKind kind;
  double dx_m, dy_m, dz_m;  // added to WGS 84 geocentric coordinates (ShiftedDatum)
  double a_m, b_m;          // semi-major and semi-minor axes of the ellipsoid
};

enum class ProjectionKind : uint8_t {
  Geographic,          // longitude and latitude in degrees
  TransverseMercator,  // Snyder's ellipsoidal series
  Polyconic,           // American polyconic, latitude of origin 0
  PseudoMercator,      // spherical Mercator on the ellipsoid's a
};

// One supported system. Projection parameters are unused for Geographic and
// PseudoMercator.
struct Crs {
  int32_t epsg;
  std::string_view name;  // "SIRGAS 2000 / UTM"; UTM names carry no zone
  Datum datum;
  ProjectionKind projection;
  double lon0_deg;          // central meridian
  double k0;                // scale factor on the central meridian
  double false_easting_m;
  double false_northing_m;
  bool south_adjustment;    // WGS 84 / UTM southern zones (32701-32760) only
};

// The catalogue entry of an EPSG code; nothing for codes outside it.
std::optional<Crs> crs_from_epsg(int32_t code);

// The raster's system from the integer values of its GeoKey directory
// (TIFF tag 34735), or the refusal text that names the problem and the GDAL
// command that fixes it.
Result<Crs, std::string> crs_from_geokeys(std::span<const uint64_t> geokeys);

// The value of one GeoKey: the fourth number of the first of at most
// NumberOfKeys whole key entries whose key id is `key` and whose tag location
// is 0. Keys whose values lie in another tag count as absent.
std::optional<uint64_t> geokey_value(std::span<const uint64_t> geokeys, uint64_t key);

// "EPSG:31983 (SIRGAS 2000 / UTM zone 23S)", "EPSG:4326 (WGS 84)".
std::string describe_crs(const Crs& crs);

struct ProjectedPoint {
  double x;  // easting in metres, or longitude in degrees (Geographic)
  double y;  // northing in metres, or latitude in degrees (Geographic)
};

// A WGS 84 longitude and latitude (degrees) in the raster's system. Never
// fails; out-of-range input gives whatever the formulas give.
ProjectedPoint to_raster_crs(const Crs& crs, double lon_deg, double lat_deg);

struct GeodeticPoint {
  double lon_deg;
  double lat_deg;
};

// Geocentric X, Y, Z (metres) to longitude and latitude on the ellipsoid
// (a, b): one non-iterative step of Toms' method with the factor 1.0026.
GeodeticPoint geocentric_to_geodetic(double a_m, double b_m, double x_m, double y_m, double z_m);

}  // namespace velkora
