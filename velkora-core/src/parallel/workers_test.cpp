#include "parallel/workers.hpp"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <numeric>
#include <random>
#include <set>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>

#include "test_support.hpp"

namespace velkora {
namespace {

TEST(WorkerCount, FollowsRequestCapAndItems) {
  struct Case {
    size_t requested, items, available, expected;
  } cases[] = {
      {0, 1000, 8, 8}, {3, 1000, 8, 3}, {16, 1000, 8, 8}, {4, 2, 8, 2},
      {4, 0, 8, 1},    {1, 5, 8, 1},    {8, 8, 8, 8},     {0, 3, 0, 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(worker_count_with(c.requested, c.items, c.available), c.expected)
        << "requested " << c.requested << ", items " << c.items << ", available " << c.available;
}

TEST(WorkerCount, ChunkedStepsAreCappedByChunks) {
  EXPECT_EQ(chunk_worker_count_with(0, 513, 512, 8), 2u);
  EXPECT_EQ(chunk_worker_count_with(0, 512, 512, 8), 1u);
  EXPECT_EQ(chunk_worker_count_with(0, 0, 512, 8), 0u);
  EXPECT_EQ(chunk_worker_count_with(3, 100000, 512, 8), 3u);
  EXPECT_EQ(chunk_worker_count_with(99, 100000, 512, 8), 8u);
}

// The processors this process may run on, as coreutils' nproc counts them;
// and a thread whose affinity is narrowed to one processor sees one.
TEST(WorkerCount, MachineParallelismFollowsTheAffinityMask) {
  std::string out;
  ASSERT_EQ(testing::run_command("nproc", &out), 0);
  EXPECT_EQ(thread_count(), static_cast<size_t>(std::stoul(out)));
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  int first = 0;
  while (!CPU_ISSET(first, &all)) ++first;
  size_t narrowed = 0;
  std::thread t([&] {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    if (sched_setaffinity(0, sizeof one, &one) == 0) narrowed = thread_count();
  });
  t.join();
  EXPECT_EQ(narrowed, 1u);
}

TEST(ScopedWorkers, ReturnsValuesByIndex) {
  auto v = run_scoped_workers(7, [](size_t i) { return i * i; });
  ASSERT_EQ(v.size(), 7u);
  for (size_t i = 0; i < 7; ++i) EXPECT_EQ(v[i], i * i);
}

TEST(ScopedWorkers, LowestFaultingThreadWinsAfterAllEnded) {
  std::atomic<bool> worker2_done{false};
  try {
    run_scoped_workers(3, [&](size_t i) {
      if (i == 2) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        worker2_done = true;
        throw std::runtime_error("fault in 2");
      }
      if (i == 0) throw std::runtime_error("fault in 0");
      return 1;
    });
    FAIL() << "no fault raised";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "fault in 0");
    EXPECT_TRUE(worker2_done.load());
  }
}

// The stack size a thread really got, from the thread itself.
size_t own_stack_bytes() {
  pthread_attr_t attr;
  size_t size = 0;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    pthread_attr_getstacksize(&attr, &size);
    pthread_attr_destroy(&attr);
  }
  return size;
}

TEST(ScopedWorkers, ThreadsHaveLargeStacks) {
  // Every worker and the runner's thread get the 2 MiB asked for, whatever
  // the default stack size (RLIMIT_STACK) of this process is.
  auto sizes = run_scoped_workers(3, [](size_t) { return own_stack_bytes(); });
  for (size_t s : sizes) EXPECT_EQ(s, kWorkerStackBytes);
  size_t runner = 0;
  {
    ScopedThread t([&] { runner = own_stack_bytes(); });
  }
  EXPECT_EQ(runner, kWorkerStackBytes);
#if defined(__SANITIZE_THREAD__)
  // The thread sanitizer's per-thread state sits in static TLS, which glibc
  // carves out of the same 2 MiB.
  return;
#endif
  // 1.5 MiB of locals would overflow a small default stack.
  auto v = run_scoped_workers(2, [](size_t) {
    volatile char buf[1536 * 1024];
    buf[0] = 1;
    buf[sizeof buf - 1] = 2;
    return buf[0] + buf[sizeof buf - 1];
  });
  EXPECT_EQ(v[0], 3);
}

// ---- teams of threads ---------------------------------------------------------

// Rounds run on a body's thread so far, counted by the thread itself: 1 on a
// thread started for the round, more on a team thread kept from earlier rounds.
thread_local size_t rounds_on_this_thread = 0;
size_t count_round() { return ++rounds_on_this_thread; }

// The threads of this process now.
size_t process_threads() {
  std::string out;
  testing::run_command("ls /proc/" + std::to_string(getpid()) + "/task | wc -l", &out);
  return std::stoul(out);
}

// Waits, up to 10 s, until `n` calls are inside it at once: true when they were.
class Rendezvous {
 public:
  explicit Rendezvous(size_t n) : n_(n) {}
  bool arrive() {
    std::unique_lock lock(mu_);
    if (++arrived_ == n_) all_.notify_all();
    return all_.wait_for(lock, std::chrono::seconds(10), [&] { return arrived_ >= n_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable all_;
  size_t n_, arrived_ = 0;
};

// Rounds of every size against a team of 4: values by index; the rounds that
// fit run on kept threads, each index on a thread of its own (all of a
// round's calls meet at once); larger rounds start threads of their own.
TEST(WorkerTeam, RoundsThatFitRunOnKeptThreadsEachIndexOnItsOwn) {
  const WorkerTeam team(4);
  for (size_t pass = 0; pass < 2; ++pass)
    for (size_t n : {1u, 3u, 4u, 5u, 9u}) {
      Rendezvous meet(n);
      auto v = run_scoped_workers(n, [&](size_t i) {
        bool together = meet.arrive();
        return std::tuple(i, count_round(), together);
      });
      ASSERT_EQ(v.size(), n);
      for (size_t i = 0; i < n; ++i) {
        auto [index, rounds, together] = v[i];
        EXPECT_EQ(index, i);
        EXPECT_TRUE(together) << n << " threads, index " << i;
        if (n > 4) EXPECT_EQ(rounds, 1u) << n << " threads, index " << i;
        else if (pass == 1) EXPECT_GT(rounds, 1u) << n << " threads, index " << i;
      }
    }
  // for_each_index and for_each_chunk go through the same rounds.
  std::vector<std::atomic<int>> seen(1000);
  for_each_index(4, seen.size(), [&](size_t w, size_t i) { seen[i].fetch_add(static_cast<int>(w) + 1); });
  std::vector<uint64_t> out(10007);
  for_each_chunk(out.size(), 512, 4, nullptr, [](size_t) { return 0; }, [&](int&, size_t b, size_t e) {
    for (size_t i = b; i < e; ++i) out[i] = i * 3;
  });
  for (size_t i = 0; i < seen.size(); ++i) ASSERT_GE(seen[i].load(), 1) << i;
  for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], i * 3) << i;
}

// Rounds started inside a team's round, from another thread, or under a
// second team of the same thread: the first two start threads of their own
// (no inner call runs on a thread of the outer round), the second team takes nothing (the
// first keeps the rounds that fit it).
TEST(WorkerTeam, NestedAndForeignRoundsStartTheirOwnThreads) {
  const WorkerTeam team(3);
  static thread_local bool outer = false;
  auto nested = run_scoped_workers(3, [](size_t i) {
    outer = true;
    std::vector<int> inner(5, -1);
    for_each_index(3, inner.size(), [&](size_t, size_t k) { inner[k] = outer; });
    return std::pair(i, inner);
  });
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(nested[i], std::pair(i, std::vector<int>(5, 0)));
  std::vector<size_t> foreign;
  std::thread other([&] { foreign = run_scoped_workers(3, [](size_t) { return count_round(); }); });
  other.join();
  EXPECT_EQ(foreign, (std::vector<size_t>{1, 1, 1}));
  {
    const WorkerTeam second(8);  // takes nothing: rounds of 8 do not fit the first
    auto v = run_scoped_workers(8, [](size_t) { return count_round(); });
    EXPECT_EQ(v, std::vector<size_t>(8, 1));
  }
  // The outer round's threads are the team's, and still there.
  EXPECT_EQ(run_scoped_workers(3, [](size_t) { return outer; }), std::vector<bool>(3, true));
}

// Faults on several team threads: the lowest-numbered thread's is rethrown
// once every thread ended, and the team runs the next rounds as before.
TEST(WorkerTeam, LowestFaultWinsAfterAllEndedAndTheTeamCarriesOn) {
  const WorkerTeam team(4);
  for (int repeat = 0; repeat < 3; ++repeat) {
    std::atomic<bool> slow_done{false};
    try {
      run_scoped_workers(4, [&](size_t i) {
        if (i == 0) {
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
          slow_done = true;
          return 0;
        }
        if (i == 3) throw std::runtime_error("fault in 3");
        if (i == 1) {
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
          throw std::runtime_error("fault in 1");
        }
        return 2;
      });
      FAIL() << "no fault raised";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "fault in 1");
      EXPECT_TRUE(slow_done.load());
    }
    auto v = run_scoped_workers(4, [](size_t i) { return i + 1; });
    EXPECT_EQ(v, (std::vector<size_t>{1, 2, 3, 4}));
  }
}

TEST(WorkerTeam, ManyRoundsInARow) {
  const WorkerTeam team(4);
  std::vector<uint64_t> sums(3000);
  for (size_t r = 0; r < sums.size(); ++r) {
    std::atomic<uint64_t> sum{0};
    for_each_index(4, 64, [&](size_t, size_t i) { sum += i * r; }, 8);
    sums[r] = sum;
  }
  for (size_t r = 0; r < sums.size(); ++r) ASSERT_EQ(sums[r], 2016 * r) << r;
}

// No thread outlives its team, and the team threads' thread_local state ends
// with them (the kept threads hold it from round to round until then).
struct Tracked {
  static inline std::atomic<int> alive{0};
  Tracked() { ++alive; }
  ~Tracked() { --alive; }
};

TEST(WorkerTeam, ThreadsAndTheirThreadLocalStateEndWithTheTeam) {
  const size_t before = process_threads();
  {
    const WorkerTeam team(0);  // as many threads as the machine offers
    const size_t n = std::min<size_t>(thread_count(), 4);
    for (int r = 0; r < 3; ++r)
      run_scoped_workers(n, [](size_t) {
        thread_local Tracked t;
        (void)t;
      });
    EXPECT_EQ(Tracked::alive.load(), static_cast<int>(n));
    EXPECT_EQ(process_threads(), before + n);
  }
  EXPECT_EQ(Tracked::alive.load(), 0);
  EXPECT_EQ(process_threads(), before);
}

// A thread that cannot be started: "failed to spawn thread: ..." from the
// round, with and without a team; a team runs none of the round's calls,
// keeps the threads it has, and runs whole rounds again once threads can be
// started.
std::atomic<int> starts_allowed{0};
int limited_start(pthread_t* t, const pthread_attr_t* a, void* (*f)(void*), void* p) {
  if (starts_allowed.fetch_sub(1) <= 0) return EAGAIN;
  return pthread_create(t, a, f, p);
}

// A round of 4 whose threads may fail to start: the calls that ran, after
// checking that the round failed with the spawn text.
int calls_of_failed_round() {
  std::atomic<int> ran{0};
  try {
    run_scoped_workers(4, [&](size_t) { ++ran; });
    ADD_FAILURE() << "no fault raised";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(e.what(), std::string("failed to spawn thread: ") + std::strerror(EAGAIN));
  }
  return ran.load();
}

TEST(WorkerTeam, ThreadsThatCannotStartFailTheRoundAndLeaveTheTeamWhole) {
  struct Restore {
    ~Restore() { detail::replace_thread_starter(nullptr); }
  } restore;
  detail::replace_thread_starter(&limited_start);
  // Without a team: the threads started run and are joined before the fault.
  starts_allowed = 2;
  EXPECT_EQ(calls_of_failed_round(), 2);
  starts_allowed = 0;
  EXPECT_THROW(ScopedThread([] {}), std::runtime_error);
  const WorkerTeam team(4);
  starts_allowed = 2;
  EXPECT_EQ(run_scoped_workers(2, [](size_t) { return count_round(); }), (std::vector<size_t>{1, 1}));
  EXPECT_EQ(calls_of_failed_round(), 0);
  auto kept = run_scoped_workers(2, [](size_t) { return count_round(); });
  for (size_t r : kept) EXPECT_GT(r, 1u);
  starts_allowed = 100;
  Rendezvous meet(4);
  auto whole = run_scoped_workers(4, [&](size_t i) { return std::pair(i, meet.arrive()); });
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(whole[i], std::pair(i, true));
}

TEST(ChunkQueue, HandsOutConsecutiveChunks) {
  ChunkQueue q(1030, 512);
  auto a = q.take(), b = q.take(), c = q.take(), d = q.take();
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(a->index, 0u);
  EXPECT_EQ(a->begin, 0u);
  EXPECT_EQ(a->count, 512u);
  EXPECT_EQ(b->begin, 512u);
  EXPECT_EQ(c->index, 2u);
  EXPECT_EQ(c->count, 6u);
  EXPECT_FALSE(d);
}

TEST(ChunkQueue, PoisonedQueueFaultsWithItsName) {
  ChunkQueue q(10, 1, "row queue");
  try {
    PoisonMutex::Guard g(q.mutex());
    throw std::runtime_error("worker fault");
  } catch (const std::runtime_error&) {
  }
  try {
    q.take();
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "row queue");
  }
}

