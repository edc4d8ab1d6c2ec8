// The R interface frame shared by every routine body: the network handle, the
// interruptible runner, the shared argument parsers and the output settings.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "binding.h"
#include "base/core_error.hpp"
#include "network/network.hpp"
#include "street/mode.hpp"
#include "street/routing/options.hpp"
#include "parallel/workers.hpp"
#include "transit/mode.hpp"

namespace vk {

inline constexpr const char* kCoreVersion = "0.1.0";

// ---- network handle ------------------------------------------------------------

inline constexpr const char* kNotANetwork =
    "not a velkora network (was it saved and reloaded? build it again)";
inline constexpr const char* kNetworkGone = "this network is no longer valid; build it again";

// Moves the network into a new external pointer tagged "velkora::Network"
// with a finalizer. The result is unprotected: return it or protect it.
SEXP make_network_handle(std::unique_ptr<velkora::Network> network);

// The network a handle owns, read-only for the routine's duration.
velkora::Result<const velkora::Network*, RoutineError> network_from_ptr(SEXP ptr);

// Number of live handles (for tests of the finalizer).
size_t live_network_count() noexcept;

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

// ---- shared argument parsers ---------------------------------------------------------

velkora::Result<velkora::StreetMode, RoutineError> parse_street_mode(const std::string& text);
velkora::Result<std::vector<velkora::TransitMode>, RoutineError> parse_transit_modes(
    const std::string& text);
velkora::StreetOptions street_options_from_args(double walk_speed, double bike_speed,
                                                int32_t max_lts, int32_t max_trip_duration,
                                                int32_t n_threads);
// The elements of an R logical (or integer) vector as booleans; "{name} must
// not hold NA" at the first NA.
velkora::Result<std::vector<bool>, RoutineError> check_no_na(SEXP x, const std::string& name);
// Each element of `opportunities` as a copy of its doubles; "opportunities
// must be double vectors" at the first element of another type.
velkora::Result<std::vector<std::vector<double>>, RoutineError> check_opportunities(SEXP list);

// `list$name` evaluated with R's own `$` operator (partial matching and R's
// rules for non-lists included; a missing element reads as NULL), without
// letting an R error jump over C++ frames: a failed evaluation gives R's
// message. On the R thread.
velkora::Result<Protected, RoutineError> list_element(SEXP list, const char* name);

// ---- output settings ---------------------------------------------------------------------

struct Output {
  std::string dir;
  std::vector<std::string> from_ids;
  std::vector<std::string> to_ids;
  Protected list;  // the R list itself, for routine-specific elements
};

// No Output for R NULL.
velkora::Result<std::optional<Output>, RoutineError> output_from_robj(SEXP output);
velkora::Result<std::vector<std::string>, RoutineError> output_ids(SEXP list, const char* name);
// The element `name` of the kept list (R NULL when absent), looked up with R's `$`.
velkora::Result<Protected, RoutineError> output_element(const Output& out, const char* name);
velkora::Result<std::vector<std::string>, RoutineError> output_strings(SEXP output,
                                                                       const char* name);

}  // namespace vk
