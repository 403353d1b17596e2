// The t copula and beta recoveries as the engines run them: every grade's
// transition frequencies stay the input's under the t copula, beta
// recoveries have the stated mean and standard deviation by seniority, and
// the fast engine gives the reference engine's bits with each option.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <utility>
#include <vector>

#include "interface/observed_run.hpp"
#include "interface/simulation_validation.hpp"
#include "model/scenario_observer.hpp"
#include "run/driver.hpp"
#include "support/recording_reporter.hpp"
#include "testing/host_case.hpp"

namespace creditsim {
namespace {

constexpr std::uint64_t kNoBudget = std::numeric_limits<std::uint64_t>::max();

// A one-year transition matrix (in probabilities) of the kind the sample
// uses; row r - 1 is grade r, columns AAA ... CCC, D.
constexpr double kTransition[7][8] = {
    {0.9081, 0.0833, 0.0068, 0.0006, 0.0012, 0, 0, 0},
    {0.0070, 0.9065, 0.0779, 0.0064, 0.0006, 0.0014, 0.0002, 0},
    {0.0009, 0.0227, 0.9105, 0.0552, 0.0074, 0.0026, 0.0001, 0.0006},
    {0.0002, 0.0033, 0.0595, 0.8693, 0.0530, 0.0117, 0.0012, 0.0018},
    {0.0003, 0.0014, 0.0067, 0.0773, 0.8053, 0.0884, 0.0100, 0.0106},
    {0, 0.0011, 0.0024, 0.0043, 0.0648, 0.8346, 0.0407, 0.0520},
    {0.0022, 0, 0.0022, 0.0130, 0.0238, 0.1124, 0.6486, 0.1979},
};

// T(r, k) summed from default upwards, as the portfolio reader does.
std::vector<double> Thresholds() {
  std::vector<double> t(49);
  for (int r = 1; r <= 7; ++r) {
    double sum = kTransition[r - 1][7];
    t[6 * 7 + (r - 1)] = sum;
    for (int k = 6; k >= 1; --k) {
      sum = sum + kTransition[r - 1][k];
      t[(k - 1) * 7 + (r - 1)] = sum;
    }
  }
  return t;
}

// N issuers with ratings `rating`, equicorrelated by rho, each holding the
// credit assets of `kinds` (face and value 1, so that a default's P&L is its
// recovery rate less 1), on one tenor row.
cases::HostCase MakeCase(const std::vector<std::int16_t>& rating, double rho, const std::vector<std::int16_t>& kinds,
                         std::int32_t scenarios) {
  cases::HostCase c;
  const int N = static_cast<int>(rating.size());
  auto& factor = c.Doubles("factor");
  factor.assign(static_cast<std::size_t>(N) * N, 0.0);
  // The factor of the equicorrelation matrix: Z(i) = sqrt(rho) e(N-1) + sqrt(1 - rho) e(i) for i < N - 1.
  for (int i = 0; i < N; ++i) {
    factor[static_cast<std::size_t>(i) * N + N - 1] = i == N - 1 ? 1 : std::sqrt(rho);
    if (i < N - 1) factor[static_cast<std::size_t>(i) * N + i] = std::sqrt(1 - rho);
  }
  c.Ints("issuerRating") = rating;
  c.Doubles("migrationThreshold") = Thresholds();
  for (int i = 0; i < N; ++i) {
    for (std::int16_t kind : kinds) {
      c.Ints("assetKind").push_back(kind);
      c.Ints("assetIssuer").push_back(static_cast<std::int16_t>(i));
      c.Ints("assetTenorLow").push_back(0);
      c.Ints("assetTenorHigh").push_back(0);
      c.Doubles("assetFace").push_back(1);
      c.Doubles("assetValue").push_back(1);
      c.Doubles("assetSpread").push_back(100);
      c.Doubles("assetTenorWeight").push_back(0);
      c.Doubles("assetDuration").push_back(3);
    }
  }
  const std::size_t M = c.Ints("assetKind").size();
  c.Doubles("spreadTable").assign(33, 150);
  c.Doubles("assetNewSpread").assign(M, 0);
  c.Doubles("assetPnl").assign(M, 0);
  c.Doubles("assetRestPnl").assign(M, 0);
  c.Doubles("issuerPercentile").assign(N, 0);
  c.Doubles("issuerShock").assign(N, 0);
  c.Ints("issuerNewRating").assign(N, 0);
  c.Doubles("scenarioPnl").assign(static_cast<std::size_t>(scenarios), 0);
  c.scenarioCount = scenarios;
  c.tailSize = 4;
  for (const char* tail : {"tailPnl", "tailMultiplier"}) c.Doubles(tail).assign(4, 0);
  c.Doubles("tailAssetPnl").assign(4 * M, 0);
  c.Doubles("tailRestPnl").assign(4 * M, 0);
  c.Ints("tailRating").assign(4 * static_cast<std::size_t>(N), 0);
  c.spreadVolatility = 0.25;
  c.market1Volatility = 0.2;
  c.recoveryMeanA = 0.45;
  c.recoveryMeanB = 0.55;
  c.seed = 20240611;
  return c;
}

ModelOptions TCopula(double nu) {
  ModelOptions model;
  model.generator = GeneratorKind::kPhilox;
  model.copula = CopulaKind::kStudentT;
  model.degreesOfFreedom = nu;
  return model;
}

// Beta recoveries with moments that differ by seniority, a U shape included.
ModelOptions BetaRecoveries() {
  ModelOptions model;
  model.generator = GeneratorKind::kPhilox;
  model.betaRecoveries = true;
  model.recovery = {{{0.45, 0.25}, {0.3, 0.2}, {0.62, 0.12}, {0.5, 0.4}}};
  return model;
}

// Runs the case (on its own arrays) with `model`, every scenario shown to
// `observer` when one is given.
void RunCase(cases::HostCase& c, const ModelOptions& model, EngineKind engine, ScenarioObserver* observer = nullptr,
             const FastEngineSettings& settings = {}) {
  SimulationRun run = ValidateSimulation(cases::ArraysOf(c), cases::ParametersOf(c), c.IssuerCount(), c.AssetCount());
  run.model = model;
  run.observer = observer;
  testing::RecordingReporter reporter;
  const RunResult result = RunSimulation(run, c.seed, reporter, engine, kNoBudget, settings);
  ASSERT_EQ(result.scenariosRun, c.scenarioCount);
}

// Counts, per issuer, the scenarios that end at each new rating.
class RatingCounter final : public ScenarioObserver {
 public:
  explicit RatingCounter(std::size_t issuers) : counts_(issuers) {}
  void Observe(std::int64_t, double, std::span<const double>, std::span<const RatingCode> newRatings) override {
    for (std::size_t i = 0; i < newRatings.size(); ++i) ++counts_[i][newRatings[i]];
  }
  ScenarioObserver& ForShard(std::int32_t, std::int64_t) override { return *this; }
  std::int64_t Count(std::size_t issuer, int rating) const { return counts_[issuer][rating]; }

