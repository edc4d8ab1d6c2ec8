// raster_info: what velkora reads in an elevation raster.
//
//   raster_info FILE [LON LAT]...   the description, then the value at each WGS 84 point
//   raster_info FILE -              points read as "LON LAT" lines from standard input
//
// The description uses GDAL's words and order (gdalinfo -json): size, block,
// type, compression, predictor, geotransform (origin x, pixel width, 0,
// origin y, 0, -pixel height), nodata; each point prints the same value that
// `gdallocationinfo -valonly -wgs84 FILE LON LAT` does, or "no pixel" / the
// error text. src/elevation/raster_gdal_test.cpp checks the same readings
// against GDAL's committed output.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "numerics/number_text.hpp"
#include "elevation/tiff.hpp"

using namespace velkora;

namespace {

const char* type_name(const ElevationRaster& r) {
  switch (r.sample_kind) {
    case SampleKind::Unsigned:
      return r.bits_per_sample == 8 ? "Byte" : r.bits_per_sample == 16 ? "UInt16" : "UInt32";
    case SampleKind::Signed:
      return r.bits_per_sample == 16 ? "Int16" : "Int32";
    case SampleKind::Float:
      return r.bits_per_sample == 32 ? "Float32" : "Float64";
  }
  return "?";
}

const char* compression_name(TiffCompression c) {
  switch (c) {
    case TiffCompression::Uncompressed:
      return "NONE";
    case TiffCompression::Lzw:
      return "LZW";
    case TiffCompression::Deflate:
      return "DEFLATE";
    case TiffCompression::PackBits:
      return "PACKBITS";
  }
  return "?";
}

std::string num(double v) { return plain_number_text(v); }

void print_point(const ElevationRaster& r, double lon, double lat) {
  const ProjectedPoint p = to_raster_crs(r.crs, lon, lat);
  const auto v = read_pixel(r, p.x, p.y);
  std::cout << "value " << num(lon) << " " << num(lat) << " ";
  if (!v)
    std::cout << "error: " << v.error();
  else if (!*v)
    std::cout << "no pixel";
  else
    std::cout << num(**v);
  std::cout << "\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || (argc > 3 && argc % 2 != 0) || (argc == 3 && std::string(argv[2]) != "-")) {
    std::cerr << "usage: raster_info FILE [LON LAT]...  |  raster_info FILE -\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << argv[1] << ": cannot open\n";
    return 1;
  }
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto r = parse_geotiff(bytes);
  if (!r) {
    std::cerr << argv[1] << ": " << r.error() << "\n";
    return 1;
  }
  const GeoTransform& g = r->transform;
  std::cout << "file " << argv[1] << "\n"
            << "format " << (r->bigtiff ? "BigTIFF" : "TIFF") << " "
            << (r->byte_order == ByteOrder::Big ? "big-endian" : "little-endian") << "\n"
            << "size " << r->width << " " << r->height << "\n"
            << "block " << r->block_width << " " << r->block_height << " (" << (r->tiled ? "tiles" : "strips")
            << ", " << r->n_blocks << " blocks)\n"
            << "type " << type_name(*r) << "\n"
            << "compression " << compression_name(r->compression) << "\n"
            << "predictor " << r->predictor << "\n"
            << "geotransform " << num(g.west) << " " << num(1.0 / g.inv_x_scale) << " 0 " << num(g.south + g.extent_y)
            << " 0 " << num(1.0 / g.neg_inv_y_scale) << "\n"
            << "crs " << describe_crs(r->crs) << "\n"
            << "nodata " << (r->no_data ? num(*r->no_data) : "none") << "\n";
  if (argc == 3) {
    std::string line;
    while (std::getline(std::cin, line)) {
      std::istringstream ls(line);
      double lon, lat;
      if (ls >> lon >> lat) print_point(*r, lon, lat);
    }
  } else {
    for (int i = 2; i + 1 < argc; i += 2) print_point(*r, std::stod(argv[i]), std::stod(argv[i + 1]));
  }
  return 0;
}
