// New ratings per active issuer: NormalCdf and the threshold scan of the
// reference against the cut points, one issuer at a time and a row at a
// time (the window count), on standard normal shocks and the M portfolio's
// grades.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench_portfolio.hpp"
#include "numerics/normal_distribution.hpp"
#include "numerics/normal_draw_table.hpp"
#include "model/migrate_issuers.hpp"
#include "engine/rating_cuts.hpp"
#include "engine/kernels/rating_windows.hpp"

namespace creditsim {
namespace {

// Times the new rating of an issuer from its normal shock three ways over the same 4096 issuers:
// NewRating on NormalCdf of the shock, RatingCuts::NewRating on the shock itself, and the batched
// NewRatings over precomputed rating windows. Issuers holds the shared inputs: shocks drawn from
// the issuer-shock table and grades cycled from the M portfolio's issuer ratings.
struct Issuers {
  bench::BenchPortfolio portfolio{"M"};
  std::vector<double> shocks;
  std::vector<RatingCode> grades;
  Issuers() {
    RandomSource source;
    for (int i = 0; i < 4096; ++i) {
      shocks.push_back(IssuerShockTable().Draw(source));
      const RatingCode g = portfolio.run.issuerRating[i % portfolio.run.issuerCount];
      // A grade of 0 becomes 4, so no sampled issuer keeps grade 0.
      grades.push_back(g == 0 ? 4 : g);
    }
  }
  RatingCode Grade(std::size_t i) const { return grades[i]; }
};

void BM_RatingByNormalCdf(benchmark::State& state) {
  Issuers issuers;
  std::size_t i = 0;
  for (auto _ : state) {
    // Masking with 4095 cycles k through the 4096 issuers, wrapping back to index 0 after index
    // 4095.
    const std::size_t k = i++ & 4095;
    benchmark::DoNotOptimize(
        NewRating(issuers.portfolio.run.migrationThreshold, issuers.Grade(k), NormalCdf(issuers.shocks[k])));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RatingByNormalCdf);

void BM_RatingByCuts(benchmark::State& state) {
  Issuers issuers;
  const RatingCuts cuts(issuers.portfolio.run.migrationThreshold, ShockPercentile::Gaussian());
  std::size_t i = 0;
  for (auto _ : state) {
    const std::size_t k = i++ & 4095;
    benchmark::DoNotOptimize(cuts.NewRating(issuers.Grade(k), issuers.shocks[k]));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RatingByCuts);

void BM_RatingByWindows(benchmark::State& state) {
  Issuers issuers;
  const RatingCuts cuts(issuers.portfolio.run.migrationThreshold, ShockPercentile::Gaussian());
  const auto n = static_cast<std::int32_t>(issuers.shocks.size());
  // planes is sized by RatingWindowDoubles and filled once by BuildRatingWindows before the loop,
  // so only NewRatings is timed.
  std::vector<double> planes(RatingWindowDoubles(n));
  BuildRatingWindows(cuts, issuers.grades.data(), n, planes.data());
  std::vector<RatingCode> out(issuers.shocks.size());
  std::vector<std::int32_t> listed(issuers.shocks.size());
  for (auto _ : state) {
    NewRatings(cuts, planes.data(), issuers.grades.data(), n, issuers.shocks.data(), out.data(), listed.data());
    benchmark::ClobberMemory();
  }
  // Each iteration rates all n issuers, so items are iterations times n, comparable with the
  // per-issuer benchmarks.
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_RatingByWindows);

}  // namespace
}  // namespace creditsim