TEST(ForEachChunk, ResultsDoNotDependOnThreadCount) {
  const size_t n = 10007;
  auto run = [&](size_t threads) {
    std::vector<uint64_t> out(n);
    bool ok = for_each_chunk(
        n, 512, threads, nullptr, [](size_t) { return 0; },
        [&](int&, size_t b, size_t e) {
          for (size_t i = b; i < e; ++i) out[i] = i * 2654435761u % 1000003;
        });
    EXPECT_TRUE(ok);
    return out;
  };
  auto one = run(1);
  EXPECT_EQ(run(2), one);
  EXPECT_EQ(run(15), one);
}

TEST(ForEachChunk, AtMostTwoThreadsFor513Items) {
  std::mutex m;
  std::set<size_t> seen;
  for_each_chunk(
      513, 512, 0, nullptr,
      [&](size_t t) {
        std::lock_guard l(m);
        seen.insert(t);
        return 0;
      },
      [](int&, size_t, size_t) {});
  EXPECT_LE(seen.size(), 2u);
}

TEST(ForEachChunk, RaisedFlagStopsBeforeFirstItem) {
  CancelFlag flag;
  flag.cancel();
  std::atomic<int> items{0};
  bool ok = for_each_chunk(
      5000, 512, 4, &flag, [](size_t) { return 0; },
      [&](int&, size_t b, size_t e) { items += static_cast<int>(e - b); });
  EXPECT_FALSE(ok);
  EXPECT_EQ(items.load(), 0);
}

