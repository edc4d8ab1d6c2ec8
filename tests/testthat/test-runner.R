test_that("a job that ends at once returns its value without polling", {
  expect_identical(frame_call("frame_sleep", 0), 0)
  expect_identical(frame_call("frame_polls"), 0L)
})

test_that("a long job polls about every 50 ms and returns its value", {
  expect_identical(frame_call("frame_sleep", 0.3), 0.3)
  polls <- frame_call("frame_polls")
  expect_gte(polls, 3L)
  expect_lte(polls, 8L)
})

test_that("a job that signals completion early still hands over its value", {
  expect_identical(frame_call("frame_finish_early"), 7)
})

test_that("a job error reaches R as the routine's error", {
  expect_error(frame_call("frame_job_error"), "^max_rides must be from 1 to 8, got 0$")
})

test_that("an interrupt stops the job and returns the stopped result; R goes on", {
  frame_lib()  # skip before arming the interrupt when the library is absent
  interrupt_after(0.3)
  t <- system.time(res <- frame_call("frame_sleep", 30))
  expect_lt(t[["elapsed"]], 5)
  expect_s3_class(res, "velkora_stopped")
  expect_named(res, "condition")
  expect_s3_class(res$condition, "interrupt")
  expect_identical(frame_call("frame_sleep", 0.01), 0.01)
  expect_identical(velkora:::rs_core_version(), "0.1.0")
})

test_that("a worker fault after an interrupt wins over the stopped result", {
  frame_lib()  # skip before arming the interrupt when the library is absent
  interrupt_after(0.3)
  expect_error(frame_call("frame_fault_after_interrupt"), "^worker fault after the interrupt$")
  expect_identical(frame_call("frame_sleep", 0), 0)
})
