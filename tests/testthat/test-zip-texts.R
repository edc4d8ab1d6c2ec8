# rs_zip_texts: ZIP archives of named texts, read back with Python's zipfile
# and checked with unzip -t.

# Python's view of an archive: one list per member with its name, text and
# header fields, plus the archive's testzip() result and comment length.
python_reads <- function(path) {
  script <- "
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    print(z.testzip(), len(z.comment), sep='\\t')
    for i in z.infolist():
        print(i.filename.encode('utf-8').hex(), z.read(i).hex(), i.CRC, i.compress_type,
              i.flag_bits, i.create_system, i.create_version, i.extract_version,
              ','.join(map(str, i.date_time)), i.external_attr, len(i.extra),
              len(i.comment), i.file_size, sep='\\t')
"
  lines <- system2("python3", c("-c", shQuote(script), shQuote(path)), stdout = TRUE)
  from_hex <- function(h) {
    if (!nzchar(h)) return("")
    s <- rawToChar(as.raw(strtoi(substring(h, seq(1, nchar(h), 2), seq(2, nchar(h), 2)), 16L)))
    Encoding(s) <- "UTF-8"
    s
  }
  head <- strsplit(lines[1], "\t")[[1]]
  members <- lapply(strsplit(lines[-1], "\t"), function(f) {
    list(name = from_hex(f[1]), text = from_hex(f[2]), crc = as.numeric(f[3]),
         fields = as.numeric(f[c(4:8, 10:13)]), date_time = f[9])
  })
  list(bad = head[1], comment = as.numeric(head[2]), members = members)
}

test_that("archives read back with Python's zipfile, headers as written", {
  skip_if(Sys.which("python3") == "", "python3 is not installed")
  big <- paste(rep("route_1,1.5\r\nroute_2,2.25\r\n", 20000), collapse = "")
  names <- c("fares.csv", "empty.txt", "Z\u00fcrich.csv", "fares.csv", "")
  texts <- c("a,b\r\n1,2\r\n", "", big, "duplicate", "no name \u00e9")
  z <- velkora:::rs_zip_texts(names, texts)
  expect_type(z, "raw")
  f <- tempfile(fileext = ".zip")
  on.exit(unlink(f))
  writeBin(z, f)
  r <- python_reads(f)
  expect_identical(r$bad, "None")  # every CRC matches
  expect_equal(r$comment, 0)
  expect_length(r$members, 5)
  for (i in seq_along(names)) {
    m <- r$members[[i]]
    expect_identical(m$name, enc2utf8(names[i]))
    expect_identical(m$text, enc2utf8(texts[i]))
    expect_identical(m$date_time, "1980,1,1,0,0,0")
    # method 8, UTF-8 name flag, made by UNIX, version 3.0, needs 2.0, a
    # regular file of mode 0644 (0x81A40000), no extra field or comment, size
    expect_equal(m$fields, c(8, 0x800, 3, 30, 20, 0x81A40000, 0, 0, nchar(texts[i], type = "bytes")))
  }
  expect_equal(r$members[[2]]$crc, 0)
  expect_lt(length(z), nchar(big) / 10)
})

test_that("unzip -t finds no errors", {
  skip_if(Sys.which("unzip") == "", "unzip is not installed")
  z <- velkora:::rs_zip_texts(c("a.csv", "b/c.csv", "\u00fc.txt"), c("x,y\r\n1,2\r\n", strrep("z", 1e5), ""))
  f <- tempfile(fileext = ".zip")
  on.exit(unlink(f))
  writeBin(z, f)
  out <- suppressWarnings(system2("unzip", c("-t", shQuote(f)), stdout = TRUE, stderr = TRUE))
  expect_null(attr(out, "status"))
  expect_true(any(grepl("No errors detected", out, fixed = TRUE)))
})

test_that("names and texts pair by position up to the shorter", {
  skip_if(Sys.which("python3") == "", "python3 is not installed")
  f <- tempfile(fileext = ".zip")
  on.exit(unlink(f))
  writeBin(velkora:::rs_zip_texts(c("a", "b", "c"), c("1", "2")), f)
  r <- python_reads(f)
  expect_identical(vapply(r$members, function(m) m$name, ""), c("a", "b"))
  expect_identical(vapply(r$members, function(m) m$text, ""), c("1", "2"))
})

test_that("the empty archive is the 22-byte end record", {
  expect_identical(velkora:::rs_zip_texts(character(), character()),
                   as.raw(c(0x50, 0x4b, 0x05, 0x06, rep(0, 18))))
  expect_identical(length(velkora:::rs_zip_texts("a", character())), 22L)
})

test_that("NA, non-texts and archives that need ZIP64 are refused", {
  expect_error(velkora:::rs_zip_texts(NA_character_, "x"), "Must not be NA.", fixed = TRUE)
  expect_error(velkora:::rs_zip_texts("a", NA_character_), "Must not be NA.", fixed = TRUE)
  expect_error(velkora:::rs_zip_texts(1, "x"), "Expected Strings got", fixed = TRUE)
  expect_error(velkora:::rs_zip_texts(rep("m", 65536), rep("", 65536)),
               "the number of members cannot be stored in a ZIP archive without ZIP64: 65536, at most 65535",
               fixed = TRUE)
  expect_error(velkora:::rs_zip_texts(strrep("n", 65536), "x"),
               "the name of member 1 cannot be stored in a ZIP archive without ZIP64: 65536 bytes, at most 65535 bytes",
               fixed = TRUE)
})
