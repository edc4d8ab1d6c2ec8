// The interruptible runner: a routine's job runs on a worker thread while
// the R thread polls for interrupts, and its outcome comes back as a value.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>

#include "base/core_error.hpp"
#include "convert_values.h"
#include "parallel/workers.hpp"

namespace vk {

// ---- interruptible runner ---------------------------------------------------------

enum class RunKind { Interrupted, Failed, Done };

template <class T>
struct RunOutcome {
  RunKind kind;
  Protected condition;              // Interrupted: the caught condition (or NULL)
  std::optional<RoutineError> error;  // Failed
  std::optional<T> value;           // Done
};

// Asks R (at top level, under the R API lock) whether the user interrupted.
// Returns the caught condition, R NULL when R failed without a condition, or
// nothing when there was no interrupt.
std::optional<Protected> check_user_interrupt();

// Number of interrupt polls made so far in this process (diagnostics).
size_t interrupt_poll_count() noexcept;

// list(condition = cond) with class "velkora_stopped".
SEXP stopped_result(SEXP condition);

namespace detail {
// The R thread's wake-up token: an unpark before the park is kept.
class Parker {
 public:
  void park_for(std::chrono::nanoseconds d);
  void unpark();

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool token_ = false;
};
}  // namespace detail

// What every worker job holds besides its inputs: the runner's done flag and
// the waiting R thread's wake-up handle. finish() sets done, wakes the R
// thread and lets go of the handle; the job calls it once its value is
// formed, and the destructor calls it on every other way out, a fault
// unwinding the job included, so the R thread is never left waiting for a
// worker that has died. Only the first call does anything.
class JobCompletion {
 public:
  JobCompletion(std::atomic<bool>& done, std::shared_ptr<detail::Parker> waiter) noexcept
      : done_(done), waiter_(std::move(waiter)) {}
  ~JobCompletion() { finish(); }
  JobCompletion(const JobCompletion&) = delete;
  JobCompletion& operator=(const JobCompletion&) = delete;
  void finish() noexcept {
    if (!waiter_) return;
    done_.store(true, std::memory_order_release);
    waiter_->unpark();  // a wake before the R thread parks is kept as a token
    waiter_.reset();
  }

 private:
  std::atomic<bool>& done_;
  std::shared_ptr<detail::Parker> waiter_;
};

// Runs `job` on one worker thread while the R thread polls for interrupts
// every 50 ms. The job is called as job(completion) with its JobCompletion,
// returns velkora::Result<T, CoreError>, borrows its inputs from the caller
// and never touches R. On the first interrupt `flag` is raised and the R
// thread waits until the worker has returned; its value is then dropped. A
// fault of the job is rethrown here, after the join, whatever else happened.
template <class T, class Job>
RunOutcome<T> run_interruptible(const velkora::CancelFlag& flag, Job&& job) {
  auto parker = std::make_shared<detail::Parker>();
  std::atomic<bool> done{false};
  std::optional<velkora::Result<T, velkora::CoreError>> result;
  std::exception_ptr fault;
  std::optional<Protected> slot;
  {
    velkora::ScopedThread worker([&, waiter = parker]() mutable {
      JobCompletion completion(done, std::move(waiter));
      try {
        result.emplace(job(completion));
      } catch (...) {
        fault = std::current_exception();
      }
    });
    try {
      while (!done.load(std::memory_order_acquire)) {
        parker->park_for(std::chrono::milliseconds(50));
        if (slot || done.load(std::memory_order_acquire)) continue;
        if (auto c = check_user_interrupt()) {
          flag.cancel();
          slot = std::move(c);
        }
      }
    } catch (...) {
      // The R thread failed while polling: stop the worker before leaving.
      flag.cancel();
      worker.join();
      throw;
    }
    worker.join();
  }
  if (fault) std::rethrow_exception(fault);
  RunOutcome<T> out;
  if (slot) {
    out.kind = RunKind::Interrupted;
    out.condition = std::move(*slot);
    return out;
  }
  if (!result->ok()) {
    out.kind = RunKind::Failed;
    out.error = error_from_core(result->error());
    return out;
  }
  out.kind = RunKind::Done;
  out.value.emplace(std::move(*result).value());
  return out;
}

}  // namespace vk
