#include "risk/result_tables.hpp"

#include "risk/contributions.hpp"
#include "risk/json_numbers.hpp"
#include "risk/tail_scenario_index.hpp"
#include "portfolio/field_values.hpp"

namespace creditsim::analysis {

std::string CsvField(std::string_view text) {
  // A spreadsheet opening the file would run such a cell as a formula (and
  // one can fetch a URL or start a program); a leading quote mark makes it
  // text. A number is left as it is, negative ones included.
  const bool formula = !text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos &&
                       !ParseNumber(text);
  const std::string cell = formula ? "'" + std::string(text) : std::string(text);
  if (cell.find_first_of(",\"\n\r") == std::string::npos) return cell;
  std::string quoted = "\"";
  for (char c : cell) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

std::string ScenarioPnlCsv(const SimulationResults& results) {
  // An importance-sampled run's P&Ls mean nothing without their weights.
  const bool weighted = !results.scenarioLogWeight.empty();
  std::string out = weighted ? "scenario,pnl,log_weight\n" : "scenario,pnl\n";
  for (std::size_t s = 0; s < results.scenarioPnl.size(); ++s) {
    out += std::to_string(s) + "," + FormatDouble(results.scenarioPnl[s]);
    if (weighted) out += "," + FormatDouble(results.scenarioLogWeight[s]);
    out += "\n";
  }
  return out;
}

std::string TailScenariosCsv(const Portfolio& portfolio, const SimulationResults& results) {
  const std::size_t m = portfolio.assets.size();
  const std::size_t n = portfolio.issuers.size();
  // An importance-sampled run's kept scenarios carry their index and
  // log-weight: without them the worst scenarios drawn, most of them from
  // the shifted components, would read as equally likely.
  const bool weighted = !results.scenarioLogWeight.empty();
  std::string out = weighted ? "rank,scenario,pnl,log_weight,spread_multiplier" : "rank,pnl,spread_multiplier";
  for (const Asset& asset : portfolio.assets) out += "," + CsvField("pnl:" + asset.id);
  for (const Issuer& issuer : portfolio.issuers) out += "," + CsvField("rating:" + issuer.id);
  out += "\n";
  const std::int32_t filled = FilledSlots(results.tailPnl);
  const std::vector<std::int64_t> scenarios = weighted ? TailScenarioIndices(results) : std::vector<std::int64_t>{};
  for (std::size_t slot = 0; slot < static_cast<std::size_t>(filled); ++slot) {
    out += std::to_string(slot + 1) + ",";
    if (weighted) {
      const std::int64_t s = scenarios[slot];
      out += s < 0 ? std::string(",") : std::to_string(s) + ",";
    }
    out += FormatDouble(results.tailPnl[slot]) + ",";
    if (weighted) {
      const std::int64_t s = scenarios[slot];
      if (s >= 0) out += FormatDouble(results.scenarioLogWeight[static_cast<std::size_t>(s)]);
      out += ",";
    }
    out += FormatDouble(results.tailMultiplier[slot]);
    for (std::size_t a = 0; a < m; ++a) out += "," + FormatDouble(results.tailAssetPnl[slot * m + a]);
    for (std::size_t i = 0; i < n; ++i) out += std::string(",") + RatingName(results.tailRating[slot * n + i]);
    out += "\n";
  }
  return out;
}

namespace {

// A kind as assets.csv writes it: its name when it has one, else its code.
std::string KindAsWritten(std::int16_t kind) {
  const std::string name = KindName(kind);
  return name.rfind("kind ", 0) == 0 ? std::to_string(kind) : name;
}

}  // namespace

std::string ContributionsCsv(const Portfolio& portfolio, const RiskReport& report) {
  std::string out = "asset,issuer,kind,kind_code,value";
  for (const LevelContributions& level : report.contributions) {
    const std::string suffix = std::to_string(level.levelBasisPoints);
    out += ",es_contribution_" + suffix + ",marginal_var_" + suffix;
  }
  out += "\n";
  for (std::size_t a = 0; a < portfolio.assets.size(); ++a) {
    const Asset& asset = portfolio.assets[a];
    out += CsvField(asset.id) + "," + CsvField(asset.issuerId) + "," + KindAsWritten(asset.kind) + "," +
           std::to_string(asset.kind) + "," + FormatDouble(asset.value);
    for (const LevelContributions& level : report.contributions) {
      out += ",";
      if (level.available) out += FormatDouble(level.expectedShortfall[a]);
      out += ",";
      if (level.available && level.marginalVar[a]) out += FormatDouble(*level.marginalVar[a]);
    }
    out += "\n";
  }
  return out;
}

}  // namespace creditsim::analysis
