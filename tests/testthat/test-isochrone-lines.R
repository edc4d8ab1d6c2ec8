# rs_isochrone_lines: line isochrones from an origin-major integer matrix of
# minutes to street edges. It needs no network.

lines_of <- function(n_origins, n_edges, minutes, cutoffs) {
  velkora:::rs_isochrone_lines(n_origins, n_edges, minutes, cutoffs)
}

empty_lines <- list(origin = integer(), edge = integer(), travel_time = integer(), isochrone = double())

test_that("each reached edge takes the smallest cutoff at or above its minutes", {
  cases <- data.frame(minutes = c(15L, 16L, 1L, 30L, 45L, 46L), want = c(15, 30, 15, 30, 45, NA))
  for (i in seq_len(nrow(cases))) {
    res <- lines_of(1L, 1L, cases$minutes[i], c(30, 15, 15, 45))
    if (is.na(cases$want[i])) {
      expect_identical(res, empty_lines)
    } else {
      expect_identical(res, list(origin = 1L, edge = 1L, travel_time = cases$minutes[i],
                                 isochrone = cases$want[i]))
    }
  }
})

test_that("NA, zero and negative minutes give no row", {
  res <- lines_of(2L, 3L, c(NA, 0L, -4L, 5L, NA, 7L), 10)
  expect_identical(res, list(origin = c(2L, 2L), edge = c(3L, 1L), travel_time = c(7L, 5L),
                             isochrone = c(10, 10)))
  expect_identical(lines_of(1L, 3L, c(NA, 0L, -1L), 10), empty_lines)
})

test_that("the rows of one origin go by cutoff and time descending, then by edge", {
  res <- lines_of(1L, 4L, c(10L, 40L, 14L, 10L), c(15, 45))
  expect_identical(res, list(origin = rep(1L, 4), edge = c(2L, 3L, 1L, 4L),
                             travel_time = c(40L, 14L, 10L, 10L), isochrone = c(45, 15, 15, 15)))
  # Random matrices: origins ascending, each in order(-isochrone, -travel_time, edge).
  set.seed(27)
  for (k in 1:20) {
    n_o <- sample(1:6, 1)
    n_e <- sample(1:40, 1)
    m <- sample(c(NA, -2:60), n_o * n_e, replace = TRUE)
    cutoffs <- sort(sample(c(0, 5, 12.5, 20, 30, 45), sample(1:4, 1)))
    if (!any(cutoffs > 0)) cutoffs <- c(cutoffs, 30)
    res <- lines_of(n_o, n_e, as.integer(m), cutoffs)
    positive <- sort(unique(cutoffs[cutoffs > 0]))
    o <- rep(seq_len(n_o), each = n_e)
    e <- rep(seq_len(n_e), n_o)
    keep <- !is.na(m) & m > 0 & m <= max(positive)
    band <- vapply(m[keep], function(v) positive[positive >= v][1], 0)
    want <- data.frame(origin = o[keep], edge = e[keep], travel_time = as.integer(m[keep]), isochrone = band)
    want <- want[order(want$origin, -want$isochrone, -want$travel_time, want$edge), ]
    expect_identical(res, as.list(`rownames<-`(want, NULL)))
  }
})

test_that("counts convert as integer scalars, below 1 counting as 0", {
  expect_identical(lines_of(2, 1L, c(3L, 4L), 10)$origin, 1:2)
  expect_error(lines_of(2.5, 1L, c(3L, 4L), 10),
               "^Failed to convert a float to a whole number: not a whole number. Actual value received: 2.5$")
  expect_identical(lines_of(-3L, 5L, integer(), 10), empty_lines)
  expect_identical(lines_of(3L, -3L, integer(), 10), empty_lines)
  expect_error(lines_of(-3L, 2L, 1L, 10), "^a matrix of 0 x 2 needs 0 values, got 1$", fixed = FALSE)
})

test_that("bad cutoffs come before a matrix of the wrong size", {
  expect_error(lines_of(2L, 3L, 1:5, 30), "^a matrix of 2 x 3 needs 6 values, got 5$")
  expect_error(lines_of(2L, 3L, 1:5, c(30, -1, NaN)), "^cutoffs must be finite and at least 0, got -1$")
  expect_error(lines_of(2L, 3L, 1:5, c(0, -0)), "^cutoffs must contain at least one value greater than 0$")
  expect_error(lines_of(2L, 3L, 1:5, double()), "^cutoffs must have at least one value$")
  expect_error(lines_of(2L, 3L, 1:5, NA_real_), "^cutoffs must be finite and at least 0, got NaN$")
})

test_that("minutes and cutoffs must be of their R types", {
  expect_error(lines_of(1L, 2L, c(3, 4), 10), "^Expected Integers got")
  expect_error(lines_of(1L, 2L, c(3L, 4L), 10L), "^Expected Doubles got")
  expect_error(lines_of(NA_integer_, 2L, c(3L, 4L), 10), "Must not be NA")
})
