// Exposure, expected loss and ES contributions grouped by issuer, by sector
// and by the issuer's current rating grade, and how concentrated the
// portfolio is.
//
// A group's figure is the sum of its positions' figures, added in position
// order. Market-factor positions have no issuer, so each breakdown gives
// them one entry of their own ("market factors"): every breakdown then adds
// up to the same totals as the positions (ES at each level, to rounding).
#include <algorithm>
#include <map>
#include <numeric>

#include "creditsim/risk.hpp"
#include "portfolio/field_values.hpp"

namespace creditsim::analysis {
namespace {

constexpr const char* kMarketFactors = "market factors";

bool IsMarketPosition(const Asset& asset) { return asset.kind == kMarket1Kind || asset.kind == kMarket2Kind; }

// Group names per position for one breakdown, market positions named
// kMarketFactors.
template <typename NameOf>
std::vector<BreakdownEntry> Group(const Portfolio& portfolio, const RiskReport& report, NameOf nameOf) {
  const std::size_t levels = report.contributions.size();
  std::vector<BreakdownEntry> entries;
  std::map<std::string, std::size_t> index;
  const bool withLoss = report.positionExpectedLoss.size() == portfolio.assets.size();
  for (std::size_t a = 0; a < portfolio.assets.size(); ++a) {
    const Asset& asset = portfolio.assets[a];
    const std::string name = IsMarketPosition(asset) ? kMarketFactors : nameOf(asset);
    auto [at, added] = index.try_emplace(name, entries.size());
    if (added) {
      BreakdownEntry entry;
      entry.name = name;
      if (withLoss) entry.expectedLoss = 0.0;
      for (std::size_t l = 0; l < levels; ++l) {
        entry.expectedShortfall.push_back(report.contributions[l].available ? std::optional<double>(0.0)
                                                                            : std::nullopt);
      }
      entries.push_back(std::move(entry));
    }
    BreakdownEntry& entry = entries[at->second];
    entry.exposure += asset.value;
    if (withLoss) *entry.expectedLoss += report.positionExpectedLoss[a];
    for (std::size_t l = 0; l < levels; ++l) {
      if (entry.expectedShortfall[l]) *entry.expectedShortfall[l] += report.contributions[l].expectedShortfall[a];
    }
  }
  // Largest ES contribution at the headline level first (largest exposure
  // without contributions), ties by name; market factors last.
  const auto key = [&](const BreakdownEntry& entry) {
    return report.headline ? entry.expectedShortfall[*report.headline].value_or(0.0) : entry.exposure;
  };
  std::sort(entries.begin(), entries.end(), [&](const BreakdownEntry& x, const BreakdownEntry& y) {
    const bool xMarket = x.name == kMarketFactors, yMarket = y.name == kMarketFactors;
    if (xMarket != yMarket) return yMarket;
    if (key(x) != key(y)) return key(x) > key(y);
    return x.name < y.name;
  });
  return entries;
}

// Over the groups of credit positions (the market-factor entry has no
// issuer or sector to be concentrated in).
Concentration ConcentrationOf(const std::vector<BreakdownEntry>& entries, const RiskReport& report) {
  Concentration result;
  double credit = 0;
  for (const BreakdownEntry& entry : entries) {
    if (entry.name != kMarketFactors) credit += entry.exposure;
  }
  const LevelRisk* headline = report.headline ? &report.levels[*report.headline] : nullptr;
  double largestExposure = 0;
  std::optional<double> largestShortfall;
  for (const BreakdownEntry& entry : entries) {
    if (entry.name == kMarketFactors) continue;
    const double share = credit != 0 ? entry.exposure / credit : 0.0;
    result.herfindahl += share * share;
    if (result.largestByExposure.empty() || entry.exposure > largestExposure) {
      result.largestByExposure = entry.name;
      largestExposure = entry.exposure;
      result.largestExposureShare = share;
    }
    if (headline && entry.expectedShortfall[*report.headline]) {
      const double contribution = *entry.expectedShortfall[*report.headline];
      if (!largestShortfall || contribution > *largestShortfall) {
        largestShortfall = contribution;
        result.largestByExpectedShortfall = entry.name;
        result.largestExpectedShortfallShare =
            headline->expectedShortfall != 0 ? contribution / headline->expectedShortfall : 0.0;
      }
    }
  }
  return result;
}

}  // namespace

Breakdowns ComputeBreakdowns(const Portfolio& portfolio, const RiskReport& report) {
  Breakdowns result;
  result.issuer = Group(portfolio, report, [](const Asset& asset) { return asset.issuerId; });
  result.sector = Group(portfolio, report, [&](const Asset& asset) {
    const std::string& sector = portfolio.issuers[static_cast<std::size_t>(asset.issuerIndex)].sector;
    return sector.empty() ? std::string("(no sector)") : sector;
  });
  result.rating = Group(portfolio, report, [&](const Asset& asset) {
    return std::string(RatingName(portfolio.issuers[static_cast<std::size_t>(asset.issuerIndex)].rating));
  });
  // Grades read best first, whatever their contributions.
  std::stable_sort(result.rating.begin(), result.rating.end(), [](const BreakdownEntry& x, const BreakdownEntry& y) {
    const auto grade = [](const std::string& name) {
      for (int r = 0; r <= 8; ++r) {
        if (name == RatingName(r)) return r == 0 ? 8 : r;  // inactive issuers after CCC
      }
      return 9;  // market factors
    };
    return grade(x.name) < grade(y.name);
  });
  result.issuerConcentration = ConcentrationOf(result.issuer, report);
  result.sectorConcentration = ConcentrationOf(result.sector, report);
  return result;
}

}  // namespace creditsim::analysis
