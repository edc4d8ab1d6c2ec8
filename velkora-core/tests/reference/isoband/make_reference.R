# Reference polygons of the isochrone bands, made with R isoband 0.2.7
# (Debian r-cran-isoband): for every block (origin, percentile) of each test
# surface, one isobands() call with all cutoffs (ascending, lower level -Inf)
# over the pixel coordinates of the cell centres; the ring points converted to
# longitude and latitude with the isochrones' own formula (same libm), put
# back, and iso_to_sfg() for the separation into polygons with holes.
#
# Usage: Rscript make_reference.R OUT.gz   (about 10 s)
# Format, one record per line, doubles in C99 hex ("%a", exact):
#   case NAME ZOOM WEST NORTH WIDTH HEIGHT N_ORIGINS P PERCENTILES...
#   cutoffs K C1 .. CK                     (canonical: finite, > 0, ascending)
#   times V1 .. VN                         (all blocks, the surface's layout)
#   band ORIGIN SLOT CUTOFF N_POLYGONS     (per block, cutoffs descending)
#   poly N_RINGS
#   ring N_POINTS X1 Y1 .. XN YN
#   error TEXT                             (the block's isoband error, if any)
suppressPackageStartupMessages(library(isoband))
stopifnot(packageVersion("isoband") == "0.2.7")
args <- commandArgs(TRUE)
out <- gzfile(args[1], "w")
hex <- function(v) sprintf("%a", v)
UNREACHED <- 2147483647

lon_lat <- function(x, y, zoom) {
  z2 <- 2^zoom
  s <- (y * 0.00390625) / z2
  list(x = ((x * 0.00390625) / z2) * 360 + (-180),
       y = (atan(sinh(pi - (s + s) * pi)) * 180) / pi)
}

write_case <- function(name, zoom, west, north, width, height, n_origins, percentiles,
                       cutoffs, times) {
  P <- length(percentiles)
  stopifnot(length(times) == n_origins * P * width * height, all(times >= 0),
            all(times == round(times)), !is.unsorted(cutoffs, strictly = TRUE))
  writeLines(paste("case", name, zoom, west, north, width, height, n_origins, P,
                   paste(percentiles, collapse = " ")), out)
  writeLines(paste("cutoffs", length(cutoffs), paste(hex(cutoffs), collapse = " ")), out)
  writeLines(paste("times", paste(format(times, scientific = FALSE, trim = TRUE), collapse = " ")), out)
  xs <- (west + seq_len(width)) - 0.5
  ys <- (north + seq_len(height)) - 0.5
  n <- width * height
  for (o in seq_len(n_origins) - 1) for (p in seq_len(P) - 1) {
    start <- (o * P + p) * n
    block <- as.numeric(times[start + seq_len(n)])
    z <- matrix(block, nrow = height, byrow = TRUE)
    res <- tryCatch({
      b <- isobands(x = xs, y = ys, z = z, levels_low = -Inf, levels_high = cutoffs)
      for (i in seq_along(b)) b[[i]][c("x", "y")] <- lon_lat(b[[i]]$x, b[[i]]$y, zoom)
      iso_to_sfg(b)
    }, error = function(e) conditionMessage(e))
    if (is.character(res)) {
      writeLines(paste("error", res), out)
      next
    }
    for (i in rev(seq_along(cutoffs))) {
      polys <- unclass(res[[i]])
      writeLines(paste("band", o, p, hex(cutoffs[i]), length(polys)), out)
      for (poly in polys) {
        writeLines(paste("poly", length(poly)), out)
        for (ring in poly)
          writeLines(paste("ring", nrow(ring), paste(hex(as.vector(t(ring))), collapse = " ")), out)
      }
    }
  }
}

