// The per-origin run of the transit drivers: origins handed out one at a
// time from a shared counter to scoped worker threads, each worker with
// buffers of its own that it reuses from origin to origin, and the results
// put back in origin order, so that they never depend on the thread count or
// on which worker finished first.
#pragma once

#include <atomic>
#include <cstddef>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/core_error.hpp"
#include "base/result.hpp"
#include "base/text.hpp"
#include "parallel/workers.hpp"

namespace velkora {

// Routes origins 0 .. n - 1 on worker_count(n_threads, n) threads. Each
// worker makes its buffers once (make_buffers()), stops at once when
// `cancel` is already raised, then takes the next origin i by an atomic
// fetch-and-add and appends work(i, buffers), a Result<T, CoreError>, to its
// own list, until the origins are used up or `cancel` is raised after an
// origin. A worker body may also end an origin early when it sees the flag;
// such a result is never used.
//
// Gives the n results in origin order (an origin's error stays in its slot:
// which error a driver reports is decided by origin order, see
// first_origin_error), or the cancellation error whenever the flag is raised
// by the time every worker has been joined, even after the last origin. A
// fault in a worker is raised again here; an origin left without a result is
// the fault `missing` ("every origin is routed"; the expanded matrices say
// "every origin routed").
template <class MakeBuffers, class Work>
auto route_origins_ordered(size_t n_threads, size_t n, const CancelFlag& cancel,
                           MakeBuffers&& make_buffers, Work&& work,
                           std::string_view missing = "every origin is routed") {
  using Buffers = std::invoke_result_t<MakeBuffers&>;
  using OriginResult = std::invoke_result_t<Work&, size_t, Buffers&>;
  using Out = Result<std::vector<OriginResult>, CoreError>;
  std::atomic<size_t> next{0};
  const size_t threads = worker_count(n_threads, n);
  auto lists = run_scoped_workers(threads, [&](size_t) {
    std::vector<std::pair<size_t, OriginResult>> done;
    if (cancel.is_cancelled()) return done;
    Buffers buffers = make_buffers();
    while (true) {
      const size_t i = next.fetch_add(1, std::memory_order_seq_cst);
      if (i >= n) break;
      done.emplace_back(i, work(i, buffers));
      if (cancel.is_cancelled()) break;
    }
    return done;
  });
  std::vector<std::optional<OriginResult>> slots(n);
  for (auto& list : lists)
    for (auto& [i, r] : list) slots[i].emplace(std::move(r));
  if (cancel.is_cancelled()) return Out(err(CoreError::cancelled()));
  std::vector<OriginResult> out;
  out.reserve(n);
  for (auto& slot : slots) {
    if (!slot) internal_error(missing);
    out.push_back(std::move(*slot));
  }
  return Out(std::move(out));
}

// The values of per-origin results in origin order, or the error of the
// lowest origin that failed.
template <class T>
Result<std::vector<T>, CoreError> first_origin_error(std::vector<Result<T, CoreError>>&& results) {
  std::vector<T> values;
  values.reserve(results.size());
  for (auto& r : results) {
    if (!r.ok()) return err(std::move(r).error());
    values.push_back(std::move(r).value());
  }
  return values;
}

}  // namespace velkora