TEST(ForEachIndex, EveryIndexOnceWhateverTheThreadsAndBlocks) {
  for (size_t threads : {size_t{1}, size_t{2}, size_t{7}})
    for (size_t block : {size_t{1}, size_t{3}, size_t{64}})
      for (size_t n : {size_t{0}, size_t{1}, size_t{5}, size_t{1000}}) {
        std::vector<std::atomic<int>> seen(n);
        std::vector<std::atomic<int>> workers(threads);
        for_each_index(
            threads, n,
            [&](size_t w, size_t i) {
              seen[i].fetch_add(1);
              workers[w].fetch_add(1);
            },
            block);
        for (size_t i = 0; i < n; ++i) ASSERT_EQ(seen[i].load(), 1) << threads << " " << block << " " << i;
        // One block, or one thread: everything inline as worker 0.
        if (threads == 1 || n <= block) EXPECT_EQ(workers[0].load(), static_cast<int>(n));
      }
}

TEST(ForEachIndex, FalseStopsTheHandOutAndEveryLowerIndexFinishes) {
  for (size_t threads : {size_t{1}, size_t{4}}) {
    std::vector<std::atomic<int>> seen(10000);
    for_each_index(threads, seen.size(), [&](size_t, size_t i) {
      seen[i].store(1);
      return i != 100;
    });
    for (size_t i = 0; i <= 100; ++i) ASSERT_EQ(seen[i].load(), 1) << i;
    // One thread stops at once; several finish only what they had taken.
    size_t after = 0;
    for (size_t i = 101; i < seen.size(); ++i) after += seen[i].load();
    if (threads == 1) EXPECT_EQ(after, 0u);
  }
}

