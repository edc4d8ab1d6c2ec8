# Writes the bit set of the embedded population grid (102,960 bytes) to the
# file named by the first argument: one bit per quarter-degree cell of
# latitudes -58..85 and longitudes -180..180, set when any land polygon of the
# world map of the R package 'maps' (Natural Earth 1:50m, public domain) meets
# the cell, boundary contact included. See README.md beside this script.
#
#   Rscript make_land_mask.R grid.bin
#
# Needs the Debian packages r-cran-maps and r-cran-sf; about 90 s.
args <- commandArgs(trailingOnly = TRUE)
stopifnot(length(args) == 1)
suppressMessages({
  library(maps)
  library(sf)
})
sf_use_s2(FALSE)  # plane geometry on degrees: cells are degree rectangles

n_cols <- 1440L
n_rows <- 572L
south <- -58
west <- -180

# Polygons cut at the antimeridian, so that every ring lies in [-180, 180].
m <- map("world", fill = TRUE, plot = FALSE, wrap = c(-180, 180))
breaks <- c(0L, which(is.na(m$x)), length(m$x) + 1L)
rings <- lapply(seq_len(length(breaks) - 1L), function(i) {
  idx <- (breaks[i] + 1L):(breaks[i + 1L] - 1L)
  xy <- cbind(m$x[idx], m$y[idx])
  if (any(xy[1, ] != xy[nrow(xy), ])) xy <- rbind(xy, xy[1, ])
  xy
})
rings <- rings[vapply(rings, nrow, 1L) >= 4L]
land <- st_make_valid(st_sfc(lapply(rings, function(r) st_polygon(list(r)))))

# st_make_grid orders cells row by row from the south-west corner, west to
# east within a row.
cells <- st_make_grid(st_bbox(c(xmin = west, ymin = south, xmax = 180, ymax = 85)),
                      cellsize = 0.25, n = c(n_cols, n_rows))
stopifnot(length(cells) == n_cols * n_rows)
land_cell <- lengths(st_intersects(cells, land)) > 0

# Cell k (from 0) is row k %/% 1440 counted from the south, column k %% 1440;
# its bit is (571 - row) * 1440 + column.
k <- seq_along(land_cell) - 1L
bit <- (n_rows - 1L - k %/% n_cols) * n_cols + k %% n_cols
bits <- logical(n_cols * n_rows)
bits[bit + 1L] <- land_cell
# packBits puts element 1 in the least significant bit of byte 1.
raw_bits <- packBits(bits, type = "raw")
stopifnot(length(raw_bits) == 102960L)
writeBin(raw_bits, args[1])
cat(sum(land_cell), "populated cells written to", args[1], "\n")