set.seed(20240601)
# Hand-made blocks.
write_case("one-cell", 10, 0, 0, 1, 1, 1, 50, c(30), c(10))
write_case("one-row", 10, 1000, 2000, 5, 1, 1, 50, c(15, 30), c(0, 10, 20, 40, UNREACHED))
write_case("one-column", 10, 1000, 2000, 1, 5, 1, 50, c(15, 30), c(0, 10, 20, 40, UNREACHED))
write_case("all-inside", 10, 300, 400, 2, 2, 1, 50, c(30), c(10, 10, 10, 10))
write_case("all-outside", 10, 300, 400, 2, 2, 1, 50, c(30), c(30, 40, 30, UNREACHED))
write_case("unreached-centre", 10, 83000, 95000, 3, 3, 1, 50, c(30),
           c(10, 10, 10, 10, UNREACHED, 10, 10, 10, 10))
write_case("saddle", 10, 300, 400, 2, 2, 1, 50, c(20, 30), c(10, 40, 40, 10))
write_case("saddle-other", 10, 300, 400, 2, 2, 1, 50, c(20, 30), c(40, 10, 10, 40))
write_case("three-bands", 11, 166000, 190000, 4, 3, 1, 50, c(15, 30, 45),
           c(0, 10, 20, 35, 12, 14, 31, 50, 40, 44, 46, UNREACHED))

# Random blocks: ties, unreached cells, non-integer cutoffs, several origins
# and percentiles.
cutoff_sets <- list(c(15, 30, 45, 60), c(7.5, 12.25, 20), c(1, 2, 3), c(0.5, 10, 10.5, 59.999),
                    c(5, 25), c(33.3))
noise <- function(n, hi, unreached) {
  v <- sample(0:hi, n, replace = TRUE)
  v[runif(n) < unreached] <- UNREACHED
  v
}
# Minutes growing away from a random centre, with noise and unreached patches.
field <- function(width, height) {
  cx <- runif(1, 0, width); cy <- runif(1, 0, height); speed <- runif(1, 0.3, 2)
  g <- expand.grid(c = seq_len(width) - 1, r = seq_len(height) - 1)
  d <- sqrt((g$c - cx)^2 + (g$r - cy)^2) / speed + rnorm(nrow(g), 0, 2)
  v <- pmax(0, round(d))
  hx <- runif(1, 0, width); hy <- runif(1, 0, height); hr <- runif(1, 1, max(2, min(width, height) / 4))
  v[sqrt((g$c - hx)^2 + (g$r - hy)^2) < hr] <- UNREACHED
  v
}
k <- 0
for (dims in list(c(1, 7), c(7, 1), c(2, 3), c(3, 2), c(4, 4), c(5, 7), c(8, 6), c(10, 10),
                  c(13, 9), c(20, 20))) {
  for (rep in 1:3) {
    k <- k + 1
    w <- dims[1]; h <- dims[2]
    no <- sample(1:2, 1); P <- sample(1:2, 1)
    cuts <- cutoff_sets[[sample(length(cutoff_sets), 1)]]
    hi <- sample(c(3, 10, 40, 70), 1)
    write_case(sprintf("noise-%d", k), sample(9:12, 1), sample(0:200000, 1), sample(0:200000, 1),
               w, h, no, sort(sample(c(5, 25, 50, 75, 95), P)), cuts,
               noise(no * P * w * h, hi, sample(c(0, 0.1, 0.3), 1)))
  }
}
for (dims in list(c(30, 40), c(50, 50), c(1, 200), c(200, 1), c(60, 45))) {
  k <- k + 1
  w <- dims[1]; h <- dims[2]
  write_case(sprintf("field-%d", k), 10, 83000, 95000, w, h, 2, c(25, 50), c(15, 30, 45, 60),
             c(field(w, h), field(w, h), field(w, h), field(w, h)))
}
write_case("noise-60", 10, 83000, 95000, 60, 60, 1, 50, c(15, 30, 45, 60), noise(3600, 70, 0.05))
write_case("field-200", 10, 83000, 95000, 200, 200, 1, 50, c(10, 22.5, 45, 60), field(200, 200))
close(out)
