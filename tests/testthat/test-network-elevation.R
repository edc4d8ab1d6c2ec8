# The elevation step of the network build, seen from R: the model that
# rs_network_info reports, the warnings of rs_network_build_warnings, the
# slope costs that reach street travel times, and the refusals of rasters.

# A data directory with a copy of an area's .pbf and, optionally, its raster
# (or any other file) under the name given.
elevation_dir <- function(area, files = list()) {
  dir <- tempfile(paste0("velkora-", area, "-"))
  dir.create(dir)
  file.copy(list.files(shared_data(area), pattern = "\\.pbf$", full.names = TRUE), dir)
  for (name in names(files)) {
    if (is.na(files[[name]])) file.create(file.path(dir, name)) else file.copy(files[[name]], file.path(dir, name))
  }
  dir
}

andorra_dem <- function() shared_data("andorra", "andorra-srtm3-4326-deflate-pred2-tiled.tif")

test_that("a raster gives the model and its warnings, the same on every thread count", {
  skip_without_shared_data()
  dir <- elevation_dir("andorra", list(dem.tif = andorra_dem()))
  for (model in c("tobler", "Minetti")) {
    one <- velkora:::rs_build_network(dir, 1L, model)
    eight <- velkora:::rs_build_network(dir, 8L, model)
    expect_identical(velkora:::rs_network_info(one)$elevation, toupper(model))
    w <- velkora:::rs_network_build_warnings(one)
    expect_identical(velkora:::rs_network_build_warnings(eight), w)
    # SRTM voids (-32768) lie under some streets.
    expect_length(w, 1)
    expect_match(w, "^of the [0-9]+ elevation samples on the network, [0-9]+ with a value beyond \\+/-3276\\.7 m, ")
    expect_match(w, "fill the voids or crop the raster$")
  }
  none <- velkora:::rs_build_network(dir, 0L, "NONE")
  expect_identical(velkora:::rs_network_info(none)$elevation, "NONE")
  expect_identical(velkora:::rs_network_build_warnings(none), character(0))
})

test_that("slope costs change walking times on hills", {
  skip_without_shared_data()
  dir <- elevation_dir("andorra", list(dem.tif = andorra_dem()))
  # Points in the valley of Andorra la Vella (the first, at about 1,024 m on
  # the raster) and up its slopes (the fifth, at about 1,203 m).
  lat <- c(42.5063, 42.5100, 42.5132, 42.5040, 42.5090)
  lon <- c(1.5218, 1.5300, 1.5380, 1.5120, 1.5170)
  ttm <- function(model) {
    n <- velkora:::rs_build_network(dir, 2L, model)
    r <- velkora:::rs_street_ttm(n, lat, lon, lat, lon, "WALK", 3.6, 12, 2L, 120L, 1L, NULL, NULL)
    # Every pair is reached, so the rows are the 25 cells in order.
    expect_identical(r$from, rep(1:5, each = 5))
    expect_identical(r$to, rep(1:5, 5))
    matrix(r$time, 5, 5, byrow = TRUE)
  }
  flat <- ttm("NONE")
  tobler <- ttm("TOBLER")
  minetti <- ttm("MINETTI")
  expect_false(identical(flat, tobler))
  expect_false(identical(flat, minetti))
  expect_false(identical(tobler, minetti))
  # A point and itself lie on one edge: the along-edge time takes no slope.
  expect_identical(diag(tobler), diag(flat))
  expect_identical(diag(minetti), diag(flat))
  # Hills cost time in both models, Minetti's energy cost more than Tobler's
  # speeds; and with Minetti climbing out of the valley is slower than coming
  # down, which the flat network cannot tell apart.
  off <- row(flat) != col(flat)
  expect_gt(sum(tobler[off]), sum(flat[off]))
  expect_gt(sum(minetti[off]), sum(tobler[off]))
  expect_identical(flat[1, 5], flat[5, 1])
  expect_gt(minetti[1, 5], minetti[5, 1])
})

test_that("refused rasters reach R with their texts, and NONE never reads them", {
  skip_without_shared_data()
  variants <- shared_data("dem-variants")
  expect_refused <- function(files, text) {
    dir <- elevation_dir("beatty", files)
    expect_error(velkora:::rs_build_network(dir, 1L, "TOBLER"), gsub("{dir}", dir, text, fixed = TRUE), fixed = TRUE)
    expect_true(velkora:::rs_network_valid(velkora:::rs_build_network(dir, 1L, "NONE")))
  }
  expect_refused(list(dem.tiff = andorra_dem()),
                 "{dir}/dem.tiff: the name of an elevation raster must end in .tif, not .tiff: rename it to .tif")
  expect_refused(list(dem.tif = andorra_dem(), dem.tiff = andorra_dem()),
                 paste0("{dir}: the directory has 2 elevation rasters (dem.tif, dem.tiff); only one can be used, ",
                        "so keep exactly one"))
  expect_refused(list(dem.tif = andorra_dem(), dem.prj = NA),
                 paste0("{dir}/dem.tif: the raster has a dem.prj file next to it, whose coordinate reference ",
                        "system would take the place of the GeoTIFF's, and which velkora does not read; remove it ",
                        "(the GeoTIFF's own system is then used)"))
  expect_refused(list(dem.tif = file.path(variants, "portland-ned-4269-original.tif")),
                 paste0("{dir}/dem.tif: the raster is in EPSG:4269, a coordinate reference system whose transform ",
                        "velkora does not implement; supported: EPSG:4326 (WGS 84), 4674 (SIRGAS 2000), 4618 ",
                        "(SAD69), 4225 (Corrego Alegre 1970-72), 32601-32660 and 32701-32760 (WGS 84 / UTM), ",
                        "31965-31985, 6210, 6211 and 5396 (SIRGAS 2000 / UTM), 5880 (SIRGAS 2000 / Brazil ",
                        "Polyconic), 29168-29172 and 29187-29195 (SAD69 / UTM), 22521-22525 (Corrego Alegre ",
                        "1970-72 / UTM) and 3857 (WGS 84 / Pseudo-Mercator); reproject the raster to one of them, ",
                        "for instance to WGS 84 (gdalwarp -t_srs EPSG:4326)"))
  expect_refused(list(dem.tif = file.path(variants, "portland-ned-4326-lzw-pred3-REFUSED.tif")),
                 "{dir}/dem.tif: LZW compression with the floating-point predictor is not supported; use Deflate")
  # A raster that lies elsewhere reads 0 m everywhere: no slope, no warning.
  dir <- elevation_dir("beatty", list(dem.tif = andorra_dem()))
  n <- velkora:::rs_build_network(dir, 1L, "TOBLER")
  expect_identical(velkora:::rs_network_info(n)$elevation, "TOBLER")
  expect_identical(velkora:::rs_network_build_warnings(n), character(0))
})
