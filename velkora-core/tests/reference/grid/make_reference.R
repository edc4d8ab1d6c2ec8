# Reference values of the isochrone grid's pixel formulas, evaluated in R
# (same platform libm: tan, cos, log, sinh, atan) in exactly the order the
# grid writes them, and the same points projected by GDAL
# (gdaltransform -s_srs EPSG:4326 -t_srs EPSG:3857, Debian gdal-bin).
#
# Usage: Rscript make_reference.R OUT.gz   (a few seconds)
# Inputs are whole 1e-7 degrees (divided by 1e7 as doubles, as the network's
# bounding box is); doubles of R in C99 hex ("%a", exact); GDAL's metres as
# it prints them. One record per line:
#   p ZOOM LAT_E7 LON_E7 X Y GX GY     pixel coordinates of a point
#   c ZOOM WEST NORTH WIDTH HEIGHT CELL LAT LON GX GY
#                                      centre of one cell of a grid, and the
#                                      centre projected by GDAL
args <- commandArgs(TRUE)
stopifnot(length(args) == 1, nzchar(Sys.which("gdaltransform")))
out <- gzfile(args[1], "w")
hex <- function(v) sprintf("%a", v)
set.seed(27)
N <- 10000

# ((lon + 180) / 360) * 2^z * 256 and (1 - ln(1 / cos t + tan t) / pi) * 2^(z - 1) * 256.
px <- function(lon, z) ((lon + 180) / 360) * 2^z * 256
py <- function(lat, z) {
  theta <- lat * 0.017453292519943295
  t <- tan(theta)
  c <- cos(theta)
  s <- 1 / c + t
  l <- log(s)
  (1 - l / 3.141592653589793) * 2^(z - 1) * 256
}

gdal_metres <- function(lon, lat) {
  inp <- tempfile()
  writeLines(sprintf("%.17g %.17g", lon, lat), inp)
  res <- system2("gdaltransform", c("-s_srs", "EPSG:4326", "-t_srs", "EPSG:3857", "-output_xy"),
                 stdin = inp, stdout = TRUE)
  unlink(inp)
  stopifnot(length(res) == length(lon))
  do.call(rbind, strsplit(trimws(res), " +"))
}

# Points: anywhere on the web-mercator plane, plus the equator, the
# meridian and both ends of the longitude range.
zoom <- sample(9:12, N, replace = TRUE)
lat_e7 <- c(0L, 0L, 123456789L, -850000000L, 850000000L,
            as.integer(round(runif(N - 5, -850000000, 850000000))))
lon_e7 <- c(0L, -1800000000L, 1800000000L, 0L, 1234567L,
            as.integer(round(runif(N - 5, -1800000000, 1800000000))))
lat <- lat_e7 / 1e7
lon <- lon_e7 / 1e7
g <- gdal_metres(lon, lat)
writeLines(paste("p", zoom, lat_e7, lon_e7, hex(px(lon, zoom)), hex(py(lat, zoom)), g[, 1], g[, 2]), out)

# Cells: random grids of up to 2,500 x 2,000 cells on the plane, a random
# cell each (the first and last cells of the first grids).
zoom <- sample(9:12, N, replace = TRUE)
side <- 256 * 2^zoom
width <- sample.int(2500, N, replace = TRUE)
height <- sample.int(2000, N, replace = TRUE)
west <- floor(runif(N) * (side - width + 1))
north <- floor(runif(N) * (side - height + 1))
cell <- floor(runif(N) * width * height)
cell[1] <- 0
cell[2] <- width[2] * height[2] - 1
cell[3] <- width[3]
r <- cell %/% width
col <- cell %% width
two_z <- 2^zoom
a <- (north + r) + 0.5
n <- 3.141592653589793 - 2 * (a / 256 * 3.141592653589793) / two_z
clat <- atan(sinh(n)) * 57.29577951308232
clon <- ((west + col) + 0.5) / (two_z * 256) * 360 - 180
g <- gdal_metres(clon, clat)
writeLines(paste("c", zoom, format(west, scientific = FALSE, trim = TRUE), format(north, scientific = FALSE, trim = TRUE),
                 width, height, format(cell, scientific = FALSE, trim = TRUE), hex(clat), hex(clon), g[, 1], g[, 2]),
           out)
close(out)
