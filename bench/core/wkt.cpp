// WKT ordinates: format_ordinate (Java's digits, rounded to 16 fraction
// digits) against std::to_chars's shortest digits on the same coordinates,
// side by side, and how many inputs reach the arbitrary-precision tier of
// the digit generator (the counter big_share).
//   cmake -S velkora-core -B build -DVELKORA_CORE_BUILD_BENCH=ON && cmake --build build
//   build/bench_wkt [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "itinerary/wkt.hpp"
#include "numerics/java_decimal.hpp"

namespace {

using namespace velkora;

constexpr size_t kValues = 1 << 16;

// Kinds of input: 0 coordinates of a city as the street layer stores them
// (7 decimals, around Sao Paulo), 1 the same over the whole world, 2 points
// interpolated along edges (all 53 bits), 3 random bit patterns, 4
// coordinates within 0.002 degrees of 0 (7 decimals: near the equator or the
// prime meridian, the only coordinates that need the big integers).
std::vector<double> values(int kind) {
  std::mt19937_64 rng(42);
  std::uniform_real_distribution<double> u(0, 1);
  std::vector<double> v(kValues);
  for (size_t i = 0; i < kValues; ++i) {
    const bool lon = i % 2 == 0;
    switch (kind) {
      case 0:
        v[i] = std::round(((lon ? -46.63 : -23.55) + 0.3 * (u(rng) - 0.5)) * 1e7) / 1e7;
        break;
      case 1:
        v[i] = std::round((lon ? 360 : 180) * (u(rng) - 0.5) * 1e7) / 1e7;
        break;
      case 2:
        v[i] = (lon ? -46.63 : -23.55) + 0.3 * (u(rng) - 0.5);
        break;
      case 4:
        v[i] = std::round(0.004 * (u(rng) - 0.5) * 1e7) / 1e7;
        break;
      case 3:
        do v[i] = std::bit_cast<double>(rng()); while (!std::isfinite(v[i]) || v[i] == 0);
    }
  }
  return v;
}

void set_counters(benchmark::State& state, const std::vector<double>& v, size_t bytes) {
  size_t big = 0;
  for (double x : v) big += x != 0 && std::isfinite(x) && java_decimal_digits(x).tier == DigitTier::Big;
  state.counters["big_share"] = static_cast<double>(big) / static_cast<double>(v.size());
  state.counters["bytes_per_value"] = static_cast<double>(bytes) / static_cast<double>(v.size());
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(v.size()));
}

// Writes every value of the kind state.range(0), blank-separated, into one text.
template <class Write>
void write_all(benchmark::State& state, Write write) {
  const auto v = values(static_cast<int>(state.range(0)));
  std::string out;
  out.reserve(kValues * 32);
  for (auto _ : state) {
    out.clear();
    for (double x : v) {
      write(x, out);
      out += ' ';
    }
    benchmark::DoNotOptimize(out.data());
  }
  set_counters(state, v, out.size());
}

void BM_FormatOrdinate(benchmark::State& state) {
  write_all(state, [](double x, std::string& out) { format_ordinate(x, out); });
}
BENCHMARK(BM_FormatOrdinate)->DenseRange(0, 4)->ArgName("kind");

void BM_ToCharsShortest(benchmark::State& state) {
  write_all(state, [](double x, std::string& out) {
    char buf[32];
    out.append(buf, std::to_chars(buf, buf + sizeof buf, x).ptr);
  });
}
BENCHMARK(BM_ToCharsShortest)->DenseRange(0, 4)->ArgName("kind");

// A street leg of 64 points in the city.
void BM_WriteWktLinestring(benchmark::State& state) {
  const auto v = values(0);
  Segment s;
  for (size_t i = 0; i + 1 < 128; i += 2) s.geometry.push_back({v[i], v[i + 1]});
  size_t bytes = 0;
  for (auto _ : state) {
    std::string t = write_wkt_linestring(s);
    bytes = t.size();
    benchmark::DoNotOptimize(t.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 128);
}
BENCHMARK(BM_WriteWktLinestring);

}  // namespace

BENCHMARK_MAIN();
