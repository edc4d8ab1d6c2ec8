# rs_gtfs_files and rs_gtfs_errors: the feeds of a directory and their
# validation findings, without a network.

columns <- c("file", "line", "type", "field", "id", "priority")

# The text of the error `expr` raises, or NA.
error_text <- function(expr) tryCatch({
  force(expr)
  NA_character_
}, error = conditionMessage)

test_that("rs_gtfs_files lists the .zip entries of a directory in listing order", {
  d <- tempfile("feeds")
  dir.create(d)
  on.exit(unlink(d, recursive = TRUE))
  for (f in c("b.zip", "a.zip", "UPPER.ZIP", "notes.zip.txt")) writeLines("x", file.path(d, f))
  dir.create(file.path(d, "folder.zip"))
  got <- velkora:::rs_gtfs_files(d)
  expect_type(got, "character")
  expect_setequal(basename(got), c("a.zip", "b.zip", "folder.zip"))
  expect_identical(got, file.path(d, basename(got)))
  # The order is the system's, as the network build meets the files.
  listed <- system2("ls", c("-f", shQuote(d)), stdout = TRUE)
  expect_identical(basename(got), listed[grepl("\\.zip$", listed)])
  expect_identical(velkora:::rs_gtfs_files(paste0(d, "/")), got)

  empty <- tempfile("nofeeds")
  dir.create(empty)
  on.exit(unlink(empty, recursive = TRUE), add = TRUE)
  expect_identical(velkora:::rs_gtfs_files(empty), character(0))
})

test_that("rs_gtfs_files names the directory it cannot list", {
  missing <- file.path(tempdir(), "no-such-dir")
  expect_identical(error_text(velkora:::rs_gtfs_files(missing)), paste0(missing, ": No such file or directory"))
  expect_error(velkora:::rs_gtfs_files(c("a", "b")))
})

test_that("rs_gtfs_errors with no paths gives six empty columns", {
  got <- velkora:::rs_gtfs_errors(character(0))
  expect_identical(names(got), columns)
  expect_identical(names(attributes(got)), "names")
  expect_identical(lapply(got, typeof), list(file = "character", line = "integer", type = "character",
                                            field = "character", id = "character", priority = "character"))
  expect_true(all(lengths(got) == 0))
})

test_that("rs_gtfs_errors gives the findings of the feeds in order", {
  skip_without_shared_data()
  testagency <- shared_data("gtfs-misc", "testagency.zip")
  sample <- shared_data("beatty", "sample-feed.zip")
  got <- velkora:::rs_gtfs_errors(c(testagency, sample))
  expect_identical(names(got), columns)
  expect_identical(names(attributes(got)), "names")
  # Two unreadable direction_id values, eight stops at sea, then the sample
  # feed's empty shapes.txt.
  expect_identical(got$file, c("trips", "trips", rep("stops", 8), "shapes"))
  expect_identical(got$line, c(32L, 33L, 3L, 4L, 5L, 6L, 7L, 26L, 25L, 2L, 0L))
  expect_identical(got$type, c("NumberParseError", "NumberParseError", rep("SuspectStopLocationError", 8),
                               "EmptyTableError"))
  expect_identical(got$field, c("direction_id", "direction_id", rep("stop_id", 8), NA))
  expect_identical(got$id, c(NA, NA, "A", "B", "C", "D", "E", "entrance_a", "entrance_b", "station", NA))
  expect_identical(got$priority, c("HIGH", "HIGH", rep("MEDIUM", 9)))

  # Feed by feed, the same rows.
  one <- velkora:::rs_gtfs_errors(testagency)
  two <- velkora:::rs_gtfs_errors(sample)
  expect_identical(got, Map(c, one, two))

  # A feed without findings adds no row.
  good <- velkora:::rs_gtfs_errors(shared_data("atlanta", "atlanta-blue-green-line.gtfs.zip"))
  expect_true(all(lengths(good) == 0))
})