TEST(CancelFlag, CopiesShareOneFlag) {
  CancelFlag a;
  CancelFlag b = a;
  EXPECT_FALSE(b.is_cancelled());
  a.cancel();
  a.cancel();
  EXPECT_TRUE(b.is_cancelled());
  EXPECT_FALSE(CancelFlag().is_cancelled());
}

// Pieces sorted side by side and merged pairwise give std::sort's sequence
// for any thread count, odd piece counts and piece sizes included.
TEST(SortOnWorkers, GivesTheSortedSequenceOnAnyThreadCount) {
  std::mt19937_64 rng(47);
  for (size_t n : {size_t{0}, size_t{1}, size_t{6}, size_t{7}, size_t{1000}, size_t{100003}}) {
    std::vector<uint64_t> values(n);
    for (uint64_t& v : values) v = rng() % (n + 1);  // repeats too: equal numbers are alike
    std::vector<uint64_t> expected = values;
    std::sort(expected.begin(), expected.end());
    for (size_t threads : {1u, 2u, 3u, 15u}) {
      std::vector<uint64_t> v = values;
      sort_on_workers(std::span(v), threads, 7);
      EXPECT_TRUE(v == expected) << n << " values, " << threads << " threads";
    }
  }
}

}  // namespace
}  // namespace velkora
