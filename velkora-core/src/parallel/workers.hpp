// Parallel work on scoped threads, and the cancellation flag.
//
// Every parallel step of the core runs its threads through
// run_scoped_workers(): threads started and joined for the step, or those of
// the WorkerTeam that the calling thread set up. Thread counts come from worker_count() (or
// chunk_worker_count() for chunked steps), so that a request never starts more
// threads than the machine offers or than it has work for. Results are always
// put together in input order: the output never depends on the thread count.
#pragma once

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

namespace velkora {

// ---- cancellation --------------------------------------------------------

// A shared boolean, false when made, raised once by the R thread on a user
// interrupt and tested by workers between items. Copies share one flag.
class CancelFlag {
 public:
  CancelFlag() : flag_(std::make_shared<std::atomic<bool>>(false)) {}
  void cancel() const noexcept { flag_->store(true, std::memory_order_release); }
  bool is_cancelled() const noexcept { return flag_->load(std::memory_order_acquire); }
  bool same_as(const CancelFlag& o) const noexcept { return flag_ == o.flag_; }

 private:
  std::shared_ptr<std::atomic<bool>> flag_;
};

inline CancelFlag new_cancel_flag() { return CancelFlag(); }
inline void cancel(const CancelFlag& f) noexcept { f.cancel(); }
inline bool is_cancelled(const CancelFlag& f) noexcept { return f.is_cancelled(); }

// ---- thread counts -------------------------------------------------------

// The machine's available parallelism (CPU affinity of this process), 1 when
// it cannot be determined.
size_t thread_count() noexcept;

// Threads of a step: `requested` when 1 <= requested <= available, else
// `available`; then at most max(items, 1). Never 0.
size_t worker_count(size_t requested, size_t items) noexcept;
size_t worker_count_with(size_t requested, size_t items, size_t available) noexcept;

// Threads of a chunked step: as worker_count, capped by ceil(items / chunk)
// instead; 0 when there are no items (no thread is started).
size_t chunk_worker_count(size_t requested, size_t items, size_t chunk) noexcept;
size_t chunk_worker_count_with(size_t requested, size_t items, size_t chunk,
                               size_t available) noexcept;

// ---- scoped threads ------------------------------------------------------

inline constexpr size_t kWorkerStackBytes = size_t{2} << 20;  // 2 MiB

namespace detail {
// Runs body(i) for 0 <= i < n, each on a thread of its own, and returns after
// every call ended. On the thread that set up the current WorkerTeam, a round
// that fits in the team runs on its threads; any other round starts `n`
// threads and joins them. The body catches everything itself. When a thread
// cannot be started, the round's threads already started (none, on a team)
// finish and join, and it throws
// std::runtime_error("failed to spawn thread: <system text>").
void spawn_and_join(size_t n, const std::function<void(size_t)>& body);

// How threads are started: pthread_create unless a test puts a stand-in
// that fails in its place. Returns the previous one.
using ThreadStarter = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
ThreadStarter replace_thread_starter(ThreadStarter starter) noexcept;
}  // namespace detail

// A team of threads kept for the life of one long step (a read, a build)
// whose parallel rounds would otherwise start and join threads of their own
// each time. Made on a thread, it takes that thread's rounds of at most
// worker_count(requested, any number) threads: its threads are started as
// the rounds first need them, sleep in the kernel (a futex wait) between rounds
// (they never spin) and are joined by the destructor, so none outlives the
// team. Rounds that other threads start, rounds started from inside a
// round, and larger ones start their own threads as without a team. While a
// team of a thread lives, another made on the same thread takes nothing.
// The team's threads keep their thread_local state from round to round,
// until the team ends.
class WorkerTeam {
 public:
  explicit WorkerTeam(size_t requested);
  ~WorkerTeam();
  WorkerTeam(const WorkerTeam&) = delete;
  WorkerTeam& operator=(const WorkerTeam&) = delete;

  struct State;

