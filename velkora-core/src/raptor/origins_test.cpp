/*
 * Checks how route_origins_ordered spreads a batch of origins over worker threads. Each test gives
 * it a thread count, an origin count, a cancel flag, a callable that makes a worker's buffer and
 * one that computes a single origin, then looks at what comes back. The callables may run on
 * several threads at once, so their counters are atomic. Failures come in three kinds: an error
 * returned for one origin stays in that origin's place, a raised flag replaces the whole list by
 * an error, and an exception leaves the call.
 */
#include "raptor/origins.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace velkora {
namespace {

using OriginValue = Result<int64_t, CoreError>;

TEST(OriginRun, ResultsInOriginOrderOnAnyThreadCountWithOneBufferPerWorker) {
  for (size_t threads : {1, 3, 8}) {
    std::atomic<int> made{0}, used{0};
    auto out = route_origins_ordered(
        threads, 100, CancelFlag(), [&] { return std::vector<size_t>(); },
        [&](size_t i, std::vector<size_t>& seen) -> OriginValue {
          if (seen.empty()) ++made;  // a worker's buffers serve all its origins
          seen.push_back(i);
          ++used;
          return static_cast<int64_t>(i * i);
        });
    ASSERT_TRUE(out.ok());
    ASSERT_EQ(out->size(), 100u);
    for (size_t i = 0; i < 100; ++i) EXPECT_EQ((*out)[i].value(), static_cast<int64_t>(i * i));
    // An upper bound, not an equality: a worker that gets no origin leaves its buffer empty and
    // adds nothing to made.
    EXPECT_LE(made.load(), static_cast<int>(worker_count(threads, 100))) << threads;
    EXPECT_EQ(used.load(), 100);
  }
}

TEST(OriginRun, NoOriginsStartOneWorkerAndGiveNothing) {
  // Here made counts calls of the buffer maker itself, so a worker without origins shows up too.
  std::atomic<int> made{0}, calls{0};
  auto out = route_origins_ordered(
      8, 0, CancelFlag(), [&] { return ++made; },
      [&](size_t, int&) -> OriginValue {
        ++calls;
        return int64_t{0};
      });
  ASSERT_TRUE(out.ok());
  EXPECT_TRUE(out->empty());
  EXPECT_EQ(made.load(), 1);
  EXPECT_EQ(calls.load(), 0);
  // More threads than origins: one worker per origin.
  made = 0;
  auto three = route_origins_ordered(8, 3, CancelFlag(), [&] { return ++made; },
                                     [&](size_t i, int&) -> OriginValue { return static_cast<int64_t>(i); });
  ASSERT_TRUE(three.ok());
  EXPECT_EQ(made.load(), static_cast<int>(std::min<size_t>(3, worker_count(8, 3))));
}

TEST(OriginRun, TheLowerOfTwoFailingOriginsIsTheErrorWhicheverFailsFirst) {
  // Origin 2 fails only after origin 6 has failed.
  std::atomic<bool> six_failed{false};
  auto out = route_origins_ordered(
      4, 10, CancelFlag(), [] { return 0; },
      [&](size_t i, int&) -> OriginValue {
        if (i == 6) {
          six_failed = true;
          return err(CoreError::message("origin 6"));
        }
        if (i == 2) {  // waits for origin 6 on another worker (bounded, for one core)
          // With a single worker origin 6 cannot run while this loop waits; after 2000 sleeps it
          // gives up, and the expected results are the same.
          for (int ms = 0; !six_failed && ms < 2000; ++ms)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          return err(CoreError::message("origin 2"));
        }
        return static_cast<int64_t>(i);
      });
  // Two origins failed, yet the run as a whole is ok: their errors sit at positions 2 and 6, and
  // first_origin_error picks the lower one.
  ASSERT_TRUE(out.ok());
  EXPECT_FALSE((*out)[2].ok());
  EXPECT_FALSE((*out)[6].ok());
  EXPECT_EQ((*out)[5].value(), 5);
  auto first = first_origin_error(std::move(out).value());
  ASSERT_FALSE(first.ok());
  EXPECT_EQ(first.error().text(), "origin 2");
}

TEST(OriginRun, AFlagRaisedByTheJoinIsTheCancellationErrorEvenAfterTheLastOrigin) {
  for (size_t threads : {1, 4}) {
    CancelFlag flag;
    std::atomic<int> calls{0};
    auto out = route_origins_ordered(
        threads, 5, flag, [] { return 0; },
        [&](size_t i, int&) -> OriginValue {
          ++calls;
          // All five origins have been computed by the time the call returns, but the caller still
          // gets the error instead of their values.
          if (i == 4) flag.cancel();  // after the last origin's work
          return static_cast<int64_t>(i);
        });
    ASSERT_FALSE(out.ok());
    EXPECT_TRUE(out.error().is_cancelled());
    EXPECT_EQ(out.error().text(), "the computation was cancelled");
    EXPECT_EQ(calls.load(), 5);
  }
  // Raised before the run: no origin is computed.
  CancelFlag raised;
  raised.cancel();
  std::atomic<int> calls{0};
  auto out = route_origins_ordered(
      2, 5, raised, [] { return 0; }, [&](size_t, int&) -> OriginValue { return int64_t{++calls}; });
  ASSERT_FALSE(out.ok());
  EXPECT_TRUE(out.error().is_cancelled());
  EXPECT_EQ(calls.load(), 0);
}

TEST(OriginRun, AFaultInAWorkerIsRaisedAgainInTheCaller) {
  EXPECT_THROW(route_origins_ordered(
                   3, 10, CancelFlag(), [] { return 0; },
                   [](size_t i, int&) -> OriginValue {
                     if (i == 7) throw std::runtime_error("fault");
                     return static_cast<int64_t>(i);
                   }),
               std::runtime_error);
}

}  // namespace
}  // namespace velkora
