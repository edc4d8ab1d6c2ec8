# The R list form of a fare structure, read and written back through the
# frame test library's frame_fare_structure: NULL for no structure, else
# list(list = the list written from what was read, settings = the three
# settings as read, doubles).

fare_rt <- function(x) frame_call("frame_fare_structure", x)
fare_error <- function(x) tryCatch({ fare_rt(x); NA_character_ }, error = conditionMessage)

# A small structure in the written form: two types, one transfer each way,
# two routes (one without agency_id).
fare_example <- function() {
  list(
    max_discounted_transfers = 1L,
    transfer_time_allowance = 60L,
    fare_cap = Inf,
    fares_per_type = list(type = c("BUS", "RAIL"), unlimited_transfers = c(FALSE, TRUE),
                          allow_same_route_transfer = c(FALSE, FALSE), use_route_fare = c(TRUE, FALSE),
                          fare = c(2.5, 4)),
    fares_per_transfer = list(first_leg = c("BUS", "RAIL"), second_leg = c("RAIL", "BUS"), fare = c(5, 5.5)),
    fares_per_route = list(agency_id = c("A", NA), agency_name = c("Agency", ""), route_id = c("r1", "r2"),
                           route_short_name = c("1", "2"), route_long_name = c("One", "Two"),
                           mode = c("BUS", "RAIL"), route_fare = c(2.5, 4), fare_type = c("BUS", "RAIL")),
    debug_settings = list(output_file = "", trip_info = "MODE"))
}

with_element <- function(s, path, value) {
  if (length(path) == 1) s[path] <- list(value) else s[[path[1]]][path[2]] <- list(value)
  s
}
without <- function(s, path) {
  if (length(path) == 1) s[[path]] <- NULL else s[[path[1]]][[path[2]]] <- NULL
  s
}

empty_type_table <- list(type = character(0), unlimited_transfers = logical(0),
                         allow_same_route_transfer = logical(0), use_route_fare = logical(0), fare = numeric(0))

test_that("the example reads and comes back identical, in the written column order", {
  s <- fare_example()
  r <- fare_rt(s)
  expect_identical(r$list, s)
  expect_identical(r$settings, c(1, 60, Inf))
  expect_named(r$list, c("max_discounted_transfers", "transfer_time_allowance", "fare_cap", "fares_per_type",
                         "fares_per_transfer", "fares_per_route", "debug_settings"))
  expect_named(r$list$fares_per_route, c("agency_id", "agency_name", "route_id", "route_short_name",
                                         "route_long_name", "mode", "route_fare", "fare_type"))
  expect_named(r$list$fares_per_type, names(empty_type_table))
  expect_named(r$list$fares_per_transfer, c("first_leg", "second_leg", "fare"))
  expect_named(r$list$debug_settings, c("output_file", "trip_info"))
  # Plain named lists: no class, no row names.
  for (t in c("fares_per_type", "fares_per_transfer", "fares_per_route", "debug_settings"))
    expect_identical(names(attributes(r$list[[t]])), "names", info = t)
  # Elements are found by name: any order, data frames for tables.
  shuffled <- s[rev(names(s))]
  shuffled$fares_per_route <- as.data.frame(s$fares_per_route, stringsAsFactors = FALSE)[8:1]
  expect_identical(fare_rt(shuffled)$list, s)
})

test_that("R NULL is no fare structure", {
  expect_null(fare_rt(NULL))
})