test_that("rs_gtfs_errors of rs_gtfs_files covers every feed of a directory", {
  skip_without_shared_data()
  dir <- shared_data("gtfs-misc")
  files <- velkora:::rs_gtfs_files(dir)
  expect_length(files, 8)
  all <- velkora:::rs_gtfs_errors(files)
  expect_identical(names(all), columns)
  per_feed <- lapply(files, velkora:::rs_gtfs_errors)
  expect_identical(length(all$line), sum(vapply(per_feed, function(r) length(r$line), 0L)))
  expect_true(all(all$priority %in% c("HIGH", "MEDIUM", "LOW", "UNKNOWN")))
  flex <- per_feed[[which(basename(files) == "lincoln-county-flex.gtfs.zip")]]
  expect_equal(sum(flex$type == "UnsupportedFlexError"), 2044 + 1022 + 56)
  expect_false(anyNA(all$line))
})

test_that("rs_gtfs_errors stops at the first feed it cannot read, with its text", {
  d <- tempfile("badfeeds")
  dir.create(d)
  on.exit(unlink(d, recursive = TRUE))
  text <- file.path(d, "notes.zip")
  writeLines("agency_id,agency_name", text)
  expect_identical(error_text(velkora:::rs_gtfs_errors(text)),
                   "notes.zip: malformed zip file: no end of central directory record")
  gone <- file.path(d, "gone.zip")
  good <- velkora:::rs_zip_texts("agency.txt", "agency_id,agency_name,agency_url,agency_timezone\r\n")
  writeBin(good, file.path(d, "good.zip"))
  expect_identical(error_text(velkora:::rs_gtfs_errors(c(file.path(d, "good.zip"), gone))),
                   paste0(gone, ": No such file or directory"))
  expect_error(velkora:::rs_gtfs_errors(NA_character_), "Must not be NA.", fixed = TRUE)
})

test_that("a report that runs out of memory names the feed and the member, and R goes on", {
  # A stop_times.txt of 300,000 distinct trips, whose report needs hundreds
  # of MB, checked in a child R whose address space allows 64 MB more than it
  # uses once the package is loaded.
  d <- tempfile("bigfeed")
  dir.create(d)
  on.exit(unlink(d, recursive = TRUE))
  rows <- paste0("a_trip_with_a_long_name_", seq_len(3e5), ",s,08:00:00,08:00:00,1", collapse = "\n")
  feed <- file.path(d, "big.zip")
  writeBin(velkora:::rs_zip_texts(c("agency.txt", "stop_times.txt"),
                                  c("agency_id\nA\n", paste0("trip_id,stop_id,arrival_time,departure_time,stop_sequence\n", rows))),
           feed)
  rm(rows)
  script <- file.path(d, "child.R")
  run_child <- function(lines, kib = NULL) {
    writeLines(c(sprintf(".libPaths(%s)", paste(deparse(.libPaths()), collapse = "")),
                 "suppressMessages(library(velkora))", lines), script)
    cmd <- paste(if (!is.null(kib)) sprintf("ulimit -v %d;", kib), "exec", shQuote(file.path(R.home("bin"), "Rscript")),
                 shQuote(script))
    system2("bash", c("-c", shQuote(cmd)), stdout = TRUE, stderr = TRUE)
  }
  vm_kib <- "as.numeric(sub('kB', '', sub('VmSize:', '', grep('^VmSize', readLines('/proc/self/status'), value = TRUE))))"
  base <- as.numeric(run_child(sprintf("cat(%s, '\\n')", vm_kib)))
  expect_true(is.finite(base))
  out <- run_child(c(
    sprintf("cat(tryCatch(velkora:::rs_gtfs_errors(%s), error = conditionMessage), '\\n')", deparse(feed)),
    "x <- sum(as.numeric(seq_len(1e6)))",  # R still works, and has its memory back
    "cat(x, nrow(as.data.frame(velkora:::rs_gtfs_errors(character(0)))), '\\n')"
  ), kib = base + 64 * 1024)
  expect_null(attr(out, "status"))
  expect_identical(trimws(out), c("big.zip: not enough memory to read stop_times.txt", "500000500000 0"))
})
