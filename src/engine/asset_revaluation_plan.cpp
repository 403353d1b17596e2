// The per-run columns of the revaluation and its three passes per scenario.
#include "engine/asset_revaluation_plan.hpp"

#include <algorithm>
#include <bit>
#include <cstddef>

#include "engine/sums_in_order.hpp"

namespace creditsim {

void AssetRevaluationPlan::Allocate(WorkingMemory& memory, std::int32_t M, std::int32_t N,
                                   const AssetRevaluationPlan* sharedColumns) {
  const std::size_t m = static_cast<std::size_t>(M), n = static_cast<std::size_t>(N);
  if (sharedColumns != nullptr) {
    *this = *sharedColumns;
    sharesColumns_ = true;
  } else {
    M_ = M;
    N_ = N;
    padded_ = (m + kRepricingPadding - 1) / kRepricingPadding * kRepricingPadding;
    AllocateColumns(memory);
  }
  planeStart_ = memory.Take<std::int64_t>(n + kSpareIssuers);
  defaultedIssuers_ = memory.Take<std::int32_t>(n);
  defaultBits_ = memory.Take<std::uint64_t>((m + 63) / 64);
}

void AssetRevaluationPlan::AllocateColumns(WorkingMemory& memory) {
  const std::size_t m = static_cast<std::size_t>(M_), n = static_cast<std::size_t>(N_);
  issuer_ = memory.Take<std::int32_t>(padded_);
  spreadPlanes_ = memory.Take<double>(padded_ * kSpreadPlanes);
  value_ = memory.Take<double>(padded_);
  spread_ = memory.Take<double>(padded_);
  duration_ = memory.Take<double>(padded_);
  face_ = memory.Take<double>(m);
  twiceRecoveryMean_ = memory.Take<double>(m);
  kind_ = memory.Take<AssetKind>(m);
  creditAssetsStart_ = memory.Take<std::int32_t>(n + 1);
  creditAssets_ = memory.Take<std::int32_t>(m);
  listedDrawIndex_ = memory.Take<std::uint64_t>(m);
  listedFace_ = memory.Take<double>(m);
  listedValue_ = memory.Take<double>(m);
  listedTwiceRecoveryMean_ = memory.Take<double>(m);
  currentGrade_ = memory.Take<RatingCode>(n);
}

void AssetRevaluationPlan::Build(const SimulationRun& run) {
  if (!sharesColumns_) BuildColumns(run);
  std::fill_n(planeStart_, N_ + kSpareIssuers, PlaneStart(0));
  std::fill_n(defaultBits_, (M_ + 63) / 64, 0);
}

void AssetRevaluationPlan::BuildColumns(const SimulationRun& run) {
  recoveryRule_ = RecoveryRule(run);
  std::fill_n(creditAssetsStart_, N_ + 1, 0);
  std::copy_n(run.issuerRating, N_, currentGrade_);
  // Entries of grades an asset cannot reach (current grade + change outside
  // 1 .. 7) are never read; they hold 0.
  std::fill_n(spreadPlanes_, padded_ * kSpreadPlanes, 0.0);
  for (std::size_t a = 0; a < padded_; ++a) {
    issuer_[a] = N_ + kSpareInactive;
    value_[a] = spread_[a] = duration_[a] = 0;
    if (a >= static_cast<std::size_t>(M_)) continue;
    const AssetKind kind = run.assetKind[a];
    kind_[a] = kind;
    value_[a] = run.assetValue[a];
    face_[a] = twiceRecoveryMean_[a] = 0;
    if (IsMarketFactorAsset(kind)) {
      issuer_[a] = N_ + (kind == kMarketFactor1 ? kSpareMarket1 : kSpareMarket2);
      continue;
    }
    const int issuer = run.assetIssuer[a];
    const int current = run.issuerRating[issuer];
    if (current == kInactive) continue;
    issuer_[a] = issuer;
    ++creditAssetsStart_[issuer + 1];
    spread_[a] = run.assetSpread[a];
    duration_[a] = run.assetDuration[a];
    face_[a] = run.assetFace[a];
    const double mean = UsesRecoveryMeanB(kind) ? run.recoveryMeanB : run.recoveryMeanA;
    twiceRecoveryMean_[a] = 2 * mean;
    const double* low = run.spreadTable + run.assetTenorLow[a] * kSpreadTableWidth + SpreadClassOffset(kind);
    const double* high = run.spreadTable + run.assetTenorHigh[a] * kSpreadTableWidth + SpreadClassOffset(kind);
    for (int g = 1; g <= kGradeCount; ++g) {
      spreadPlanes_[PlaneStart(g - current) + static_cast<std::int64_t>(a)] =
          InterpolatedSpread(low[g], high[g], run.assetTenorWeight[a]);
    }
  }
  // Issuer lists of credit assets, each in ascending asset order.
  for (std::int32_t i = 0; i < N_; ++i) creditAssetsStart_[i + 1] += creditAssetsStart_[i];
  std::int64_t* cursor = planeStart_;  // free until the first scenario
  for (std::int32_t i = 0; i < N_; ++i) cursor[i] = creditAssetsStart_[i];
  for (std::int32_t a = 0; a < M_; ++a) {
    if (issuer_[a] >= N_) continue;
    const std::int64_t k = cursor[issuer_[a]]++;
    creditAssets_[k] = a;
    listedDrawIndex_[k] = PhiloxScenario::RecoveryDrawIndex(a);
    listedFace_[k] = face_[a];
    listedValue_[k] = value_[a];
    listedTwiceRecoveryMean_[k] = twiceRecoveryMean_[a];
  }
}

std::int32_t AssetRevaluationPlan::PriceAsIfNoDefault(const RatingCode* newRatings, const ScenarioFactors& factors,
                                                      double* assetPnl) {
  // Branch-free: a stressed year defaults issuers at unpredictable places.
  // The members are read into locals once: the stores to planeStart_ might
  // otherwise alias them and have them read again every issuer.
  const std::int64_t padded = static_cast<std::int64_t>(padded_);
  const RatingCode* current = currentGrade_;
  std::int64_t* planeStart = planeStart_;
  std::int32_t* defaultedIssuers = defaultedIssuers_;
  std::int32_t defaulted = 0;
  for (std::int32_t i = 0; i < N_; ++i) {
    const RatingCode grade = newRatings[i];
    const bool isDefault = grade == kDefault;
    // Inactive issuers stay at kInactive: a change of 0.
    const std::int64_t change = isDefault ? 0 : grade - current[i];
    planeStart[i] = PlaneStart(change, padded);
    defaultedIssuers[defaulted] = i;
    defaulted += isDefault ? 1 : 0;
  }
  const RepricingColumns columns{static_cast<std::size_t>(M_), padded_, N_, issuer_, spreadPlanes_,
                                 value_, spread_, duration_};
  RepriceAssets(columns, {planeStart_, factors.spreadMultiplier, factors.market1Move, factors.market2Move},
                assetPnl);
  return defaulted;
}

double AssetRevaluationPlan::Revalue(const RatingCode* newRatings, const ScenarioFactors& factors,
                                     RandomSource& source, double* assetPnl) {
  PriceAssets(newRatings, factors, source, assetPnl);
  // Credit assets of inactive issuers hold +0.0 and are added like the rest:
  // the sum starts at +0.0 and so is never -0.0, and adding +0.0 to anything
  // else leaves it unchanged, exactly as skipping it does.
  return SumInOrder(assetPnl, M_);
}

void AssetRevaluationPlan::PriceAssets(const RatingCode* newRatings, const ScenarioFactors& factors,
                                       RandomSource& source, double* assetPnl) {
  const std::int32_t defaulted = PriceAsIfNoDefault(newRatings, factors, assetPnl);
  if (defaulted == 0) return;
  // One sequence: the recoveries are drawn in ascending asset order, which
  // the issuers' lists do not give when their assets interleave.
  for (std::int32_t d = 0; d < defaulted; ++d) {
    const std::int32_t i = defaultedIssuers_[d];
    for (std::int32_t k = creditAssetsStart_[i]; k < creditAssetsStart_[i + 1]; ++k) {
      const std::int32_t a = creditAssets_[k];
      defaultBits_[a / 64] |= std::uint64_t{1} << (a % 64);
    }
  }
  for (std::int32_t word = 0; word < (M_ + 63) / 64; ++word) {
    for (std::uint64_t bits = defaultBits_[word]; bits != 0; bits &= bits - 1) {
      const std::int32_t a = word * 64 + std::countr_zero(bits);
      assetPnl[a] = DefaultPnl(NextUniform(source) * twiceRecoveryMean_[a], face_[a], value_[a]);
    }
    defaultBits_[word] = 0;
  }
}

double AssetRevaluationPlan::Revalue(const RatingCode* newRatings, const ScenarioFactors& factors,
                                     const PhiloxScenario& draws, double* assetPnl) {
  PriceAssets(newRatings, factors, draws, assetPnl);
  return SumInOrder(assetPnl, M_);
}

void AssetRevaluationPlan::PriceAssets(const RatingCode* newRatings, const ScenarioFactors& factors,
                                       const PhiloxScenario& draws, double* assetPnl) {
  const std::int32_t defaulted = PriceAsIfNoDefault(newRatings, factors, assetPnl);
  // Each recovery is drawn at its own asset's counter, so the order in which
  // the assets are priced does not matter: the defaulted issuers' lists are
  // taken a chunk of positions at a time, across issuers, so that the draws
  // fill whole vectors even when each issuer has only a few assets.
  constexpr std::int32_t kChunk = 64;
  std::int32_t positions[kChunk];
  std::uint64_t drawIndices[kChunk];
  double uniforms[kChunk];
  std::int32_t count = 0;
  const auto price = [&] {
    draws.RecoveryUniformsAt(drawIndices, static_cast<std::size_t>(count), uniforms);
    if (recoveryRule_.IsUniform()) {
      for (std::int32_t k = 0; k < count; ++k) {
        const std::int32_t at = positions[k];
        assetPnl[creditAssets_[at]] =
            DefaultPnl(uniforms[k] * listedTwiceRecoveryMean_[at], listedFace_[at], listedValue_[at]);
      }
    } else {
      for (std::int32_t k = 0; k < count; ++k) {
        const std::int32_t at = positions[k], a = creditAssets_[at];
        assetPnl[a] = DefaultPnl(recoveryRule_.Rate(kind_[a], uniforms[k]), listedFace_[at], listedValue_[at]);
      }
    }
    count = 0;
  };
  for (std::int32_t d = 0; d < defaulted; ++d) {
    const std::int32_t i = defaultedIssuers_[d];
    for (std::int32_t at = creditAssetsStart_[i]; at < creditAssetsStart_[i + 1]; ++at) {
      positions[count] = at;
      drawIndices[count] = listedDrawIndex_[at];
      if (++count == kChunk) price();
    }
  }
  if (count > 0) price();
}

std::int64_t AssetRevaluationPlan::DefaultDraws(const RatingCode* newRatings) const {
  std::int64_t draws = 0;
  for (std::int32_t i = 0; i < N_; ++i) {
    if (newRatings[i] == kDefault) draws += creditAssetsStart_[i + 1] - creditAssetsStart_[i];
  }
  return draws;
}

void AssetRevaluationPlan::WriteNewSpreads(const RatingCode* newRatings, double spreadMultiplier,
                                           double* assetNewSpread) const {
  for (std::int32_t a = 0; a < M_; ++a) {
    const std::int32_t issuer = issuer_[a];
    if (issuer >= N_) continue;
    const RatingCode grade = newRatings[issuer];
    assetNewSpread[a] = grade == kDefault
                            ? 10000
                            : spreadPlanes_[PlaneStart(grade - currentGrade_[issuer]) + a] * spreadMultiplier;
  }
}

}  // namespace creditsim
