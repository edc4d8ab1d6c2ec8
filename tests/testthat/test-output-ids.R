# rs_check_output_ids: the ids that result file names are built from.

head_text <- "with output_dir the file names are built from the ids (from_<id>.csv), and "

refusal <- function(ids) {
  tryCatch({
    velkora:::rs_check_output_ids(ids)
    NULL
  }, error = function(e) conditionMessage(e))
}

test_that("usable ids give NULL", {
  expect_null(velkora:::rs_check_output_ids(character()))
  expect_null(velkora:::rs_check_output_ids(c("1", "2", "zone A", "", ".", "..", "\u00e9")))
  expect_null(velkora:::rs_check_output_ids(factor(c("a", "b"))))
})

test_that("refused ids are listed once each, with the first reason", {
  expect_identical(refusal("a/b"),
    paste0(head_text, "this id cannot be part of a file name in the directory (a path separator): \"a/b\""))
  expect_identical(refusal(c("a/b", "c?d", "a/b")),
    paste0(head_text, "these ids cannot be part of a file name in the directory ",
           "(a path separator, or another character not allowed): \"a/b\", \"c?d\""))
  expect_identical(refusal(c("c?d", "a/b")),
    paste0(head_text, "these ids cannot be part of a file name in the directory ",
           "(a character Windows does not allow in file names, or another character not allowed): ",
           "\"c?d\", \"a/b\""))
  expect_identical(refusal(c("x:y/z", "ok", "x:y/z")),
    paste0(head_text, "this id cannot be part of a file name in the directory (a path separator): \"x:y/z\""))
})

test_that("refused ids are quoted with escapes", {
  expect_identical(refusal(c("a\\b", "t\tb", "u\001v", "q\"")),
    paste0(head_text, "these ids cannot be part of a file name in the directory ",
           "(a path separator, or another character not allowed): ",
           "\"a\\\\b\", \"t\\tb\", \"u\\u{1}v\", \"q\\\"\""))
})

test_that("NA ids fail in the conversion", {
  expect_error(velkora:::rs_check_output_ids(c("a", NA)), "Must not be NA.", fixed = TRUE)
  expect_error(velkora:::rs_check_output_ids(1:2), "Expected Strings got", fixed = TRUE)
})
