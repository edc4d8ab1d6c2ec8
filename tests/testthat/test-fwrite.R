# rs_fwrite: the fwrite text of a table, compared with data.table::fwrite
# where the two agree by design, and with correctly rounded printf digits
# where they do not.

dt_text <- function(df) {
  f <- tempfile(fileext = ".csv")
  on.exit(unlink(f))
  data.table::fwrite(df, f, eol = "\r\n")
  s <- rawToChar(readBin(f, "raw", file.size(f)))
  Encoding(s) <- "UTF-8"
  s
}

# The field of a double from printf("%.14e"): 15 correctly rounded digits,
# trailing zeros dropped, fixed or (when strictly shorter) exponent form.
printf_field <- function(v) {
  if (is.na(v)) return("")
  if (is.infinite(v)) return(if (v > 0) "Inf" else "-Inf")
  if (v == 0) return("0")
  s <- sprintf("%.14e", abs(v))
  d <- sub("0+$", "", gsub(".", "", sub("e.*", "", s), fixed = TRUE))
  e <- as.integer(sub(".*e", "", s))
  n <- nchar(d)
  fixed <- if (e >= 0) {
    k <- e + 1
    if (k >= n) paste0(d, strrep("0", k - n)) else paste0(substr(d, 1, k), ".", substr(d, k + 1, n))
  } else {
    paste0("0.", strrep("0", -e - 1), d)
  }
  sci <- paste0(substr(d, 1, 1), if (n > 1) paste0(".", substr(d, 2, n)) else "", "e",
                if (e >= 0) "+" else "-", sprintf("%02d", abs(e)))
  paste0(if (v < 0) "-" else "", if (nchar(sci) < nchar(fixed)) sci else fixed)
}

test_that("mixed tables match data.table::fwrite byte for byte", {
  skip_if_not_installed("data.table")
  set.seed(11)
  n <- 3000
  fragments <- c("a", ",", "\"", "\n", "\r", " ", "\t", ";", "\u00e9", "NA", "", "'", "\\")
  txt <- vapply(seq_len(n), function(i) paste(sample(fragments, sample(0:4, 1), TRUE), collapse = ""), "")
  txt[sample(n, 50)] <- NA
  mag <- 10^sample(-30:30, n, TRUE)
  df <- data.frame(
    lgl = sample(c(TRUE, FALSE, NA), n, TRUE),
    int = sample(c(-2147483647L, 2147483647L, NA, 0L, 1L, -7L, 123456L), n, TRUE),
    # Doubles of at most 15 significant digits: both writers give them exactly.
    dbl = ifelse(seq_len(n) %% 7 == 0, NA, signif(rnorm(n) * mag, sample(1:15, n, TRUE))),
    money = round(runif(n, 0, 500), 2),
    special = sample(c(0, -0, Inf, -Inf, NaN, 1e5, 1e-4, 1e15, 1e-300, 1e300, 123456789012345678), n, TRUE),
    txt = txt,
    stringsAsFactors = FALSE
  )
  names(df)[6] <- "text, \"quoted\""
  expect_identical(velkora:::rs_fwrite(df), dt_text(df))
  # A list of columns serves as well as a data frame.
  expect_identical(velkora:::rs_fwrite(as.list(df)), dt_text(df))
  # Columns but no rows: the header line only.
  expect_identical(velkora:::rs_fwrite(df[0, ]), dt_text(df[0, ]))
  expect_identical(velkora:::rs_fwrite(df[0, ]), paste0("lgl,int,dbl,money,special,\"text, \"\"quoted\"\"\"\r\n"))
})

test_that("doubles carry correctly rounded 15-digit text, subnormals included", {
  set.seed(12)
  x <- c(runif(2000), runif(2000) * 10^sample(-20:20, 2000, TRUE),
         5e-324, 3 * 5e-324, 2.225073858507201e-308, .Machine$double.xmax,
         0.60605058562941849, 65391896036453.547, 1 / 3, 2 / 3, -2.5)
  got <- strsplit(velkora:::rs_fwrite(list(x = x)), "\r\n", fixed = TRUE)[[1]][-1]
  expect_identical(got, vapply(x, printf_field, ""))
  # data.table rounds some 15th digits the other way and prints the smallest
  # subnormal wrongly; the text here stays with the exact value.
  expect_identical(got[4001], "4.94065645841247e-324")
  expect_identical(got[4005], "0.606050585629418")
})

test_that("the four kinds, missing values and empty texts", {
  df <- data.frame(a = c(2.5, NA), b = c("x", NA), c = c(TRUE, NA), d = 1:2,
                   stringsAsFactors = FALSE)
  expect_identical(velkora:::rs_fwrite(df), "a,b,c,d\r\n2.5,x,TRUE,1\r\n,,,2\r\n")
  # The empty text is written as "" so that a reader that takes empty fields
  # as missing (fread with na.strings = "") still reads it back as a text.
  expect_identical(velkora:::rs_fwrite(list(t = c("", NA, "a,b"))), "t\r\n\"\"\r\n\r\n\"a,b\"\r\n")
  skip_if_not_installed("data.table")
  back <- data.table::fread(text = velkora:::rs_fwrite(list(t = c("", NA, "a,b"), n = 1:3)),
                            na.strings = "")
  expect_identical(back$t, c("", NA, "a,b"))
})

test_that("factors, dates and lists without names", {
  f <- factor(c("b", "a", NA), levels = c("b", "a"))
  expect_identical(velkora:::rs_fwrite(list(f = f)), "f\r\n1\r\n2\r\n\r\n")
  expect_identical(velkora:::rs_fwrite(list(d = as.Date(c("1970-01-01", "2020-01-02")))),
                   "d\r\n0\r\n18263\r\n")
  expect_identical(velkora:::rs_fwrite(list(1L, "a")), "V1,V2\r\n1,a\r\n")
  # An ALTREP vector is read like any other.
  expect_identical(velkora:::rs_fwrite(list(s = as.character(1:3), i = 4:6)),
                   "s,i\r\n1,4\r\n2,5\r\n3,6\r\n")
})

test_that("tables without columns and refused tables", {
  expect_identical(velkora:::rs_fwrite(list()), "\r\n")
  expect_identical(velkora:::rs_fwrite(NULL), "\r\n")
  expect_identical(velkora:::rs_fwrite(data.frame()), "\r\n")
  expect_error(velkora:::rs_fwrite(data.frame(a = 1:2, l = I(list(1, 2)))),
               "column l of a fare structure table must be character, logical or numeric", fixed = TRUE)
  for (bad in list(1i, as.raw(1), NULL, sum))
    expect_error(velkora:::rs_fwrite(list(a = 1, z = bad)),
                 "column z of a fare structure table must be character, logical or numeric", fixed = TRUE)
  expect_error(velkora:::rs_fwrite(list(a = "x", b = c("y", "z"))),
               "the columns of a fare structure table differ in length", fixed = TRUE)
  expect_error(velkora:::rs_fwrite(1:3), "Expected List got", fixed = TRUE)
})
