// Cost of the Java-compatible numerics on the hot paths, next to the platform
// routines and std::unordered_set as reference points.
//
//   cmake -S velkora-core -B build -DCMAKE_BUILD_TYPE=Release -DVELKORA_CORE_BUILD_BENCH=ON
//   cmake --build build --target bench_numerics
//   build/bench_numerics --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
//
// The per-call counter ("per_call") is the time for one evaluation; the inputs
// are fixed arrays, so every run measures the same work.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <unordered_set>
#include <vector>

#include "../../velkora-core/tests/support/split_mix.hpp"
#include "numerics/fastmath.hpp"
#include "numerics/jcompat.hpp"

namespace {

constexpr std::size_t kInputs = 4096;

using Rng = velkora::testing::SplitMix64;

std::vector<double> uniform(double lo, double hi, std::uint64_t seed) {
  Rng r(seed);
  std::vector<double> v(kInputs);
  for (double& x : v) x = lo + (hi - lo) * r.unit();
  return v;
}

void per_call(benchmark::State& state, std::size_t calls_per_iteration) {
  state.counters["per_call"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * static_cast<double>(calls_per_iteration),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Street-edge sized pairs: points up to about 5 km apart anywhere.
struct Pairs {
  std::vector<double> lat1, lon1, lat2, lon2;
  Pairs() {
    Rng r(1);
    for (std::size_t i = 0; i < kInputs; i++) {
      lat1.push_back(r.unit() * 170 - 85);
      lon1.push_back(r.unit() * 360 - 180);
      lat2.push_back(lat1.back() + (r.unit() - 0.5) * 0.05);
      lon2.push_back(lon1.back() + (r.unit() - 0.5) * 0.05);
    }
  }
};

void BM_FastSphericalDistance(benchmark::State& state) {
  static const Pairs p;
  for (auto _ : state) {
    for (std::size_t i = 0; i < kInputs; i++) {
      benchmark::DoNotOptimize(velkora::fast_spherical_distance(p.lat1[i], p.lon1[i], p.lat2[i], p.lon2[i]));
    }
  }
  per_call(state, kInputs);
}
BENCHMARK(BM_FastSphericalDistance);

// The same haversine with the C library's functions and a plain square.
void BM_LibmHaversine(benchmark::State& state) {
  static const Pairs p;
  constexpr double rad = M_PI / 180;
  for (auto _ : state) {
    for (std::size_t i = 0; i < kInputs; i++) {
      const double s1 = std::sin((p.lon2[i] - p.lon1[i]) * rad * 0.5);
      const double s2 = std::sin((p.lat2[i] - p.lat1[i]) * rad * 0.5);
      const double h = std::cos(p.lat2[i] * rad) * std::cos(p.lat1[i] * rad) * s1 * s1 + s2 * s2;
      benchmark::DoNotOptimize(std::asin(std::sqrt(h)) * 12734900.0);
    }
  }
  per_call(state, kInputs);
}
BENCHMARK(BM_LibmHaversine);

// Decay functions and slope factors: arguments of a few units, mostly negative.
void BM_FastExp(benchmark::State& state) {
  static const std::vector<double> x = uniform(-20, 5, 2);
  for (auto _ : state) {
    for (double v : x) benchmark::DoNotOptimize(velkora::fast_exp(v, 0.0));
  }
  per_call(state, kInputs);
}
BENCHMARK(BM_FastExp);

void BM_LibmExp(benchmark::State& state) {
  static const std::vector<double> x = uniform(-20, 5, 2);
  for (auto _ : state) {
    for (double v : x) benchmark::DoNotOptimize(std::exp(v));
  }
  per_call(state, kInputs);
}
BENCHMARK(BM_LibmExp);

void BM_FastPow2(benchmark::State& state) {
  static const std::vector<double> x = uniform(-1, 1, 5);
  for (auto _ : state) {
    for (double v : x) benchmark::DoNotOptimize(velkora::fast_pow2(v));
  }
  per_call(state, kInputs);
}
BENCHMARK(BM_FastPow2);

// Latitudes and half-angle differences in radians.
void BM_FastSin(benchmark::State& state) {
  static const std::vector<double> x = uniform(-3.2, 3.2, 3);
  for (auto _ : state) {
    for (double v : x) benchmark::DoNotOptimize(velkora::fast_sin(v));
  }
  per_call(state, kInputs);
}
BENCHMARK(BM_FastSin);

// Half the step in radians between two coordinates up to about 2 km apart
// (the haversine's sine arguments), and the arcsines of such steps: the
// routines beside their full-table forms (the index-0 shortcuts left out).
std::vector<double> half_steps(std::uint64_t seed) {
  Rng r(seed);
  std::vector<double> v(kInputs);
  for (double& x : v) x = (r.unit() - 0.5) * 0.02 * M_PI / 180 * 0.5;
  return v;
}

template <double (*Sin)(double)>
void BM_HalfStepSin(benchmark::State& state) {
  static const std::vector<double> x = half_steps(6);
  for (auto _ : state) {
    for (double v : x) benchmark::DoNotOptimize(Sin(v));
  }
  per_call(state, kInputs);
}
double tabled_sin(double x) { return velkora::fastmath_detail::sin_with<velkora::fastmath_detail::sin_q_tabled>(x); }
BENCHMARK(BM_HalfStepSin<velkora::fast_sin>)->Name("BM_FastSinHalfStep");
BENCHMARK(BM_HalfStepSin<tabled_sin>)->Name("BM_FastSinHalfStepTabled");

template <double (*Asin)(double)>
void BM_StreetAsin(benchmark::State& state) {
  static const std::vector<double> x = [] {
    std::vector<double> v = half_steps(7);
    for (double& a : v) a = std::fabs(a) * 1.4;
    return v;
  }();
  for (auto _ : state) {
    for (double v : x) benchmark::DoNotOptimize(Asin(v));
  }
  per_call(state, kInputs);
}
double fast_asin(double x) { return velkora::fastmath_detail::asin(x); }
double tabled_asin(double x) { return velkora::fastmath_detail::asin_routine<velkora::fastmath_detail::atan_tabled>(x); }
BENCHMARK(BM_StreetAsin<fast_asin>)->Name("BM_FastAsinStreet");
BENCHMARK(BM_StreetAsin<tabled_asin>)->Name("BM_FastAsinStreetTabled");

void BM_LibmSin(benchmark::State& state) {
  static const std::vector<double> x = uniform(-3.2, 3.2, 3);
  for (auto _ : state) {
    for (double v : x) benchmark::DoNotOptimize(std::sin(v));
  }
  per_call(state, kInputs);
}
BENCHMARK(BM_LibmSin);

// Sets of stop or vertex indices: random keys below 4 n, added to a default
// set and then iterated.
std::vector<std::int32_t> set_keys(std::size_t n) {
  Rng r(4);
  std::vector<std::int32_t> k(n);
  for (auto& v : k) v = static_cast<std::int32_t>(r.next() % (4 * n));
  return k;
}

void BM_TroveAddIterate(benchmark::State& state) {
  const auto keys = set_keys(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    velkora::TroveIntSet s;
    for (std::int32_t k : keys) velkora::trove_add(s, k);
    std::int64_t sum = 0;
    s.for_each([&](std::int32_t k) { sum += k; });
    benchmark::DoNotOptimize(sum);
  }
  per_call(state, keys.size());
}
BENCHMARK(BM_TroveAddIterate)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_UnorderedSetAddIterate(benchmark::State& state) {
  const auto keys = set_keys(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    std::unordered_set<std::int32_t> s;
    for (std::int32_t k : keys) s.insert(k);
    std::int64_t sum = 0;
    for (std::int32_t k : s) sum += k;
    benchmark::DoNotOptimize(sum);
  }
  per_call(state, keys.size());
}
BENCHMARK(BM_UnorderedSetAddIterate)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_MersenneTwisterNextInt(benchmark::State& state) {
  velkora::MersenneTwister mt = velkora::mt_from_seed(42);
  for (auto _ : state) {
    for (std::size_t i = 0; i < kInputs; i++) benchmark::DoNotOptimize(velkora::mt_next_int(mt, 1800));
  }
  per_call(state, kInputs);
}
BENCHMARK(BM_MersenneTwisterNextInt);

}  // namespace

BENCHMARK_MAIN();