test_that("the shape of the list is refused with the first failure's text", {
  s <- fare_example()
  n1 <- "fare_structure$max_discounted_transfers must be a single number"
  cases <- list(
    list(5, "fare_structure$max_discounted_transfers is missing"),
    list("x", "fare_structure$max_discounted_transfers is missing"),
    list(without(s, "fare_cap"), "fare_structure$fare_cap must be a single number"),
    list(with_element(s, "fare_cap", c(1, 2)), "fare_structure$fare_cap must be a single number"),
    list(with_element(s, "fare_cap", numeric(0)), "fare_structure$fare_cap must be a single number"),
    list(with_element(s, "fare_cap", NULL), "fare_structure$fare_cap must be a single number"),
    list(with_element(s, "max_discounted_transfers", TRUE), n1),
    list(with_element(s, "max_discounted_transfers", "1"), n1),
    list(with_element(with_element(s, "max_discounted_transfers", "1"), "fare_cap", "x"), n1),
    list(with_element(s, "transfer_time_allowance", list(1)),
         "fare_structure$transfer_time_allowance must be a single number"),
    list(with_element(s, c("fares_per_type", "type"), factor(c("BUS", "RAIL"))),
         "fares_per_type$type must be a character vector"),
    list(with_element(s, c("fares_per_type", "unlimited_transfers"), c(TRUE, NA)),
         "fares_per_type$unlimited_transfers must not hold NA"),
    list(with_element(s, c("fares_per_type", "allow_same_route_transfer"), c(1L, 0L)),
         "fares_per_type$allow_same_route_transfer must be a logical vector"),
    list(with_element(s, c("fares_per_type", "use_route_fare"), c("TRUE", "FALSE")),
         "fares_per_type$use_route_fare must be a logical vector"),
    list(with_element(s, c("fares_per_type", "fare"), c(TRUE, FALSE)), "fares_per_type$fare must be numeric"),
    list(with_element(s, c("fares_per_type", "fare"), c("1", "2")), "fares_per_type$fare must be numeric"),
    list(with_element(s, c("fares_per_type", "fare"), 1), "the columns of fares_per_type differ in length"),
    list(with_element(s, c("fares_per_transfer", "first_leg"), 1:2),
         "fares_per_transfer$first_leg must be a character vector"),
    list(with_element(s, c("fares_per_transfer", "second_leg"), list("a", "b")),
         "fares_per_transfer$second_leg must be a character vector"),
    list(with_element(s, c("fares_per_transfer", "fare"), "5"), "fares_per_transfer$fare must be numeric"),
    list(without(s, c("fares_per_transfer", "second_leg")), "the columns of fares_per_transfer differ in length"),
    # The seven text columns are tested in order, all before route_fare.
    list(with_element(with_element(s, c("fares_per_route", "agency_id"), c(1, 2)),
                      c("fares_per_route", "fare_type"), c(1, 2)),
         "fares_per_route$agency_id must be a character vector"),
    list(with_element(with_element(s, c("fares_per_route", "route_fare"), "x"),
                      c("fares_per_route", "fare_type"), 1:2),
         "fares_per_route$fare_type must be a character vector"),
    list(with_element(s, c("fares_per_route", "mode"), factor(c("BUS", "RAIL"))),
         "fares_per_route$mode must be a character vector"),
    list(with_element(s, c("fares_per_route", "route_fare"), c(TRUE, TRUE)), "fares_per_route$route_fare must be numeric"),
    list(without(s, c("fares_per_route", "route_long_name")), "the columns of fares_per_route differ in length"),
    list(with_element(s, c("fares_per_route", "route_fare"), 1:3), "the columns of fares_per_route differ in length"),
    list(without(s, "debug_settings"), "debug_settings$output_file must be a single string"),
    list(with_element(s, "debug_settings", "x"), "debug_settings$output_file must be a single string"),
    list(with_element(s, c("debug_settings", "output_file"), NA_character_), "debug_settings$output_file must be a single string"),
    list(with_element(s, c("debug_settings", "output_file"), NA), "debug_settings$output_file must be a character vector"),
    list(with_element(s, c("debug_settings", "output_file"), 1), "debug_settings$output_file must be a character vector"),
    list(with_element(s, c("debug_settings", "trip_info"), c("MODE", "X")), "debug_settings$trip_info must be a single string"),
    list(with_element(s, c("debug_settings", "trip_info"), character(0)), "debug_settings$trip_info must be a single string"),
    list(without(s, c("debug_settings", "trip_info")), "debug_settings$trip_info must be a single string")
  )
  for (case in cases) expect_identical(fare_error(case[[1]]), case[[2]], info = case[[2]])
})