 private:
  std::unique_ptr<State> state_;  // null when the thread had a team already
};

// Runs work(i) on thread i for 0 <= i < n and returns the values by index.
// The caller blocks until every thread has ended. When a thread faulted
// (threw), the fault of the lowest-numbered faulting thread is rethrown here,
// after all threads have ended; the other values are dropped.
template <class F>
auto run_scoped_workers(size_t n, F&& work) {
  using R = std::invoke_result_t<F&, size_t>;
  std::vector<std::exception_ptr> faults(n);
  if constexpr (std::is_void_v<R>) {
    detail::spawn_and_join(n, [&](size_t i) {
      try {
        work(i);
      } catch (...) {
        faults[i] = std::current_exception();
      }
    });
    for (auto& f : faults)
      if (f) std::rethrow_exception(f);
  } else {
    std::vector<std::optional<R>> slots(n);
    detail::spawn_and_join(n, [&](size_t i) {
      try {
        slots[i].emplace(work(i));
      } catch (...) {
        faults[i] = std::current_exception();
      }
    });
    for (auto& f : faults)
      if (f) std::rethrow_exception(f);
    std::vector<R> out;
    out.reserve(n);
    for (auto& s : slots) out.push_back(std::move(*s));
    return out;
  }
}

// One joinable thread with a 2 MiB stack, for the runner that keeps the R
// thread free to poll for interrupts. The destructor joins.
class ScopedThread {
 public:
  // Throws std::runtime_error("failed to spawn thread: <system text>").
  explicit ScopedThread(std::function<void()> body);
  ~ScopedThread();
  ScopedThread(const ScopedThread&) = delete;
  ScopedThread& operator=(const ScopedThread&) = delete;
  void join();

 private:
  std::unique_ptr<std::function<void()>> body_;
  pthread_t thread_{};
  bool joinable_ = false;
};

// ---- hand-out schemes ----------------------------------------------------

// A mutex that remembers whether a holder faulted while holding it; the next
// taker then faults with the mutex's name instead of working on a state that
// may be half-updated.
class PoisonMutex {
 public:
  explicit PoisonMutex(std::string name) : name_(std::move(name)) {}
  class Guard {
   public:
    explicit Guard(PoisonMutex& m);
    ~Guard();
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

   private:
    PoisonMutex& m_;
    int exceptions_;
  };
  const std::string& name() const noexcept { return name_; }
  bool poisoned() const noexcept { return poisoned_; }

 private:
  std::mutex mu_;
  std::string name_;
  bool poisoned_ = false;
};

// The shared queue of a chunked step. take() hands out consecutive chunks of
// item indices; the lock is held only for the take.
class ChunkQueue {
 public:
  struct Chunk {
    size_t index;  // chunk number, from 0
    size_t begin;  // first item index
    size_t count;  // items in this chunk (>= 1)
  };
  ChunkQueue(size_t items, size_t chunk_size, std::string name = "chunk queue");
  std::optional<Chunk> take();
  size_t chunk_size() const noexcept { return chunk_; }
  PoisonMutex& mutex() noexcept { return mu_; }

