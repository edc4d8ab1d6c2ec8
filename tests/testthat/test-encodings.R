# R strings reach the library in UTF-8 whatever encoding they declare, and
# result texts never hold a NUL.

latin1 <- function(s) { Encoding(s) <- "latin1"; s }
bytes <- function(s) { Encoding(s) <- "bytes"; s }
cafe_latin1 <- latin1("caf\xe9")
cafe_utf8 <- enc2utf8(cafe_latin1)

test_that("latin1, UTF-8 and native strings read as the same UTF-8 text through every string kind", {
  native <- enc2native(cafe_utf8)
  for (s in list(cafe_latin1, cafe_utf8, native)) {
    # V and L: table texts and column names.
    text <- velkora:::rs_fwrite(setNames(list(c(s, "x")), s))
    expect_identical(charToRaw(text), charToRaw(paste0(cafe_utf8, "\r\n", cafe_utf8, "\r\nx\r\n")))
    # V: the member names and texts of a zip archive, read back by R's unzip.
    zip <- velkora:::rs_zip_texts(paste0(s, ".txt"), s)
    f <- tempfile(fileext = ".zip")
    writeBin(zip, f)
    d <- tempfile()
    utils::unzip(f, exdir = d)
    expect_identical(charToRaw(list.files(d)), charToRaw(paste0(cafe_utf8, ".txt")))
    expect_identical(readBin(file.path(d, list.files(d)), "raw", 100), charToRaw(cafe_utf8))
    unlink(c(f, d), recursive = TRUE)
    # V: ids quoted in a refusal.
    err <- tryCatch(velkora:::rs_check_output_ids(c(s, paste0(s, "/"))), error = conditionMessage)
    expect_true(grepl(paste0("\"", cafe_utf8, "/\""), err, fixed = TRUE), info = err)
    # s: a path in an error text.
    err <- tryCatch(velkora:::rs_gtfs_files(file.path(tempdir(), s)), error = conditionMessage)
    expect_identical(err, paste0(file.path(tempdir(), cafe_utf8), ": No such file or directory"))
  }
})

test_that("bytes strings, and native strings in a UTF-8 session, keep the invalid-UTF-8 rule", {
  text <- velkora:::rs_fwrite(list(a = bytes("caf\xe9")))
  expect_identical(charToRaw(text), charToRaw("a\r\ncaf\ufffd\r\n"))
  if (l10n_info()$`UTF-8`) {
    native <- rawToChar(as.raw(c(0x61, 0xff, 0xfe, 0x62)))
    expect_identical(Encoding(native), "unknown")
    expect_identical(charToRaw(velkora:::rs_fwrite(list(a = native))), charToRaw("a\r\na\ufffd\ufffdb\r\n"))
  }
})

test_that("deferred strings, compact sequences and wrappers convert as plain vectors", {
  deferred <- as.character(c(5, 6.5))
  expect_identical(velkora:::rs_fwrite(list(a = deferred, b = 1:2)), "a,b\r\n5,1\r\n6.5,2\r\n")
  expect_identical(velkora:::rs_fwrite(list(a = factor(1:3))), "a\r\n1\r\n2\r\n3\r\n")
  expect_null(velkora:::rs_check_output_ids(as.character(1:3)))
  expect_null(velkora:::rs_check_output_ids(factor(1:3)))
  err <- tryCatch(velkora:::rs_check_output_ids(factor(c("a", "b/c"))), error = conditionMessage)
  expect_match(err, "\"b/c\"", fixed = TRUE)
  # A wrapper object (a sorted view of a vector) as a table column.
  w <- sort(c(3L, 1L, 2L))
  expect_identical(velkora:::rs_fwrite(list(w = w)), "w\r\n1\r\n2\r\n3\r\n")
  # Scalars of every kind from compact sequences and deferred strings.
  dir <- as.character(tempdir())
  expect_identical(velkora:::rs_gtfs_files(dir), velkora:::rs_gtfs_files(paste0(dir, "")))
  expect_error(velkora:::rs_find_snap(NULL, 1, 1, (1:2)[1], as.character(1L)), "not a velkora network")
})

test_that("a NUL in a GTFS id becomes U+FFFD in the findings", {
  skip_without_shared_data()
  d <- tempfile("nul-feed")
  dir.create(d)
  on.exit(unlink(d, recursive = TRUE))
  utils::unzip(shared_data("gtfs-misc", "testagency.zip"), exdir = d)
  stops <- readBin(file.path(d, "stops.txt"), "raw", 1e6)
  # The id "A" of the third line becomes "A\0B".
  lines <- strsplit(rawToChar(stops), "\n", fixed = TRUE)[[1]]
  at <- which(startsWith(lines, "A,"))[1]
  expect_false(is.na(at))
  before <- charToRaw(paste0(paste(lines[seq_len(at - 1)], collapse = "\n"), "\n"))
  rest <- stops[(length(before) + 2):length(stops)]
  writeBin(c(before, charToRaw("A"), as.raw(0), charToRaw("B"), rest), file.path(d, "stops.txt"))
  zip <- file.path(d, "feed.zip")
  rc <- system2("python3", c("-c", shQuote(paste0(
    "import zipfile,os,sys; d=sys.argv[1]; z=zipfile.ZipFile(os.path.join(d,'feed.zip'),'w');",
    "[z.write(os.path.join(d,f),f) for f in sorted(os.listdir(d)) if f.endswith('.txt')]; z.close()")), d))
  expect_identical(rc, 0L)
  e <- velkora:::rs_gtfs_errors(zip)
  expect_true("A\ufffdB" %in% e$id)
  expect_false("A" %in% e$id)
})

test_that("the result makers replace a NUL like an invalid byte", {
  expect_identical(frame_call("frame_result_texts"),
                   list(one = "a\ufffdb", many = c("x\ufffd", "\ufffd\ufffd", "ok"), optional = c("\ufffd", NA)))
})

test_that("NA checks read compact sequences and deferred vectors element by element", {
  expect_identical(frame_call("frame_check_no_na", 1:3), c(TRUE, TRUE, TRUE))
  expect_identical(frame_call("frame_check_no_na", 0:1), c(FALSE, TRUE))
  expect_identical(frame_call("frame_output_strings", list(x = as.character(1:2)), "x"), c("1", "2"))
})
