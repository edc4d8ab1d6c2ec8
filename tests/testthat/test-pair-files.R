# The output settings of routines that write one file per origin-destination
# pair, read and checked before any computation.

pair_files <- function(output, n = 2L, m = n) frame_call("frame_pair_files", output, n, m)
refused <- function(dir, what, ids) paste0(
  "cannot write ", dir, ": with output_dir the file names are built from the ids (from_<id>.csv), and ",
  what, " cannot be part of a file name in the directory (", ids)

test_that("the settings of a new user are refused in order, with texts that say why", {
  ok <- list(dir = "out", from_ids = c("a", "b"), to_ids = c("c", "d"))
  with <- function(...) utils::modifyList(ok, list(...))
  cases <- list(
    list(with(to_ids = c(1, 2)), "output$to_ids must be a character vector"),
    list(with(from_ids = NULL), "output$from_ids must be a character vector"),
    list(with(dir = 3), "output$dir must be a character vector"),
    # Element reading comes before the directory check.
    list(with(dir = "", to_ids = 1), "output$to_ids must be a character vector"),
    list(with(dir = ""), "output$dir is empty: give the directory to write the files into"),
    list(with(dir = character(0)), "output$dir is empty: give the directory to write the files into"),
    list(with(from_ids = "a"), "output$from_ids must hold one id per origin: it holds 1 id for 2 origins"),
    list(with(from_ids = c("a", "b", "e")),
         "output$from_ids must hold one id per origin: it holds 3 ids for 2 origins"),
    list(with(to_ids = "c"),
         "output$to_ids must hold one id per destination: it holds 1 id for 2 destinations"),
    list(with(to_ids = c("c", "d", "e")),
         "output$to_ids must hold one id per destination: it holds 3 ids for 2 destinations"),
    list(with(from_ids = c("a/b", "e"), to_ids = c("c:d", "f")),
         paste0(refused("out", "these ids", "a path separator, or another character not allowed"),
                "): \"a/b\", \"c:d\"")),
    list(with(from_ids = c("x", "y", "x"), to_ids = c("a<b", "a<b", "a<b")),
         paste0(refused("out", "this id", "a character Windows does not allow in file names"),
                "): \"a<b\""), 3L),
    list(with(from_ids = c("q\"t", "b")),
         paste0(refused("out", "this id", "a character Windows does not allow in file names"),
                "): \"q\\\"t\"")),
    list(with(from_ids = c("x:\u0301", "a\tb"), to_ids = c("c", "z\\")),
         paste0(refused("out", "these ids", "a character Windows does not allow in file names, or another character not allowed"),
                "): \"x:\\u{301}\", \"a\\tb\", \"z\\\\\"")),
    list(with(from_ids = c("a", "a"), to_ids = c("b", "b")),
         "cannot write out: pairs 1 and 2 would both be written to the file from_a_to_b.csv; give each origin-destination pair its own ids"),
    list(with(from_ids = c("a_to_b", "a"), to_ids = c("c", "b_to_c")),
         "cannot write out: pairs 1 and 2 would both be written to the file from_a_to_b_to_c.csv; give each origin-destination pair its own ids"))
  for (k in cases) {
    n <- if (length(k) > 2) k[[3]] else 2L
    expect_error(pair_files(k[[1]], n), k[[2]], fixed = TRUE)
  }
  # Invalid UTF-8 is repaired before it is quoted.
  bad <- "a\xff:b"
  Encoding(bad) <- "bytes"
  expect_error(pair_files(with(from_ids = c(bad, "b"))), "\"a\ufffd:b\"", fixed = TRUE)
})

test_that("good settings pass, the last directory text counting", {
  r <- pair_files(list(dir = c("first", "out"), from_ids = c("a", "A"), to_ids = c("", "b")))
  expect_identical(r, list(dir = "out", from_ids = c("a", "A"), to_ids = c("", "b")))
  # A data frame works as output too (R's $).
  r <- pair_files(data.frame(dir = "o", from_ids = "a", to_ids = "b"), 1L)
  expect_identical(r$dir, "o")
})