test_that("settings read as doubles: integers, NA, Inf, factor codes", {
  s <- fare_example()
  cases <- list(
    list("fare_cap", Inf, c(1, 60, Inf)),
    list("fare_cap", 12L, c(1, 60, 12)),
    list("fare_cap", NaN, c(1, 60, NaN)),
    list("fare_cap", NA_real_, c(1, 60, NA)),
    list("max_discounted_transfers", 1L, c(1, 60, Inf)),
    list("max_discounted_transfers", NA_integer_, c(NaN, 60, Inf)),
    list("max_discounted_transfers", -1, c(-1, 60, Inf)),
    list("transfer_time_allowance", factor("b", levels = c("a", "b")), c(1, 2, Inf))
  )
  for (case in cases) {
    r <- fare_rt(with_element(s, case[[1]], case[[2]]))
    expect_identical(r$settings, case[[3]], info = paste(case[[1]], deparse(case[[2]])))
  }
  # An integer NA reads as NaN: the later checks refuse it (as they do any NaN).
  expect_true(is.nan(fare_rt(with_element(s, "max_discounted_transfers", NA_integer_))$settings[1]))
})

test_that("absent, NULL and non-list tables read as no rows", {
  s <- fare_example()
  for (t in list(NULL, "x", 5, TRUE)) {
    r <- fare_rt(with_element(s, "fares_per_type", t))$list
    expect_identical(r$fares_per_type, empty_type_table, info = deparse(t))
  }
  expect_identical(fare_rt(without(s, "fares_per_type"))$list$fares_per_type, empty_type_table)
  expect_identical(fare_rt(without(s, "fares_per_route"))$list$fares_per_route,
                   lapply(s$fares_per_route, function(c) c[0]))
  # A data frame with rows but without fare: the lengths differ; without rows it is empty.
  df <- data.frame(type = "BUS", unlimited_transfers = FALSE, allow_same_route_transfer = FALSE,
                   use_route_fare = FALSE)
  expect_identical(fare_error(with_element(s, "fares_per_type", df)), "the columns of fares_per_type differ in length")
  expect_identical(fare_rt(with_element(s, "fares_per_type", df[0, ]))$list$fares_per_type, empty_type_table)
  # A table's integer fares read as doubles, NA as NaN.
  r <- fare_rt(with_element(s, c("fares_per_transfer", "fare"), c(3L, NA)))$list
  expect_identical(r$fares_per_transfer$fare, c(3, NaN))
})

test_that("missing texts read as NA and are written as NA", {
  s <- fare_example()
  s$fares_per_route$route_id <- c(NA, "r2")
  s$fares_per_type$type <- c(NA, "RAIL")
  s$fares_per_transfer$second_leg <- c("RAIL", NA)
  r <- fare_rt(s)$list
  expect_identical(r$fares_per_route$route_id, c(NA, "r2"))
  expect_identical(r$fares_per_type$type, c(NA, "RAIL"))
  expect_identical(r$fares_per_transfer$second_leg, c("RAIL", NA))
  # Latin-1 strings come back as UTF-8; "NA" the text is no NA.
  s$fares_per_route$route_long_name <- c(iconv("Z\u00fcrich", "UTF-8", "latin1"), "NA")
  r <- fare_rt(s)$list
  expect_identical(r$fares_per_route$route_long_name, c("Z\u00fcrich", "NA"))
  expect_identical(Encoding(r$fares_per_route$route_long_name[1]), "UTF-8")
})

