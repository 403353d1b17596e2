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
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "creditsim/portfolio.hpp"
#include "interface/observed_run.hpp"
#include "interface/simulation_validation.hpp"
#include "model/scenario_observer.hpp"
#include "run/driver.hpp"
#include "support/rated_case.hpp"
#include "support/recording_reporter.hpp"
#include "testing/host_case.hpp"

namespace creditsim {
namespace {

using testing::MakeCase;
using testing::Thresholds;

constexpr std::uint64_t kNoBudget = std::numeric_limits<std::uint64_t>::max();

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

// `model` sampling by importance from a mixture of two shifts: every
// issuer's shock pushed towards default by a shift that differs by issuer,
// the spread shock up and the market draws apart; and half of that with the
// second issuer's own shock pushed far down, widened when asked (twice as
// wide along the shift's direction, the spread draw 1.5 times) or, when
// asked, drawn given the rest (its correlated shock's mean at -2.2 or below
// through a row of its own), or moved along a shared vector as well.
enum class Second { kShifted, kWidened, kConditional, kMoved };
ModelOptions WithImportance(ModelOptions model, std::size_t issuers, Second second = Second::kShifted) {
  std::vector<double> shift(issuers);
  for (std::size_t i = 0; i < issuers; ++i) shift[i] = -0.2 - 0.05 * static_cast<double>(i % 4);
  std::vector<ImportanceComponent> components(2);
  components[0].systematic = {1.7, -0.4, 0.3};
  components[0].share = 0.6;
  components[1].scale = 0.5;
  components[1].offsets = {{1, -2.0}};
  components[1].systematic = {0.8, -0.2, 0.1};
  components[1].share = 0.3;
  if (second == Second::kWidened) {
    components[1].width = 2;
    components[1].systematicWidth = {1.5, 1, 1};
  }
  if (second == Second::kConditional) {
    std::vector<double> row(issuers - 1);
    for (std::size_t j = 0; j < row.size(); ++j) row[j] = j == 0 ? 0.7 : 0.3 - 0.1 * static_cast<double>(j % 5);
    components[1].conditional = {1, std::make_shared<const std::vector<double>>(std::move(row)), -2.2};
  }
  std::vector<std::vector<double>> moves;
  if (second == Second::kMoved) {
    moves.emplace_back(issuers);
    for (std::size_t i = 0; i < issuers; ++i) moves[0][i] = i % 3 == 0 ? -0.4 : 0.15;
    components[1].moves = {{0, 0.6}};
  }
  model.importance = std::make_shared<const ImportanceShift>(
      ImportanceShift::Mixture(shift, std::move(components), std::move(moves)));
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
  void Observe(std::int64_t, double, double, std::span<const double>, std::span<const RatingCode> newRatings) override {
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
// heavy tails (nu = 3), the heaviest the settings accept (below it the
// rarest mixing draws leave the range of doubles and defaults vanish) and
// light (nu = 30), with and without correlation.
TEST(TCopula, EveryGradeKeepsItsTransitionProbabilities) {
  constexpr std::int32_t kScenarios = 200000;
  for (const auto& [nu, rho] :
       {std::pair{3.0, 0.4}, std::pair{analysis::kMinDegreesOfFreedom, 0.4}, std::pair{30.0, 0.0}}) {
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
  void Observe(std::int64_t, double, double, std::span<const double> assetPnl,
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

// Every scenario's importance log-weight, by its index.
class LogWeightRecorder final : public ScenarioObserver {
 public:
  explicit LogWeightRecorder(std::size_t scenarios) : logWeights(scenarios) {}
  void Observe(std::int64_t scenario, double, double logWeight, std::span<const double>,
               std::span<const RatingCode>) override {
    logWeights[static_cast<std::size_t>(scenario)] = logWeight;
  }
  ScenarioObserver& ForShard(std::int32_t, std::int64_t) override { return *this; }
  std::vector<double> logWeights;
};

// The fast engine (on one thread and with its helper thread) leaves every
// array as the reference engine does, with each option, both together and
// with importance sampling (a widened mixture and a conditional own shock
// too), and gives every
// scenario the reference engine's log-weight.
TEST(ModelOptionsDifferential, FastEngineGivesTheReferenceBits) {
  ModelOptions both = BetaRecoveries();
  both.copula = CopulaKind::kStudentT;
  both.degreesOfFreedom = 0.7;  // heavy enough that some scenarios rate on shocks of 1e10 and beyond
  const ModelOptions models[] = {TCopula(4),
                                 TCopula(2.5e5),
                                 BetaRecoveries(),
                                 both,
                                 WithImportance(TCopula(4), 13),
                                 WithImportance(both, 13),
                                 WithImportance(both, 13, Second::kWidened),
                                 WithImportance(TCopula(4), 13, Second::kConditional),
                                 WithImportance(BetaRecoveries(), 13, Second::kMoved)};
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
                            << model.betaRecoveries << ", importance " << (model.importance != nullptr) << ", rho "
                            << rho << (overlapped ? ", helper thread" : "");
        }
      }
      if (model.importance == nullptr) continue;
      const bool widened = model.importance->components[1].widened;
      const bool conditional = model.importance->components[1].conditional.issuer >= 0;
      LogWeightRecorder referenceWeights(1500), fastWeights(1500);
      cases::HostCase observedReference = start, fast = start;
      RunCase(observedReference, model, EngineKind::Reference, &referenceWeights);
      RunCase(fast, model, EngineKind::Fast, &fastWeights);
      EXPECT_TRUE(SameBits(fastWeights.logWeights, referenceWeights.logWeights))
          << "widened " << widened << ", conditional " << conditional;
      EXPECT_TRUE(SameBits(fast.Doubles("scenarioPnl"), reference.Doubles("scenarioPnl")))
          << "widened " << widened << ", conditional " << conditional;
    }
  }
}

// Shards run side by side (the fast engine's groups) draw what one sequence
// draws, with the t copula, beta recoveries and importance sampling too.
TEST(ModelOptionsDifferential, ShardsGiveTheOneSequenceBits) {
  ModelOptions both = BetaRecoveries();
  both.copula = CopulaKind::kStudentT;
  both.degreesOfFreedom = 5;
  const cases::HostCase start = MakeCase({1, 2, 3, 4, 5, 6, 7, 7, 6, 5, 4, 6}, 0.3, {1, 9, 17, 25, 34}, 1300);
  for (const ModelOptions& model : {both, WithImportance(both, 12), WithImportance(both, 12, Second::kConditional),
                                    WithImportance(both, 12, Second::kMoved)}) {
    std::vector<double> single;
    for (const std::int32_t shards : {0, 3}) {
      cases::HostCase c = start;
      SimulationOptions options;
      options.seed = c.seed;
      SimulateWithModel(cases::ArraysOf(c), cases::ParametersOf(c), options, {shards, 2}, model, nullptr);
      if (shards == 0) {
        single = c.Doubles("scenarioPnl");
      } else {
        EXPECT_TRUE(SameBits(c.Doubles("scenarioPnl"), single)) << "importance " << (model.importance != nullptr);
      }
    }
  }
}

}  // namespace
}  // namespace creditsim
