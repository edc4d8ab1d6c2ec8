#include "parallel/workers.hpp"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <numeric>
#include <random>
#include <set>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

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