 private:
  PoisonMutex mu_;
  size_t start_ = 0, remaining_, chunk_, next_ = 0;
};

// Chunked step: items [0, n) in chunks of `chunk`, on chunk_worker_count()
// threads. Each thread calls make_state(thread) once, then
// work(state, begin, end) for each chunk it takes, testing `cancel` before
// the first chunk and after each one. Returns false when the flag was raised
// (results are then to be dropped). Faults propagate as run_scoped_workers.
template <class MakeState, class Work>
bool for_each_chunk(size_t n, size_t chunk, size_t requested, const CancelFlag* cancel,
                    MakeState&& make_state, Work&& work, const char* queue_name = "chunk queue") {
  size_t threads = chunk_worker_count(requested, n, chunk);
  if (threads == 0) return !(cancel && cancel->is_cancelled());
  ChunkQueue q(n, chunk, queue_name);
  run_scoped_workers(threads, [&](size_t t) {
    if (cancel && cancel->is_cancelled()) return;
    auto state = make_state(t);
    while (auto c = q.take()) {
      work(state, c->begin, c->begin + c->count);
      if (cancel && cancel->is_cancelled()) return;
    }
  });
  return !(cancel && cancel->is_cancelled());
}

// Index step: body(worker, i) for every i in [0, n), on at most `threads`
// scoped workers (worker < threads, and never more workers than blocks) that
// take the indices `block` at a time from a shared counter, in increasing
// order. With fewer than two threads, or a single block, everything runs
// inline on the calling thread as worker 0. A body may return bool: false
// ends the step, no worker takes another block after it (the indices already
// taken, all lower than those never taken, finish). Faults propagate as
// run_scoped_workers.
template <class Body>
void for_each_index(size_t threads, size_t n, Body&& body, size_t block = 1) {
  auto call = [&](size_t worker, size_t i) -> bool {
    if constexpr (std::is_same_v<std::invoke_result_t<Body&, size_t, size_t>, bool>)
      return body(worker, i);
    else
      return body(worker, i), true;
  };
  if (block == 0) block = 1;
  const size_t blocks = n / block + (n % block != 0);
  if (threads < 2 || blocks < 2) {
    for (size_t i = 0; i < n; ++i)
      if (!call(0, i)) return;
    return;
  }
  std::atomic<size_t> next{0};
  std::atomic<bool> stop{false};
  run_scoped_workers(threads < blocks ? threads : blocks, [&](size_t worker) {
    while (!stop.load(std::memory_order_acquire)) {
      const size_t first = next.fetch_add(block, std::memory_order_relaxed);
      if (first >= n) return;
      const size_t end = n - first < block ? n : first + block;
      for (size_t i = first; i < end; ++i)
        if (!call(worker, i)) {
          stop.store(true, std::memory_order_release);
          return;
        }
    }
  });
}

// ---- sorting -------------------------------------------------------------

// Sorts `v` ascending by operator< on up to `threads` workers: pieces of at
// least `min_piece` elements sorted side by side, then merged pairwise in
// rounds (through a second buffer of v's size). Elements that compare
// equivalent may end in any order, so the sorted sequence is the same for
// any thread count only when equivalent elements are alike (distinct keys,
// plain numbers).
template <class T>
void sort_on_workers(std::span<T> v, size_t threads, size_t min_piece = size_t{1} << 16) {
  static_assert(std::is_trivially_copyable_v<T>);
  const size_t n = v.size();
  const size_t pieces = std::min(threads, n / (min_piece ? min_piece : 1));
  if (pieces < 2) {
    std::sort(v.begin(), v.end());
    return;
  }
  std::vector<size_t> bounds(pieces + 1);
  for (size_t i = 0; i <= pieces; ++i) bounds[i] = n / pieces * i + std::min(i, n % pieces);
  for_each_index(pieces, pieces, [&](size_t, size_t i) { std::sort(v.begin() + bounds[i], v.begin() + bounds[i + 1]); });
  std::unique_ptr<T[]> buffer(new T[n]);  // written before it is read
  T* from = v.data();
  T* to = buffer.get();
  while (bounds.size() > 2) {
    const size_t runs = bounds.size() - 1, merges = (runs + 1) / 2;
    for_each_index(merges, merges, [&](size_t, size_t j) {
      const size_t a = bounds[2 * j], m = bounds[std::min(2 * j + 1, runs)], e = bounds[std::min(2 * j + 2, runs)];
      std::merge(from + a, from + m, from + m, from + e, to + a);
    });
    std::vector<size_t> next;
    for (size_t j = 0; j < runs; j += 2) next.push_back(bounds[j]);
    next.push_back(n);
    bounds.swap(next);
    std::swap(from, to);
  }
  if (from != v.data()) {
    const size_t block = (n + pieces - 1) / pieces;
    for_each_index(pieces, pieces, [&](size_t, size_t i) {
      const size_t a = i * block, e = std::min(n, a + block);
      if (a < e) std::copy(from + a, from + e, v.data() + a);
    });
  }
}

}  // namespace velkora
