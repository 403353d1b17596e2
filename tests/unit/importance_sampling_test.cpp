// Importance sampling as the engines run it: the weights undo the shift, one
// or a mixture of several (they average 1 and give the plain model's default
// rate back from shifted scenarios), the log-weight is the mixture's density
// ratio, every scenario's weight depends on the scenario alone, not on the
// shard that ran it, a zero shift leaves the plain run's bits, and the
// combinations no engine defines are refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <utility>
#include <vector>

#include "creditsim/creditsim.hpp"
#include "engine/fast_engine_settings.hpp"
#include "interface/observed_run.hpp"
#include "interface/run_simulation_call.hpp"
#include "interface/simulation_validation.hpp"
#include "model/importance_shift.hpp"
#include "model/scenario_observer.hpp"
#include "support/rated_case.hpp"
#include "testing/host_case.hpp"

namespace creditsim {
namespace {

// Every scenario's log-weight and count of defaulted issuers, by its index
// in the whole run, whichever shard ran it.
class ScenarioRecorder final : public ScenarioObserver {
 public:
  explicit ScenarioRecorder(std::size_t scenarios) : logWeights_(scenarios), defaults_(scenarios) {}

  void Observe(std::int64_t scenario, double, double logWeight, std::span<const double>,
               std::span<const RatingCode> newRatings) override {
    Record(scenario, logWeight, newRatings);
  }
  ScenarioObserver& ForShard(std::int32_t, std::int64_t firstScenario) override {
    const std::lock_guard lock(mutex_);
    shards_.push_back(std::make_unique<Shard>(*this, firstScenario));
    return *shards_.back();
  }

  const std::vector<double>& LogWeights() const { return logWeights_; }
  const std::vector<int>& Defaults() const { return defaults_; }

 private:
  class Shard final : public ScenarioObserver {
   public:
    Shard(ScenarioRecorder& whole, std::int64_t first) : whole_(whole), first_(first) {}
    void Observe(std::int64_t scenario, double, double logWeight, std::span<const double>,
                 std::span<const RatingCode> newRatings) override {
      whole_.Record(first_ + scenario, logWeight, newRatings);
    }
    ScenarioObserver& ForShard(std::int32_t, std::int64_t) override { return *this; }

   private:
    ScenarioRecorder& whole_;
    std::int64_t first_;
  };

  void Record(std::int64_t scenario, double logWeight, std::span<const RatingCode> newRatings) {
    const auto s = static_cast<std::size_t>(scenario);
    logWeights_[s] = logWeight;
    int defaults = 0;
    for (const RatingCode r : newRatings) defaults += r == kDefault ? 1 : 0;
    defaults_[s] = defaults;
  }