 private:
  std::vector<std::array<std::int64_t, 9>> counts_;
};

// Under the t copula every grade moves as its matrix row says. One issuer
// per grade, so that its scenarios are independent issuer-years (issuers of
// one scenario share its mixing draw and cluster): with n scenarios every
// outcome's count must lie within 4 binomial standard errors of n p, for
// heavy tails (nu = 3) and light (nu = 30), with and without correlation.
TEST(TCopula, EveryGradeKeepsItsTransitionProbabilities) {
  constexpr std::int32_t kScenarios = 200000;
  for (const auto& [nu, rho] : {std::pair{3.0, 0.4}, std::pair{30.0, 0.0}}) {
    cases::HostCase c = MakeCase({1, 2, 3, 4, 5, 6, 7}, rho, {}, kScenarios);
    RatingCounter counter(7);
    RunCase(c, TCopula(nu), EngineKind::Fast, &counter);
    const std::vector<double> thresholds = Thresholds();
    for (int r = 1; r <= 7; ++r) {
      for (int k = 1; k <= 8; ++k) {
        // T(r, k - 1) - T(r, k), with T(r, 0) = 1 (AAA takes what the row
        // leaves) and T(r, 8) = 0.
        const double above = k == 1 ? 1 : thresholds[(k - 2) * 7 + (r - 1)];
        const double below = k == 8 ? 0 : thresholds[(k - 1) * 7 + (r - 1)];
        const double p = above - below;
        const double expected = p * kScenarios;
        const double bound = 4 * std::sqrt(kScenarios * p * (1 - p));
        EXPECT_LE(std::fabs(static_cast<double>(counter.Count(r - 1, k)) - expected), bound + 1e-9)
            << "nu " << nu << " grade " << r << " to " << k << ": " << counter.Count(r - 1, k) << " against "
            << expected;
      }
    }
  }
}

// Collects the recovered fraction (P&L + 1 with face = value = 1, which
// rounds rates below 2^-53 to 0) of every defaulted asset, by seniority.
class RecoveryCollector final : public ScenarioObserver {
 public:
  RecoveryCollector(std::vector<std::int16_t> kinds, int assetsPerIssuer)
      : kinds_(std::move(kinds)), perIssuer_(assetsPerIssuer) {}
  void Observe(std::int64_t, double, std::span<const double> assetPnl,
               std::span<const RatingCode> newRatings) override {
    for (std::size_t a = 0; a < assetPnl.size(); ++a) {
      if (newRatings[a / static_cast<std::size_t>(perIssuer_)] != kDefault) continue;
      const int seniority = SpreadClassOffset(kinds_[a]) / 8;
      const double rate = assetPnl[a] + 1;
      sum_[seniority] += rate;
      squares_[seniority] += rate * rate;
      ++count_[seniority];
      ASSERT_GE(rate, 0.0);
      ASSERT_LE(rate, 1.0);
    }
  }
  ScenarioObserver& ForShard(std::int32_t, std::int64_t) override { return *this; }
  double Mean(int s) const { return sum_[s] / count_[s]; }
  double Sd(int s) const { return std::sqrt(squares_[s] / count_[s] - Mean(s) * Mean(s)); }
  std::int64_t Count(int s) const { return count_[s]; }

