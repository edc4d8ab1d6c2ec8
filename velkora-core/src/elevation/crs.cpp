/*
 * Turns a raster's GeoKey directory into a catalogue entry and carries WGS 84 points into that
 * system. crs_from_geokeys reads single keys through geokey_value, looks the code up with
 * crs_from_epsg and returns either a Crs or a refusal text. The Crs then goes to to_raster_crs,
 * which moves the point to the system's datum, by way of geocentric_to_geodetic, before it
 * projects it. Calls share nothing but constants. The grouping of the floating-point operations is
 * part of the result: regrouping terms can change the last bits.
 */
#include "elevation/crs.hpp"

#include <cmath>
#include <limits>

#include "base/saturating.hpp"
#include "numerics/fdlibm.hpp"

namespace velkora {

namespace {

// Every parameter is the double whose shortest decimal form is written here.
constexpr Datum kWgs84{DatumKind::Wgs84Datum, 0.0, 0.0, 0.0, 6378137.0, 6356752.314245179};
// Only the minor axis differs from WGS 84, by about 0.0001 m, but the kind still sends points
// through geocentric coordinates and back, so latitudes change slightly.
constexpr Datum kSirgas2000{DatumKind::EllipsoidDatum, 0.0, 0.0, 0.0, 6378137.0, 6356752.314140356};
constexpr Datum kSad69{DatumKind::ShiftedDatum, 59.0, 11.0, 52.0, 6378160.0, 6356774.719195305};
// dx and dz are one unit in the last place above the doubles nearest to
// 206.05 and 3.82; these exact doubles are the parameters.
constexpr Datum kCorregoAlegre{DatumKind::ShiftedDatum, 206.05000000000004, -168.28, 3.8200000000000003,
                               6378388.0, 6356911.9461279465};

constexpr double kUtmK0 = 0.9996;
constexpr double kUtmFalseEasting = 500000.0;
constexpr double kSouthFalseNorthing = 10000000.0;

Crs geographic(int32_t code, std::string_view name, Datum datum) {
  return Crs{code, name, datum, ProjectionKind::Geographic, 0.0, 0.0, 0.0, 0.0, false};
}

// A UTM zone whose central meridian is the integer 6 * code - k.
Crs utm(int32_t code, std::string_view name, Datum datum, int64_t k, double false_northing,
        bool south_adjustment = false) {
  // For 31983 with k = 191943 this is 191898 - 191943 = -45. Codes that share a k must therefore
  // be consecutive zones of 6 degrees.
  const double lon0 = static_cast<double>(int64_t{6} * code - k);
  return Crs{code,        name,   datum,           ProjectionKind::TransverseMercator, lon0,
             kUtmK0,      kUtmFalseEasting, false_northing, south_adjustment};
}

// Lists by hand the codes that crs_from_epsg accepts, so a change there needs the same change here
// and in the copy that crs_test.cpp compares against.
constexpr std::string_view kSupported =
    "EPSG:4326 (WGS 84), 4674 (SIRGAS 2000), 4618 (SAD69), 4225 (Corrego Alegre 1970-72), "
    "32601-32660 and 32701-32760 (WGS 84 / UTM), 31965-31985, 6210, 6211 and 5396 (SIRGAS 2000 / "
    "UTM), 5880 (SIRGAS 2000 / Brazil Polyconic), 29168-29172 and 29187-29195 (SAD69 / UTM), "
    "22521-22525 (Corrego Alegre 1970-72 / UTM) and 3857 (WGS 84 / Pseudo-Mercator)";
constexpr std::string_view kAdvice =
    "reproject the raster to one of them, for instance to WGS 84 (gdalwarp -t_srs EPSG:4326)";

// GeoKey ids.
constexpr uint64_t kModelTypeKey = 1024;
constexpr uint64_t kGeographicTypeKey = 2048;
constexpr uint64_t kGeogAngularUnitsKey = 2054;
constexpr uint64_t kProjectedCsTypeKey = 3072;
constexpr uint64_t kProjLinearUnitsKey = 3076;
constexpr uint64_t kUserDefined = 32767;
constexpr uint64_t kMetre = 9001;
constexpr uint64_t kDegree = 9102;

constexpr double kDegToRad = 0.017453292519943295;
constexpr double kRadToDeg = 57.29577951308232;
constexpr double kTwoPi = 6.283185307179586;

}  // namespace

// The ranges do not overlap, so the order of the tests has no effect on the result.
std::optional<Crs> crs_from_epsg(int32_t code) {
  if (code == 4326) return geographic(code, "WGS 84", kWgs84);
  if (code == 4674) return geographic(code, "SIRGAS 2000", kSirgas2000);
  if (code == 4618) return geographic(code, "SAD69", kSad69);
  if (code == 4225) return geographic(code, "Corrego Alegre 1970-72", kCorregoAlegre);
  if (code >= 32601 && code <= 32660) return utm(code, "WGS 84 / UTM", kWgs84, 195783, 0.0);
  if (code >= 32701 && code <= 32760)
    return utm(code, "WGS 84 / UTM", kWgs84, 196383, kSouthFalseNorthing, true);
  // The SIRGAS 2000 codes split where the hemisphere changes and the zones start again: 31976
  // gives 191856 - 191907 = -51 (zone 22N), while 31977 gives 191862 - 191943 = -81 (zone 17S).
  if (code >= 31965 && code <= 31976) return utm(code, "SIRGAS 2000 / UTM", kSirgas2000, 191907, 0.0);
  if (code >= 31977 && code <= 31985)
    return utm(code, "SIRGAS 2000 / UTM", kSirgas2000, 191943, kSouthFalseNorthing);
  if (code == 6210 || code == 6211) return utm(code, "SIRGAS 2000 / UTM", kSirgas2000, 37305, 0.0);
  if (code == 5396)  // zone 26 south
    return Crs{code,  "SIRGAS 2000 / UTM", kSirgas2000,      ProjectionKind::TransverseMercator, -27.0,
               kUtmK0, kUtmFalseEasting,   kSouthFalseNorthing, false};
  // The k0 of 0.0 has no effect, because the polyconic branch of to_raster_crs does not read it.
  if (code == 5880)
    return Crs{code, "SIRGAS 2000 / Brazil Polyconic", kSirgas2000, ProjectionKind::Polyconic,
               -54.0, 0.0, 5000000.0, kSouthFalseNorthing, false};
  if (code >= 29168 && code <= 29172) return utm(code, "SAD69 / UTM", kSad69, 175083, 0.0);
  if (code >= 29187 && code <= 29195) return utm(code, "SAD69 / UTM", kSad69, 175203, kSouthFalseNorthing);
  if (code >= 22521 && code <= 22525)
    return utm(code, "Corrego Alegre 1970-72 / UTM", kCorregoAlegre, 135183, kSouthFalseNorthing);
  if (code == 3857)
    return Crs{code, "WGS 84 / Pseudo-Mercator", kWgs84, ProjectionKind::PseudoMercator, 0.0, 0.0, 0.0, 0.0,
               false};
  return std::nullopt;
}

std::optional<uint64_t> geokey_value(std::span<const uint64_t> geokeys, uint64_t key) {
  // Without this check the unsigned subtraction below would wrap for a directory shorter than its
  // header.
  if (geokeys.size() < 4) return std::nullopt;
  const uint64_t n_keys = geokeys[3];
  const size_t whole_groups = (geokeys.size() - 4) / 4;
  // The header may declare more keys than the span holds; taking the smaller count keeps at + 3
  // inside it. For 11 numbers, (11 - 4) / 4 leaves one whole entry.
  const uint64_t groups = n_keys < whole_groups ? n_keys : whole_groups;
  for (uint64_t g = 0; g < groups; ++g) {
    const size_t at = 4 + 4 * static_cast<size_t>(g);
    if (geokeys[at] == key && geokeys[at + 1] == 0) return geokeys[at + 3];
  }
  return std::nullopt;
}

Result<Crs, std::string> crs_from_geokeys(std::span<const uint64_t> geokeys) {
  const auto model = geokey_value(geokeys, kModelTypeKey);
  if (!model) return err(std::string("the raster has no coordinate reference system (GeoTIFF model type missing)"));
  if (*model == 3)
    return err(std::string(
        "the raster is in geocentric coordinates (model type 3), which cannot be sampled as elevations"));
  if (*model != 1 && *model != 2)
    return err("the raster has no coordinate reference system (GeoTIFF model type " + std::to_string(*model) +
               ")");
  const bool projected = *model == 1;

  const auto code = geokey_value(geokeys, projected ? kProjectedCsTypeKey : kGeographicTypeKey);
  // An absent code key is refused with the same text as the user-defined value.
  if (!code || *code == kUserDefined)
    return err("the raster's " + std::string(projected ? "projected" : "geographic") +
               " coordinate reference system is user-defined (given by its parameters, not by an EPSG "
               "code), which velkora does not reproduce; supported: " +
               std::string(kSupported) + "; " + std::string(kAdvice));

  std::optional<Crs> crs;
  // The range test has to come before the cast: 4294967296 + 4326 would otherwise narrow to 4326
  // and pass as WGS 84.
  if (*code <= static_cast<uint64_t>(std::numeric_limits<int32_t>::max()))
    crs = crs_from_epsg(static_cast<int32_t>(*code));
  // The second half refuses a code whose family contradicts the model type. With 4326 under model
  // type 1 both sides are true, and with 32723 under model type 2 both are false.
  if (!crs || (crs->projection == ProjectionKind::Geographic) == projected)
    return err("the raster is in EPSG:" + std::to_string(*code) +
               ", a coordinate reference system whose transform velkora does not implement; supported: " +
               std::string(kSupported) + "; " + std::string(kAdvice));

  if (projected) {
    const auto unit = geokey_value(geokeys, kProjLinearUnitsKey);
    // A missing unit key is accepted; only a unit that is present and different leads to a
    // refusal.
    if (unit && *unit != kMetre)
      return err("linear unit " + std::to_string(*unit) + " (not metres, 9001) for " + describe_crs(*crs) +
                 " is not supported");
  } else {
    const auto unit = geokey_value(geokeys, kGeogAngularUnitsKey);
    if (unit && *unit != kDegree)
      return err("angular unit " + std::to_string(*unit) + " (not degrees, 9102) for " + describe_crs(*crs) +
                 " is not supported");
  }
  return *crs;
}

std::string describe_crs(const Crs& crs) {
  std::string out = "EPSG:" + std::to_string(crs.epsg) + " (" + std::string(crs.name);
  if (crs.projection == ProjectionKind::TransverseMercator && crs.name.ends_with("UTM")) {
    // Inverts lon0 = 6 * zone - 183: a meridian of -45 gives 138 / 6 = 23, and -177 gives zone 1.
    const int64_t zone = (static_cast<int64_t>(saturating_i32(crs.lon0_deg)) + 183) / 6;
    out += " zone " + std::to_string(zone) + (crs.false_northing_m > 0.0 ? "S" : "N");
  }
  out += ")";
  return out;
}

// A first angle comes from z stretched by 1.0026; the cubes of its sine and cosine then correct z
// and the axis distance w, whose ratio gives the latitude. At a pole w and u are 0, so the
// quotient is infinite and the arctangent yields 90 degrees. The point must not be the centre of
// the ellipsoid, where s0 is 0.
GeodeticPoint geocentric_to_geodetic(double a, double b, double x, double y, double z) {
  const double k = a * a - b * b;
  const double ep2 = k / (b * b);
  const double e2 = k / (a * a);
  const double p2 = y * y + x * x;
  const double w = std::sqrt(p2);
  const double t0 = 1.0026 * z;
  const double s0 = std::sqrt(t0 * t0 + p2);
  const double sin_b = t0 / s0;
  const double cos_b = w / s0;
  const double t1 = ((sin_b * sin_b) * sin_b) * (ep2 * b) + z;
  const double u = w - ((cos_b * cos_b) * cos_b) * (e2 * a);
  const double s1 = std::sqrt(u * u + t1 * t1);
  const double lat = fdlibm_atan((t1 / s1) / (u / s1)) * kRadToDeg;
  const double lon = fdlibm_atan2(y, x) * kRadToDeg;
  return {lon, lat};
}

ProjectedPoint to_raster_crs(const Crs& crs, double lon_deg, double lat_deg) {
  double a = kWgs84.a_m, b = kWgs84.b_m;
  // WGS 84 systems skip this block, so their geographic output keeps the exact bits of the input.
  if (crs.datum.kind != DatumKind::Wgs84Datum) {
    // WGS 84 geodetic -> geocentric, (shift), -> geodetic on the datum's ellipsoid.
    const double lam = lon_deg * kDegToRad;
    const double phi = lat_deg * kDegToRad;
    const double s = fdlibm_sin(phi);
    const double c = fdlibm_cos(phi);
    // The input is WGS 84 whatever the target, so n, the radius of curvature in the prime
    // vertical, uses that ellipsoid's axis and squared eccentricity. The factor on z below is one
    // minus that eccentricity, and the height is taken as 0.
    const double n = 6378137.0 / std::sqrt((s * s) * -0.006694379990141316 + 1.0);
    const double cn = c * n;
    double x = fdlibm_cos(lam) * cn;
    double y = fdlibm_sin(lam) * cn;
    double z = (n * 0.9933056200098587) * s;
    if (crs.datum.kind == DatumKind::ShiftedDatum) {
      x = x + crs.datum.dx_m;
      y = y + crs.datum.dy_m;
      z = z + crs.datum.dz_m;
    }
    // From here on the axes must be those of the target datum, both for the way back to degrees
    // and for the projection.
    a = crs.datum.a_m;
    b = crs.datum.b_m;
    const GeodeticPoint g = geocentric_to_geodetic(a, b, x, y, z);
    lon_deg = g.lon_deg;
    lat_deg = g.lat_deg;
  }

  switch (crs.projection) {
    case ProjectionKind::Geographic:
      return {lon_deg, lat_deg};
    case ProjectionKind::PseudoMercator: {
      const double x = (lon_deg * kDegToRad) * a + 0.0;  // + 0.0 turns -0 into 0
      const double y = fdlibm_log(fdlibm_tan((lat_deg * kDegToRad) * 0.5 + 0.7853981633974483)) * a + 0.0;
      return {x, y};
    }
    case ProjectionKind::TransverseMercator:
    case ProjectionKind::Polyconic:
      break;
  }

  // Shared by the transverse Mercator and polyconic projections: the
  // longitude from the central meridian within one turn, and the meridian
  // distance M (in units of a).
  double lam = lon_deg * kDegToRad - crs.lon0_deg * kDegToRad;
  // Brings lam into about -180 to 180 degrees: longitude 316 in zone 23 is 361 degrees from the
  // meridian, floor(361 / 360 + 0.5) is 1, and 1 degree remains.
  lam = lam - std::floor(lam / kTwoPi + 0.5) * kTwoPi;
  const double phi = lat_deg * kDegToRad;
  const double es = 1.0 - (b * b) / (a * a);
  const double l = ((0.01068115234375 * es + 0.01953125) * es + 0.046875) * es;
  const double en0 = 1.0 - (0.25 + l) * es;
  const double en1 = (0.75 - l) * es;
  const double en2 = (0.46875 - (0.007120768229166667 * es + 0.013020833333333334) * es) * (es * es);
  const double en3 = (-0.005696614583333333 * es + 0.3645833333333333) * ((es * es) * es);
  const double en4 = (((es * es) * es) * es) * 0.3076171875;
  const double s = fdlibm_sin(phi);
  const double c = fdlibm_cos(phi);
  const double s2 = s * s;
  // Both terms vanish at latitude 0, so m is exactly 0 there and the northing starts from fn.
  const double m = phi * en0 - (((en4 * s2 + en3) * s2 + en2) * s2 + en1) * (c * s);
  const double fe = crs.false_easting_m, fn = crs.false_northing_m;

  double x, y;
  if (crs.projection == ProjectionKind::TransverseMercator) {
    const double t = std::fabs(c) > 1e-10 ? s / c : 0.0;
    const double tt = t * t;
    const double esp = es / (1.0 - es);
    const double n = (esp * c) * c;
    // Only al is divided by the root; als below is the square of the undivided c * lam, not of al.
    const double al = (c * lam) / std::sqrt(1.0 - (es * s) * s);
    const double als = (c * lam) * (c * lam);
    const double p = ((((179.0 - tt) * tt - 479.0) * tt + 61.0) * (als * 0.023809523809523808) +
                      ((14.0 - 58.0 * tt) * n + ((tt - 18.0) * tt + 5.0))) *
                         (0.05 * als) +
                     ((1.0 - tt) + n);
    // On the central meridian al and als are 0, which leaves x at exactly fe and y at fn plus the
    // scaled meridian distance.
    x = fe + ((p * (0.16666666666666666 * als) + 1.0) * al) * (crs.k0 * a);
    const double q = ((((543.0 - tt) * tt - 3111.0) * tt + 1385.0) * (0.017857142857142856 * als) +
                      ((270.0 - 330.0 * tt) * n + ((tt - 58.0) * tt + 61.0))) *
                         (0.03333333333333333 * als) +
                     ((4.0 * n + 9.0) * n + (5.0 - tt));
    y = fn + (crs.k0 * a) * ((q * (0.08333333333333333 * als) + 1.0) * (((s * al) * lam) * 0.5) + m);
  } else if (std::fabs(phi) <= 1e-10) {
    // The general formula divides by s, which is 0 on the equator, so that parallel is mapped
    // directly as a straight line.
    x = lam * a + fe;
    y = fn;
  } else {
    // At the poles ms becomes 0, so x is fe for any longitude and y depends on m alone.
    const double ms = std::fabs(c) > 1e-10 ? (c / std::sqrt(1.0 - es * s2)) / s : 0.0;
    const double u = lam * s;
    x = (fdlibm_sin(u) * ms) * a + fe;
    y = ((1.0 - fdlibm_cos(u)) * ms + m) * a + fn;
  }

  // Applied last, to the complete coordinates. At x = 500000 the addition is two units in the last
  // place and the division takes back about 1.9, so rounding restores 500000; a northing of
  // 5,000,000 ends one unit higher.
  if (crs.south_adjustment) {
    // 2^-33, 2^-29 and 1 + 2^-52.
    x = (x + 1.1641532182693481e-10) / 1.0000000000000002;
    y = (y + 1.862645149230957e-09) / 1.0000000000000002;
  }
  return {x, y};
}

}  // namespace velkora
