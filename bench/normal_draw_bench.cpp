// Normal draws: InverseNormal computed per draw against the lookup table,
// and the counter-based generator's draws of one scenario's issuers (N =
// 50, 500, 2000): its uniforms alone, then with the accurate quantile.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "numerics/normal_draw_table.hpp"
#include "numerics/philox_stream.hpp"
#include "numerics/random_source.hpp"

namespace creditsim {
namespace {

// Times normal draws four ways: NormalDraw computed per call between kIssuerShockLow and
// kIssuerShockHigh, the issuer-shock table's Draw, and PhiloxUniforms and PhiloxNormals filling
// 50, 500 or 2000 values per call. Each benchmark reports items per second, one item per value
// produced.
void BM_NormalDrawComputed(benchmark::State& state) {
  RandomSource source;
  for (auto _ : state) benchmark::DoNotOptimize(NormalDraw(source, kIssuerShockLow, kIssuerShockHigh));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NormalDrawComputed);

void BM_NormalDrawTable(benchmark::State& state) {
  RandomSource source;
  // The table is fetched once before the loop, so only Draw is timed.
  const NormalDrawTable& table = IssuerShockTable();
  for (auto _ : state) benchmark::DoNotOptimize(table.Draw(source));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NormalDrawTable);

void BM_PhiloxUniforms(benchmark::State& state) {
  std::vector<double> out(static_cast<std::size_t>(state.range(0)));
  std::uint64_t scenario = 0;
  for (auto _ : state) {
    // scenario advances by one each iteration, so each call gets a different scenario argument.
    PhiloxUniforms(1, PhiloxStream::kIssuerShock, scenario++, 0, out.size(), out.data());
    // Passing the buffer pointer to DoNotOptimize keeps the compiler from dropping the writes the
    // call made.
    benchmark::DoNotOptimize(out.data());
  }
  // Items are values, iterations times the argument, so the three sizes compare per draw.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PhiloxUniforms)->Arg(50)->Arg(500)->Arg(2000);

void BM_PhiloxNormals(benchmark::State& state) {
  std::vector<double> out(static_cast<std::size_t>(state.range(0)));
  std::uint64_t scenario = 0;
  for (auto _ : state) {
    PhiloxNormals(1, PhiloxStream::kIssuerShock, scenario++, 0, out.size(), out.data());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PhiloxNormals)->Arg(50)->Arg(500)->Arg(2000);

}  // namespace
}  // namespace creditsim