 private:
  std::vector<std::int16_t> kinds_;
  int perIssuer_;
  std::array<double, 4> sum_{}, squares_{};
  std::array<std::int64_t, 4> count_{};
};

TEST(BetaRecoveries, MeanAndSdMatchTheInputBySeniority) {
  // CCC issuers (a fifth default each year), one asset of each seniority.
  const std::vector<std::int16_t> kinds = {1, 9, 17, 25};
  cases::HostCase c = MakeCase(std::vector<std::int16_t>(40, 7), 0.2, kinds, 20000);
  RecoveryCollector collector(c.Ints("assetKind"), 4);
  const ModelOptions model = BetaRecoveries();
  RunCase(c, model, EngineKind::Fast, &collector);
  for (int s = 0; s < 4; ++s) {
    const double n = static_cast<double>(collector.Count(s));
    const double mean = model.recovery[s].mean, sd = model.recovery[s].sd;
    ASSERT_GT(n, 100000);
    // 4 standard errors of the sample mean and of the sample sd (the
    // latter's standard error at most sd / sqrt(n) for these shapes).
    EXPECT_NEAR(collector.Mean(s), mean, 4 * sd / std::sqrt(n)) << "seniority " << s;
    EXPECT_NEAR(collector.Sd(s), sd, 4 * sd / std::sqrt(n)) << "seniority " << s;
  }
}

bool SameBits(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::memcmp(&a[i], &b[i], sizeof(double)) != 0) return false;
  }
  return true;
}

// The fast engine (on one thread and with its helper thread) leaves every
// array as the reference engine does, with each option and both together.
TEST(ModelOptionsDifferential, FastEngineGivesTheReferenceBits) {
  ModelOptions both = BetaRecoveries();
  both.copula = CopulaKind::kStudentT;
  both.degreesOfFreedom = 0.7;  // heavy enough that some scenarios rate on shocks of 1e10 and beyond
  const ModelOptions models[] = {TCopula(4), TCopula(2.5e5), BetaRecoveries(), both};
  for (const ModelOptions& model : models) {
    for (const double rho : {0.0, 0.35}) {
      // Enough issuer-scenarios that the fast engine rates by its cut points.
      const cases::HostCase start =
          MakeCase({1, 2, 3, 4, 5, 6, 7, 0, 7, 7, 6, 5, 4}, rho, {1, 9, 17, 22, 25, 33}, 1500);
      cases::HostCase reference = start;
      RunCase(reference, model, EngineKind::Reference);
      for (const bool overlapped : {false, true}) {
        cases::HostCase fast = start;
        RunCase(fast, model, EngineKind::Fast, nullptr, {.overlapThreshold = overlapped ? 0 : INT64_MAX});
        for (int i = 0; i < cases::kArrayCount; ++i) {
          const bool same = cases::IsInt16Array(i) ? fast.arrays[i].ints == reference.arrays[i].ints
                                                   : SameBits(fast.arrays[i].doubles, reference.arrays[i].doubles);
          ASSERT_TRUE(same) << cases::kArrayNames[i] << ", nu " << model.degreesOfFreedom << ", beta "
                            << model.betaRecoveries << ", rho " << rho << (overlapped ? ", helper thread" : "");
        }
      }
    }
  }
}

// Shards run side by side (the fast engine's groups) draw what one sequence
// draws, with the t copula and beta recoveries too.
TEST(ModelOptionsDifferential, ShardsGiveTheOneSequenceBits) {
  ModelOptions both = BetaRecoveries();
  both.copula = CopulaKind::kStudentT;
  both.degreesOfFreedom = 5;
  const cases::HostCase start = MakeCase({1, 2, 3, 4, 5, 6, 7, 7, 6, 5, 4, 6}, 0.3, {1, 9, 17, 25, 34}, 1300);
  std::vector<double> single;
  for (const std::int32_t shards : {0, 3}) {
    cases::HostCase c = start;
    SimulationOptions options;
    options.seed = c.seed;
    SimulateWithModel(cases::ArraysOf(c), cases::ParametersOf(c), options, {shards, 2}, both, nullptr);
    if (shards == 0) {
      single = c.Doubles("scenarioPnl");
    } else {
      EXPECT_TRUE(SameBits(c.Doubles("scenarioPnl"), single));
    }
  }
}

}  // namespace
}  // namespace creditsim