test_that("a failing `$` is a missing element at the top and an absent column below", {
  registerS3method("$", "vk_failing_dollar", function(x, name) {
    if (name %in% attr(x, "fail")) stop("no element here")
    unclass(x)[[name]]
  }, envir = baseenv())
  s <- fare_example()
  top <- structure(s, class = "vk_failing_dollar", fail = "fares_per_transfer")
  expect_identical(fare_error(top), "fare_structure$fares_per_transfer is missing")
  attr(top, "fail") <- "debug_settings"
  expect_identical(fare_error(top), "fare_structure$debug_settings is missing")
  table <- s
  table$fares_per_transfer <- structure(s$fares_per_transfer, class = "vk_failing_dollar", fail = "fare")
  expect_identical(fare_error(table), "the columns of fares_per_transfer differ in length")
  attr(table$fares_per_transfer, "fail") <- c("first_leg", "second_leg", "fare")
  expect_identical(fare_rt(table)$list$fares_per_transfer,
                   list(first_leg = character(0), second_leg = character(0), fare = numeric(0)))
  debug <- s
  debug$debug_settings <- structure(s$debug_settings, class = "vk_failing_dollar", fail = "trip_info")
  expect_identical(fare_error(debug), "debug_settings$trip_info must be a single string")
  # `$` matches partially, as R's own does on lists.
  partial <- s
  names(partial$fares_per_transfer)[3] <- "fare_amount"
  expect_identical(fare_rt(partial)$list, s)
})

test_that("the integer settings are written truncated; NaN and -inf give NA", {
  s <- fare_example()
  cases <- list(list(2.7, 2L), list(-2.7, -2L), list(Inf, 2147483647L), list(3e9, 2147483647L),
                list(-Inf, NA_integer_), list(-3e9, NA_integer_), list(NaN, NA_integer_),
                list(NA_real_, NA_integer_), list(-2147483647, -2147483647L), list(-0.5, 0L))
  for (case in cases) {
    for (setting in c("max_discounted_transfers", "transfer_time_allowance")) {
      r <- fare_rt(with_element(s, setting, case[[1]]))$list
      expect_identical(r[[setting]], case[[2]], info = paste(setting, case[[1]]))
    }
  }
  # fare_cap and fares are copied unchanged, NaN and Inf included.
  s$fare_cap <- NaN
  s$fares_per_type$fare <- c(NaN, Inf)
  r <- fare_rt(s)$list
  expect_identical(r$fare_cap, NaN)
  expect_identical(r$fares_per_type$fare, c(NaN, Inf))
})

test_that("written lists read back to the same list: random structures with whole-number settings", {
  set.seed(42)
  texts <- function(n) {
    pool <- c("BUS", "RAIL", "", "NA", "a,b", "\"q\"", "Z\u00fcrich", "\u00e9t\u00e9", "line\nbreak", NA)
    sample(pool, n, replace = TRUE)
  }
  numbers <- function(n) sample(c(0, 1.25, 2.5, 1e-7, 123456.789, NaN, Inf, -1), n, replace = TRUE)
  flags <- function(n) sample(c(TRUE, FALSE), n, replace = TRUE)
  whole <- function() as.integer(sample(c(-2147483647, 2147483647, 0, 1, -1, sample.int(1e6, 1)), 1))
  for (k in 1:60) {
    nt <- sample(0:5, 1); nx <- sample(0:5, 1); nr <- sample(0:8, 1)
    s <- list(
      max_discounted_transfers = whole(), transfer_time_allowance = whole(),
      fare_cap = sample(c(Inf, 0, 7.5, NaN), 1),
      fares_per_type = list(type = texts(nt), unlimited_transfers = flags(nt),
                            allow_same_route_transfer = flags(nt), use_route_fare = flags(nt), fare = numbers(nt)),
      fares_per_transfer = list(first_leg = texts(nx), second_leg = texts(nx), fare = numbers(nx)),
      fares_per_route = list(agency_id = texts(nr), agency_name = texts(nr), route_id = texts(nr),
                             route_short_name = texts(nr), route_long_name = texts(nr), mode = texts(nr),
                             route_fare = numbers(nr), fare_type = texts(nr)),
      debug_settings = list(output_file = sample(c("", "x.csv", "d\u00e9bug"), 1), trip_info = sample(c("MODE", "ROUTE"), 1)))
    once <- fare_rt(s)$list
    expect_identical(once, s, info = k)
    expect_identical(fare_rt(once)$list, once, info = k)
  }
})
