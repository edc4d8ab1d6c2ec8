// Overhead of the chunk queue: items of trivial work handed out 512 at a time,
// against the same loop on one thread without a queue.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "parallel/workers.hpp"

namespace {

void BM_plain_loop(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  std::vector<uint64_t> out(n);
  for (auto _ : state) {
    for (size_t i = 0; i < n; ++i) out[i] = i * 2654435761u;
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
}

void BM_chunk_queue(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  const size_t threads = static_cast<size_t>(state.range(1));
  std::vector<uint64_t> out(n);
  velkora::CancelFlag flag;
  for (auto _ : state) {
    velkora::for_each_chunk(
        n, 512, threads, &flag, [](size_t) { return 0; },
        [&](int&, size_t b, size_t e) {
          for (size_t i = b; i < e; ++i) out[i] = i * 2654435761u;
        });
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
}

void BM_chunk_take(benchmark::State& state) {
  // The cost of one take, with no work at all.
  for (auto _ : state) {
    velkora::ChunkQueue q(512 * 1000, 512);
    size_t k = 0;
    while (auto c = q.take()) k += c->count;
    benchmark::DoNotOptimize(k);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * 1000));
}

}  // namespace

BENCHMARK(BM_plain_loop)->Arg(1 << 20);
BENCHMARK(BM_chunk_queue)->Args({1 << 20, 1})->Args({1 << 20, 8})->UseRealTime();
BENCHMARK(BM_chunk_take);
BENCHMARK_MAIN();