  std::vector<double> logWeights_;
  std::vector<int> defaults_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<Shard>> shards_;
};

ModelOptions Importance(std::vector<double> issuerShift, std::array<double, 3> systematic) {
  ModelOptions model;
  model.generator = GeneratorKind::kPhilox;
  model.importance =
      std::make_shared<const ImportanceShift>(ImportanceShift::Of(std::move(issuerShift), systematic, 0.9));
  return model;
}

// A factor row for issuer 1's conditional own shock over `issuers`: a
// diagonal of 0.8, then 0.6, -0.3, 0.6, -0.3, ...
std::shared_ptr<const std::vector<double>> OwnRow(std::size_t issuers) {
  std::vector<double> row{0.8};
  for (std::size_t j = 2; j < issuers; ++j) row.push_back(j % 2 == 0 ? 0.6 : -0.3);
  return std::make_shared<const std::vector<double>>(std::move(row));
}

enum class Kind { kShifted, kWidened, kConditional, kMoved };

// A mixture of three shifted components over `direction`: the direction
// whole, half of it with issuer 1 pushed far down on its own, and issuer 0
// alone with no systematic move; the plain model keeps 0.15. Widened, the
// first is 1.6 times as wide along the direction, and the second 2.5 times
// along it with its spread draw 1.8 times and market 2's 0.7 times as wide.
// Conditional, the second draws issuer 1's own shock given the rest
// (OwnRow, its correlated shock's mean at -2 or below). Moved, the second
// and third also move along a shared vector (+0.3 on even issuers, -0.2 on
// odd ones), 1.5 and -0.8 times.
ModelOptions Mixture(std::vector<double> direction, std::array<double, 3> systematic, Kind kind = Kind::kShifted) {
  std::vector<ImportanceComponent> components(3);
  components[0].systematic = systematic;
  components[0].share = 0.45;
  components[1].scale = 0.5;
  components[1].offsets = {{1, -2.5}};
  for (std::size_t k = 0; k < 3; ++k) components[1].systematic[k] = systematic[k] / 2;
  components[1].share = 0.3;
  if (kind == Kind::kWidened) {
    components[0].width = 1.6;
    components[1].width = 2.5;
    components[1].systematicWidth = {1.8, 1, 0.7};
  }
  if (kind == Kind::kConditional) components[1].conditional = {1, OwnRow(direction.size()), -2.0};
  components[2].scale = 0;
  components[2].offsets = {{0, -3.0}};
  components[2].share = 0.1;
  std::vector<std::vector<double>> moves;
  if (kind == Kind::kMoved) {
    moves.emplace_back(direction.size());
    for (std::size_t i = 0; i < direction.size(); ++i) moves[0][i] = i % 2 == 0 ? 0.3 : -0.2;
    components[1].moves = {{0, 1.5}};
    components[2].moves = {{0, -0.8}};
  }
  ModelOptions model;
  model.generator = GeneratorKind::kPhilox;
  model.importance = std::make_shared<const ImportanceShift>(
      ImportanceShift::Mixture(std::move(direction), std::move(components), std::move(moves)));
  return model;
}

void RunWith(cases::HostCase& c, const ModelOptions& model, std::int32_t shards, ScenarioObserver* observer) {
  SimulationOptions options;
  options.seed = c.seed;
  SimulateWithModel(cases::ArraysOf(c), cases::ParametersOf(c), options, {shards, 2}, model, observer);
}

bool SameBits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// Forty CCC issuers (a plain default rate of 0.1979) pushed towards default,
// by one shift and by a mixture of three, plain, widened or with a
// conditional own shock: the shifted scenarios default far more often, yet
// the weights average 1 and the weighted default count is the plain
// model's, each within 4 standard errors (so the widened and conditional
// draws follow the density their weights assume).
TEST(ImportanceSampling, WeightsUndoTheShift) {
  constexpr std::int32_t kScenarios = 20000;
  constexpr int kIssuers = 40;
  const std::vector<double> down(kIssuers, -0.5);
  for (const ModelOptions& model :
       {Importance(down, {1.0, 0.3, 0.0}), Mixture(down, {1.0, 0.3, 0.0}),
        Mixture(down, {1.0, 0.3, 0.0}, Kind::kWidened), Mixture(down, {1.0, 0.3, 0.0}, Kind::kConditional),
        Mixture(down, {1.0, 0.3, 0.0}, Kind::kMoved)}) {
    cases::HostCase c = testing::MakeCase(std::vector<std::int16_t>(kIssuers, 7), 0.2, {1}, kScenarios);
    ScenarioRecorder recorder(kScenarios);
    RunWith(c, model, 0, &recorder);
    double weights = 0, weightSquares = 0, weightedDefaults = 0, weightedDefaultSquares = 0, rawDefaults = 0;
    for (std::size_t s = 0; s < kScenarios; ++s) {
      const double w = std::exp(recorder.LogWeights()[s]);
      const double d = recorder.Defaults()[s];
      weights += w;
      weightSquares += w * w;
      weightedDefaults += w * d;
      weightedDefaultSquares += w * d * w * d;
      rawDefaults += d;
    }
    const double n = kScenarios;
    const double meanWeight = weights / n;
    const std::size_t components = model.importance->components.size();
    EXPECT_NEAR(meanWeight, 1.0, 4 * std::sqrt((weightSquares / n - meanWeight * meanWeight) / n)) << components;
    const double expected = kIssuers * 0.1979;
    const double meanDefaults = weightedDefaults / n;
    EXPECT_NEAR(meanDefaults, expected, 4 * std::sqrt((weightedDefaultSquares / n - meanDefaults * meanDefaults) / n))
        << components << " widened " << model.importance->components[0].widened << " conditional "
        << model.importance->components[1].conditional.issuer;
    EXPECT_GT(rawDefaults / n, 1.5 * expected) << components << " widened " << model.importance->components[0].widened;
  }
}

// The log-weight against the mixture's density ratio written out in long
// double from each component's map x = A_k z + mu_k (A_k widening along the
// unit direction and per systematic draw): log q_k(x) - log p(x) =
// |x|^2 / 2 - |A_k^-1 (x - mu_k)|^2 / 2 - log det A_k, mu_k from its scale
// and offsets (a conditional own shock's entry its m(x), the shift given the
// rest of x, so that its density phi(x_C - m) times the rest's is the same
// expression); the weight -log(sum_k a_k q_k / p + a_0), also where that sum
// overflows a double (a scenario far out along a component), for the plain
// mixture, the widened one and the conditional one, whose draws take m of
// the shifted rest.
TEST(ImportanceSampling, LogWeightIsTheMixturesDensityRatio) {
  const std::vector<double> direction{-0.4, -0.2, -0.6};
  const auto ownShift = [](const ConditionalOwnShock& own, const std::array<double, 3>& x) {
    const long double rest = (*own.row)[1] * static_cast<long double>(x[2]);
    return std::min(0.0L, (own.target - rest) / (*own.row)[0]);
  };
  for (const Kind kind : {Kind::kShifted, Kind::kWidened, Kind::kConditional, Kind::kMoved}) {
    const ModelOptions model = Mixture(direction, {1.5, -0.5, 0.2}, kind);
    const ImportanceShift& shift = *model.importance;
    EXPECT_DOUBLE_EQ(shift.shiftedShare, 0.85);
    if (kind == Kind::kMoved) {
      EXPECT_EQ(shift.components[1].issuer, (std::vector<double>{-0.2 + 1.5 * 0.3, -0.1 + 1.5 * -0.2 + -2.5,
                                                                 -0.3 + 1.5 * 0.3}));
      EXPECT_EQ(shift.components[2].issuer, (std::vector<double>{0 + -0.8 * 0.3 + -3.0, 0 + -0.8 * -0.2, 0 + -0.8 * 0.3}));
    } else {
      EXPECT_EQ(shift.components[1].issuer,
                (std::vector<double>{-0.2, kind == Kind::kConditional ? 0.0 : -0.1 - 2.5, -0.3}));
      EXPECT_EQ(shift.components[2].issuer, (std::vector<double>{-3.0, 0.0, 0.0}));
    }
    long double norm = 0;
    for (const double d : direction) norm += static_cast<long double>(d) * d;
    norm = std::sqrt(norm);
    // The conditional own shift m is -2.5, -2.8, -2.425 and 0 (floored).
    const struct {
      std::array<double, 3> issuers, systematic;
    } cases[] = {{{0, 0, 0}, {0, 0, 0}},
                 {{-1.2, -3.1, 0.4}, {0.7, -1.0, 2.0}},
                 {{-3.5, 0.2, -0.1}, {1.0, 0.0, 0.0}},
                 {{-300, -900, -200}, {400, 0, 0}}};
    for (const auto& x : cases) {
      std::vector<long double> terms{std::log(1 - 0.85L)};
      for (const ImportanceComponent& c : shift.components) {
        long double squaresOfX = 0, squaresOfZ = 0, along = 0;
        std::array<long double, 3> y{};
        for (std::size_t i = 0; i < 3; ++i) {
          y[i] = x.issuers[i] - static_cast<long double>(c.issuer[i]);
          if (static_cast<std::int32_t>(i) == c.conditional.issuer)
            y[i] = x.issuers[i] - ownShift(c.conditional, x.issuers);
          along += direction[i] / norm * y[i];
        }
        for (std::size_t i = 0; i < 3; ++i) {
          const long double z = y[i] + (1 / static_cast<long double>(c.width) - 1) * along * (direction[i] / norm);
          squaresOfX += static_cast<long double>(x.issuers[i]) * x.issuers[i];
          squaresOfZ += z * z;
        }
        long double logDeterminant = std::log(static_cast<long double>(c.width));
        for (std::size_t k = 0; k < 3; ++k) {
          const long double z = (x.systematic[k] - static_cast<long double>(c.systematic[k])) / c.systematicWidth[k];
          squaresOfX += static_cast<long double>(x.systematic[k]) * x.systematic[k];
          squaresOfZ += z * z;
          logDeterminant += std::log(static_cast<long double>(c.systematicWidth[k]));
        }
        terms.push_back(std::log(static_cast<long double>(c.share)) + squaresOfX / 2 - squaresOfZ / 2 - logDeterminant);
      }
      const long double largest = *std::max_element(terms.begin(), terms.end());
      long double sum = 0;
      for (const long double term : terms) sum += std::exp(term - largest);
      const long double expected = -(largest + std::log(sum));
      const double logWeight = ImportanceLogWeight(shift, x.issuers.data(), 3, x.systematic.data());
      ASSERT_TRUE(std::isfinite(logWeight));
      EXPECT_NEAR(logWeight, static_cast<double>(expected), 1e-12 * std::max(1.0L, std::fabs(expected)))
          << "kind " << static_cast<int>(kind) << ", x " << x.issuers[0];
    }
    if (kind != Kind::kConditional) continue;
    // The draws: the rest shifted by the mean, then issuer 1's own shock by
    // m of the shifted rest (here rest 0.6 (1.1 - 0.3) = 0.48, m = -3.1).
    const std::array<double, 3> z{0.3, -0.4, 1.1};
    std::array<double, 3> drawn = z;
    ShiftIssuerNormals(shift.components[1], drawn.data(), 3);
    EXPECT_EQ(drawn[0], z[0] + -0.2);
    EXPECT_EQ(drawn[2], z[2] + -0.3);
    EXPECT_NEAR(drawn[1] - z[1], static_cast<double>(ownShift(shift.components[1].conditional, drawn)), 1e-15);
    EXPECT_NEAR(drawn[1] - z[1], -3.1, 1e-12);
  }
  // Over a zero direction there is nothing to widen along: that width is
  // dropped, so that the draws and the weight still agree.
  const ModelOptions flat = Mixture({0, 0, 0}, {1.5, -0.5, 0.2}, Kind::kWidened);
  EXPECT_EQ(flat.importance->components[0].width, 1);
  EXPECT_FALSE(flat.importance->components[0].widened);
  EXPECT_TRUE(flat.importance->components[1].widened);  // by its systematic widths
}

// Shards draw each scenario's component and weight as one sequence does;
// a zero shift gives the plain run's P&L and weights of 1 (to a rounding of
// the mixture's log).
TEST(ImportanceSampling, WeightsFollowTheScenarioAndAZeroShiftIsThePlainRun) {
  constexpr std::int32_t kScenarios = 900;
  const cases::HostCase start = testing::MakeCase({1, 3, 5, 7, 7, 6, 4}, 0.3, {1, 17, 33}, kScenarios);
  const std::vector<double> direction{-0.3, -0.5, -0.1, -0.6, -0.2, 0.1, -0.4};
  for (const ModelOptions& shifted : {Importance(direction, {2.0, -0.5, 0.5}), Mixture(direction, {2.0, -0.5, 0.5}),
                                      Mixture(direction, {2.0, -0.5, 0.5}, Kind::kWidened),
                                      Mixture(direction, {2.0, -0.5, 0.5}, Kind::kConditional),
                                      Mixture(direction, {2.0, -0.5, 0.5}, Kind::kMoved)}) {
    std::vector<double> single;
    for (const std::int32_t shards : {0, 4}) {
      cases::HostCase c = start;
      ScenarioRecorder recorder(kScenarios);
      RunWith(c, shifted, shards, &recorder);
      if (shards == 0) {
        single = recorder.LogWeights();
      } else {
        EXPECT_TRUE(SameBits(recorder.LogWeights(), single));
      }
    }
  }

  cases::HostCase plain = start;
  ModelOptions philox;
  philox.generator = GeneratorKind::kPhilox;
  RunWith(plain, philox, 0, nullptr);
  cases::HostCase zero = start;
  ScenarioRecorder recorder(kScenarios);
  RunWith(zero, Importance(std::vector<double>(7, 0.0), {}), 0, &recorder);
  EXPECT_TRUE(SameBits(zero.Doubles("scenarioPnl"), plain.Doubles("scenarioPnl")));
  for (const double logWeight : recorder.LogWeights()) EXPECT_NEAR(logWeight, 0.0, 1e-15);
}

// Each engine writes every scenario's log-weight beside its P&L, whether it
// computes scenarios in order, in steps, from both ends of a block on two
// threads or as shards, and keeps no rest-of-portfolio values; and a sharded run cancelled part-way keeps each
// P&L with its own scenario's weight, although the shards stop at
// different counts.
TEST(ImportanceSampling, EveryEngineWritesEachLogWeightBesideItsPnl) {
  constexpr std::int32_t kScenarios = 3000;
  const cases::HostCase start = testing::MakeCase({1, 3, 5, 7, 7, 6, 4}, 0.3, {1, 17, 33}, kScenarios);
  ModelOptions model = Mixture({-0.3, -0.5, -0.1, -0.6, -0.2, 0.1, -0.4}, {2.0, -0.5, 0.5}, Kind::kMoved);
  cases::HostCase observed = start;
  ScenarioRecorder recorder(kScenarios);
  RunWith(observed, model, 0, &recorder);

  constexpr std::size_t kNever = SIZE_MAX;
  const struct {
    const char* name;
    Engine engine;
    std::int32_t shards;
    FastEngineSettings settings;
  } ways[] = {
      {"reference", Engine::Reference, 0, {}},
      {"fast, in order", Engine::Fast, 0, {.philoxStepFactorBytes = kNever, .philoxBothEndsScenarios = INT32_MAX}},
      {"steps of 3 on a team", Engine::Fast, 0, {.philoxStepFactorBytes = 0, .philoxStepWidth = 3}},
      {"from both ends, the helper stalling",
       Engine::Fast,
       0,
       {.philoxStepFactorBytes = kNever, .philoxBothEndsScenarios = 0, .philoxBothEndsHelperStallEvery = 5}},
      {"5 shards", Engine::Fast, 5, {}},
  };
  cases::HostCase given = start;
  for (const auto& way : ways) {
    cases::HostCase c = start;
    SimulationRun run = ValidateSimulation(cases::ArraysOf(c), cases::ParametersOf(c));
    run.model = model;
    std::vector<double> logWeights(kScenarios, 99.0);
    run.scenarioLogWeight = logWeights.data();
    SimulationOptions options;
    options.seed = c.seed;
    options.engine = way.engine;
    if (way.shards > 0) {
      RunShardedCall(run, {way.shards, 2}, options, way.settings);
    } else {
      RunSimulationCall(run, options, way.settings);
    }
    EXPECT_TRUE(SameBits(logWeights, recorder.LogWeights())) << way.name;
    EXPECT_TRUE(SameBits(c.Doubles("scenarioPnl"), observed.Doubles("scenarioPnl"))) << way.name;
    // Unweighted rest-of-portfolio tails of shifted draws would not be the
    // model's: an importance-sampled run leaves them as they were.
    for (const char* rest : {"tailRestPnl", "assetRestPnl"})
      EXPECT_TRUE(SameBits(c.Doubles(rest), given.Doubles(rest))) << way.name << " " << rest;
  }

  // Cancelled at the first progress report: each shard keeps what it
  // completed, and the merge closes the gaps in P&Ls and weights alike.
  const cases::HostCase longer = testing::MakeCase({1, 3, 5, 7, 7, 6, 4}, 0.3, {1, 17, 33}, 400000);
  cases::HostCase whole = longer;
  std::vector<double> wholeWeights(400000);
  SimulationOptions options;
  options.seed = longer.seed;
  SimulateWithModel(cases::ArraysOf(whole), cases::ParametersOf(whole), options, {}, model, nullptr, wholeWeights);
  std::map<double, double> weightOfPnl;
  const std::vector<double>& wholePnl = whole.Doubles("scenarioPnl");
  for (std::size_t s = 0; s < wholePnl.size(); ++s) weightOfPnl[wholePnl[s]] = wholeWeights[s];
  cases::HostCase cancelled = longer;
  std::vector<double> keptWeights(400000, 99.0);
  options.progress = [](ProgressEvent event, std::int32_t done, std::int32_t) {
    return event == ProgressEvent::Report && done > 0;
  };
  const SimulationOutcome outcome = SimulateWithModel(cases::ArraysOf(cancelled), cases::ParametersOf(cancelled),
                                                      options, {4, 2}, model, nullptr, keptWeights);
  ASSERT_TRUE(outcome.cancelled);
  ASSERT_GT(outcome.scenariosRun, 0);
  const std::vector<double>& keptPnl = cancelled.Doubles("scenarioPnl");
  for (std::int32_t s = 0; s < outcome.scenariosRun; ++s) {
    const auto found = weightOfPnl.find(keptPnl[static_cast<std::size_t>(s)]);
    ASSERT_NE(found, weightOfPnl.end()) << s;
    ASSERT_TRUE(SameBits({found->second}, {keptWeights[static_cast<std::size_t>(s)]})) << s;
  }
}

TEST(ImportanceSampling, RefusesTheFifteenBitGeneratorAndMixturesNoEngineRuns) {
  ModelOptions lcg15 = Importance(std::vector<double>(7, -0.1), {});
  lcg15.generator = GeneratorKind::kLcg15;
  const ModelOptions tooShort = Importance(std::vector<double>(6, -0.1), {});
  ModelOptions noIssuer = Mixture(std::vector<double>(7, -0.1), {});
  std::vector<ImportanceComponent> components = noIssuer.importance->components;
  components[2].offsets = {{7, -1.0}};
  noIssuer.importance =
      std::make_shared<const ImportanceShift>(ImportanceShift::Mixture(std::vector<double>(7, -0.1), components));
  // Shares that leave the plain model nothing: weights without a bound.
  ModelOptions noPlainShare = tooShort;
  noPlainShare.importance =
      std::make_shared<const ImportanceShift>(ImportanceShift::Of(std::vector<double>(7, -0.1), {}, 1.0));
  // Widths that make no density: none along the direction, a negative one
  // on the spread draw.
  const auto widened = [](double along, double spread) {
    ModelOptions model = Mixture(std::vector<double>(7, -0.1), {});
    std::vector<ImportanceComponent> components = model.importance->components;
    components[0].width = along;
    components[1].systematicWidth[0] = spread;
    model.importance =
        std::make_shared<const ImportanceShift>(ImportanceShift::Mixture(std::vector<double>(7, -0.1), components));
    return model;
  };
  // Conditional own shocks the engines cannot draw: a row of the wrong
  // length, a diagonal of 0, a target that is not finite, an issuer outside
  // the run, and one in a component wider along the issuers.
  const auto conditional = [](std::int32_t issuer, std::size_t rowLength, double diagonal, double target,
                              double along) {
    ModelOptions model = Mixture(std::vector<double>(7, -0.1), {});
    std::vector<ImportanceComponent> components = model.importance->components;
    std::vector<double> row(rowLength, 0.2);
    row[0] = diagonal;
    components[1].conditional = {issuer, std::make_shared<const std::vector<double>>(row), target};
    components[1].width = along;
    model.importance =
        std::make_shared<const ImportanceShift>(ImportanceShift::Mixture(std::vector<double>(7, -0.1), components));
    return model;
  };
  // Moves the engines cannot apply: one the mixture does not have, one of
  // the wrong length, and a coefficient that is not finite.
  const auto moved = [](std::size_t index, std::size_t length, double coefficient) {
    ModelOptions model = Mixture(std::vector<double>(7, -0.1), {});
    std::vector<ImportanceComponent> components = model.importance->components;
    components[1].moves = {{index, coefficient}};
    model.importance = std::make_shared<const ImportanceShift>(ImportanceShift::Mixture(
        std::vector<double>(7, -0.1), components, {std::vector<double>(length, 0.3)}));
    return model;
  };
  cases::HostCase runs = testing::MakeCase({1, 3, 5, 7, 7, 6, 4}, 0.3, {1}, 10);
  EXPECT_NO_THROW(RunWith(runs, conditional(1, 6, 0.9, -2, 1), 0, nullptr));
  EXPECT_NO_THROW(RunWith(runs, moved(0, 7, 0.5), 0, nullptr));
  for (const ModelOptions& model :
       {lcg15, tooShort, noIssuer, noPlainShare, widened(0, 1), widened(1, -2), conditional(1, 7, 0.9, -2, 1),
        conditional(1, 6, 0, -2, 1), conditional(1, 6, 0.9, NAN, 1), conditional(7, 1, 0.9, -2, 1),
        conditional(1, 6, 0.9, -2, 1.5), moved(1, 7, 0.5), moved(0, 6, 0.5), moved(0, 7, INFINITY)}) {
    cases::HostCase c = testing::MakeCase({1, 3, 5, 7, 7, 6, 4}, 0.3, {1}, 10);
    EXPECT_THROW(RunWith(c, model, 0, nullptr), Error);
  }
}

}  // namespace
}  // namespace creditsim
