/*
 * Parses portfolio.toml with toml++ into PortfolioSettings and reports every problem, with its
 * line, to InputProblems instead of stopping at the first one. ReadSettingsFile parses the file,
 * checks the top-level names, then wraps each sub-table in a SettingsTable and hands it to one
 * reader per table, in a fixed order. Readers store a value only when it passes its checks, so
 * wrong values leave the defaults in place. One SuggestedNames set is shared by every table and
 * reader. It lets the checks for missing keys, the [recovery] check and CheckSources stay quiet
 * about a name that was already reported as a misspelling.
 */
#include "portfolio/settings_file.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <set>

#include <toml++/toml.h>

#include "portfolio/field_values.hpp"
#include "portfolio/model_settings.hpp"
#include "portfolio/near_miss.hpp"
#include "portfolio/portfolio.hpp"

namespace creditsim::analysis {
namespace {

// Names a misspelt key was taken for ("correlation", "correlation.within_sector").
// A check that something is missing stays silent about a name already
// suggested: the misspelling is the one cause, and saying it is missing
// too would only repeat it.
using SuggestedNames = std::set<std::string>;

// "unknown setting 'KEY'[ in [TABLE]]", with the near miss it probably
// meant, which is then recorded in `suggested` under `prefix`.
std::string UnknownSetting(const std::string& key, const std::string& table, const std::vector<std::string>& known,
                           const std::string& prefix, SuggestedNames& suggested) {
  // With key "corelation" and no table this gives "unknown setting 'corelation'"; inside
  // [simulation] it adds " in [simulation]".
  std::string what = "unknown setting '" + key + "'" + (table.empty() ? "" : " in [" + table + "]");
  // The suggestion is recorded as prefix plus name, for example "correlation." + "within_sector".
  // This is the same form RequireKey builds from name_ + "." + key, so that check can recognise
  // it.
  if (const auto meant = NearMiss(key, known)) {
    suggested.insert(prefix + *meant);
    what += "; did you mean '" + *meant + "'?";
  }
  return what;
}

// In ReadRecovery, the presence of any one of these keys switches the table from the uniform rule
// to beta recoveries.
constexpr std::array<const char*, 8> kBetaRecoveryKeys = {"senior_mean", "senior_sd", "subordinated_mean",
                                                          "subordinated_sd", "loan_mean", "loan_sd",
                                                          "secured_mean",  "secured_sd"};

// Reads typed values from one table and records what is wrong with them.
class SettingsTable {
 public:
  // `table` is null when the table is absent or is not a table. Every reader then returns nullopt
  // and CheckKeys and RequireKey report nothing. The problem count is taken here, so Clean counts
  // every problem added from now on.
  SettingsTable(const toml::table* table, std::string name, const std::string& path, InputProblems& problems,
                SuggestedNames& suggested)
      : table_(table), name_(std::move(name)), path_(path), problems_(problems), suggested_(suggested),
        earlierProblems_(problems.Count()) {}

  // 0 stands for "no line", the same value used for file-wide problems.
  std::size_t Line() const { return table_ ? table_->source().begin.line : 0; }
  bool Exists() const { return table_ != nullptr; }

  // Numbers: integers are accepted where a real is expected.
  std::optional<double> Number(const char* key, double low, double high) {
    const toml::node* node = Find(key);
    if (!node) return std::nullopt;
    const auto value = node->value<double>();
    // value<double> also converts integers, so `spread = 1` is accepted for a real. NaN and
    // infinity are refused, and both bounds are inclusive.
    if (!value || !node->is_number() || !std::isfinite(*value) || *value < low || *value > high) {
      Problem(node, std::string(key) + " must be a number from " + Text(low) + " to " + Text(high));
      return std::nullopt;
    }
    return value;
  }

  std::optional<long long> Integer(const char* key, long long low, long long high) {
    const toml::node* node = Find(key);
    if (!node) return std::nullopt;
    const auto value = node->value<std::int64_t>();
    // Only a TOML integer passes: `tail = 100.0` is refused even though it is whole. The bounds
    // are inclusive.
    if (!node->is_integer() || !value || *value < low || *value > high) {
      Problem(node, std::string(key) + " must be a whole number from " + std::to_string(low) + " to " +
                        std::to_string(high));
      return std::nullopt;
    }
    return *value;
  }

  std::optional<std::string> String(const char* key) {
    const toml::node* node = Find(key);
    if (!node) return std::nullopt;
    if (!node->is_string()) {
      Problem(node, std::string(key) + " must be a string");
      return std::nullopt;
    }
    return node->value<std::string>();
  }

  std::optional<bool> Boolean(const char* key) {
    const toml::node* node = Find(key);
    if (!node) return std::nullopt;
    if (!node->is_boolean()) {
      Problem(node, std::string(key) + " must be true or false");
      return std::nullopt;
    }
    return node->value<bool>();
  }

  bool Has(const char* key) const { return Find(key) != nullptr; }

  // A problem with the value of `key` (given), at its line.
  void ProblemAt(const char* key, const std::string& what) { Problem(Find(key), what); }

  // A string that must be one of `allowed`; any other is named with the
  // one it probably meant.
  std::optional<std::string> Choice(const char* key, const std::vector<std::string>& allowed) {
    // The node is looked up first so that the problem can name its line. String has already
    // reported a value that is not a string, and it returns nullopt, so that case is not reported
    // twice.
    const toml::node* node = Find(key);
    const std::optional<std::string> value = String(key);
    if (!value) return std::nullopt;
    if (std::find(allowed.begin(), allowed.end(), *value) != allowed.end()) return value;
    std::string what = std::string(key) + " must be ";
    for (std::size_t k = 0; k < allowed.size(); ++k) {
      // For {"philox", "lcg15"} this builds "'philox' or 'lcg15'"; for three names it builds "'a',
      // 'b' or 'c'".
      what += (k == 0 ? "" : k + 1 == allowed.size() ? " or " : ", ") + ("'" + allowed[k] + "'");
    }
    what += ", not '" + *value + "'";
    if (const auto meant = NearMiss(*value, allowed)) what += "; did you mean '" + *meant + "'?";
    Problem(node, what);
    return std::nullopt;
  }

  void RequireKey(const char* key) {
    // Silent for an absent table, because its caller decides whether the table is required. Also
    // silent when a misspelling of this key was suggested, for example "recovery.mean_a".
    if (table_ && !table_->contains(key) && !suggested_.count(name_ + "." + key)) {
      problems_.Add(path_, Line(), "[" + name_ + "] needs " + key);
    }
  }

  // Every key must be one the table knows.
  void CheckKeys(std::initializer_list<const char*> known) {
    if (!table_) return;
    const std::vector<std::string> allowed(known.begin(), known.end());
    for (const auto& [key, node] : *table_) {
      const std::string name(key.str());
      if (std::find(allowed.begin(), allowed.end(), name) == allowed.end()) {
        // The problem names the unknown key's own line, not the table's.
        problems_.Add(path_, node.source().begin.line, UnknownSetting(name, name_, allowed, name_ + ".", suggested_));
      }
    }
  }

  // Whether this table's values were all read as given: later checks that
  // use them (the sector model's matrix) would otherwise report a follow-on
  // of the problem already named.
  bool Clean() const { return problems_.Count() == earlierProblems_; }

 private:
  const toml::node* Find(const char* key) const { return table_ ? table_->get(key) : nullptr; }
  // Every message is prefixed with "[table] " so that the problem list shows where it comes from.
  void Problem(const toml::node* node, const std::string& what) {
    problems_.Add(path_, node->source().begin.line, "[" + name_ + "] " + what);
  }
  static std::string Text(double value) { return ShortNumber(value); }

  const toml::table* table_;
  std::string name_;
  const std::string& path_;
  InputProblems& problems_;
  SuggestedNames& suggested_;
  std::size_t earlierProblems_;
};

// copula = "gaussian" | "t" and, for the t copula, dof = nu.
void ReadCopula(SettingsTable& simulation, ModelSettings& model) {
  // Choice returns only one of the two names, so the result of CopulaNamed can be dereferenced.
  // The test for t then reads model.copula, which keeps its current value when copula is not
  // given.
  if (auto name = simulation.Choice("copula", {"gaussian", "t"})) model.copula = *CopulaNamed(*name);
  const bool t = model.copula == Copula::kStudentT;
  // A dof within range is then checked against the copula: a dof with the gaussian copula is
  // refused, a value DegreesOfFreedomProblem objects to is refused, and only a value that passes
  // both is stored.
  if (auto nu = simulation.Number("dof", 0, kMaxDegreesOfFreedom)) {
    if (!t) {
      simulation.ProblemAt("dof", "dof is the t copula's degrees of freedom: give it with copula = \"t\"");
    } else if (const auto problem = DegreesOfFreedomProblem(*nu)) {
      simulation.ProblemAt("dof", "dof " + *problem);
    } else {
      model.degreesOfFreedom = *nu;
    }
  } else if (t && !simulation.Has("dof")) {
    simulation.ProblemAt("copula", "the t copula needs its degrees of freedom: dof = nu (for example dof = 5)");
  }
}

// Taken by value: the copy still refers to the shared problem list and suggestion set through its
// references.
void ReadSimulation(SettingsTable simulation, RunSettings& run) {
  simulation.CheckKeys({"scenarios", "tail", "seed", "generator", "copula", "dof", "importance_sampling"});
  // Each range is the range of the target type (int32 for scenarios, uint32 for seed), so the
  // casts cannot wrap. 32767 is the largest tail accepted.
  if (auto v = simulation.Integer("scenarios", 1, std::numeric_limits<std::int32_t>::max())) run.scenarios = static_cast<std::int32_t>(*v);
  if (auto v = simulation.Integer("tail", 1, 32767)) run.tail = static_cast<std::int32_t>(*v);
  if (auto v = simulation.Integer("seed", 0, std::numeric_limits<std::uint32_t>::max())) run.seed = static_cast<std::uint32_t>(*v);
  if (auto v = simulation.Choice("generator", {"philox", "lcg15"})) run.model.generator = *GeneratorNamed(*v);
  ReadCopula(simulation, run.model);
  if (auto v = simulation.Boolean("importance_sampling")) run.importanceSampling = *v;
}

void ReadVolatility(SettingsTable volatility, RunSettings& run) {
  volatility.CheckKeys({"spread", "market1", "market2"});
  if (auto v = volatility.Number("spread", 0, kMaxVolatility)) run.spreadVolatility = *v;
  if (auto v = volatility.Number("market1", 0, kMaxVolatility)) run.market1Volatility = *v;
  if (auto v = volatility.Number("market2", 0, kMaxVolatility)) run.market2Volatility = *v;
}

// Beta recoveries: <seniority>_mean and <seniority>_sd, both or neither.
// `given` keeps the seniorities the table names, refused pairs included, so
// that a refused pair is not reported a second time as missing.
void ReadBetaRecoveries(SettingsTable& recovery, ModelSettings& model, std::array<bool, kSeniorities>& given) {
  // For each seniority the pair is all or nothing. A lone key is reported at its own line and
  // names the missing key, for example "loan_mean needs loan_sd too".
  for (int seniority = 0; seniority < kSeniorities; ++seniority) {
    const std::string name = SeniorityName(seniority);
    const std::string meanKey = name + "_mean", sdKey = name + "_sd";
    const bool hasMean = recovery.Has(meanKey.c_str()), hasSd = recovery.Has(sdKey.c_str());
    if (!hasMean && !hasSd) continue;
    // Marked before validation, so a refused pair still counts as named and is not reported later
    // as missing.
    given[seniority] = true;
    if (hasMean != hasSd) {
      const std::string& named = hasMean ? meanKey : sdKey;
      recovery.ProblemAt(named.c_str(), named + " needs " + (hasMean ? sdKey : meanKey) + " too");
      continue;
    }
    const auto mean = recovery.Number(meanKey.c_str(), 0, 1);
    const auto sd = recovery.Number(sdKey.c_str(), 0, 1);
    // Number has already reported a value outside 0 to 1, so nothing is added here.
    if (!mean || !sd) continue;
    if (const auto problem = RecoveryMomentsProblem({*mean, *sd})) {
      // A mean of 0 or 1 is the cause whatever the sd; otherwise the sd is.
      const bool meanAtFault = !(*mean > 0 && *mean < 1);
      const std::string& key = meanAtFault ? meanKey : sdKey;
      recovery.ProblemAt(key.c_str(), key + " = " + ShortNumber(meanAtFault ? *mean : *sd) + ": " + *problem);
      continue;
    }
    // Only pairs that pass every check are stored.
    model.betaRecovery[seniority] = RecoveryMoments{*mean, *sd};
  }
}

// The uniform rule (mean_a, mean_b) or beta recoveries by seniority, one of
// the two.
void ReadRecovery(SettingsTable recovery, PortfolioSettings& settings) {
  RunSettings& run = settings.run;
  recovery.CheckKeys({"mean_a", "mean_b", "senior_mean", "senior_sd", "subordinated_mean", "subordinated_sd",
                      "loan_mean", "loan_sd", "secured_mean", "secured_sd"});
  const bool beta = std::any_of(kBetaRecoveryKeys.begin(), kBetaRecoveryKeys.end(),
                                [&](const char* key) { return recovery.Has(key); });
  // With beta recoveries, mean_a and mean_b are reported as conflicting and are not read at all.
  if (beta) {
    for (const char* key : {"mean_a", "mean_b"}) {
      if (recovery.Has(key)) {
        recovery.ProblemAt(key, std::string(key) + " sets the uniform rule, which per-seniority means and standard "
                                                   "deviations (beta recoveries) replace: give one of the two");
      }
    }
    ReadBetaRecoveries(recovery, run.model, settings.betaRecoveryGiven);
    return;
  }
  // Required only under the uniform rule. When [recovery] is absent, these calls and the reads
  // below do nothing and the defaults stay.
  recovery.RequireKey("mean_a");
  recovery.RequireKey("mean_b");
  if (auto v = recovery.Number("mean_a", 0, 1)) run.recoveryMeanA = *v;
  if (auto v = recovery.Number("mean_b", 0, 1)) run.recoveryMeanB = *v;
}

void ReadFiles(SettingsTable files, PortfolioSettings& settings) {
  files.CheckKeys({"issuers", "assets", "spreads", "transition", "thresholds", "correlation"});
  // issuers, assets and spreads keep their default file names when they are not given. transition,
  // thresholds and correlation stay empty, and CheckSources then judges them.
  if (auto v = files.String("issuers")) settings.issuersFile = *v;
  if (auto v = files.String("assets")) settings.assetsFile = *v;
  if (auto v = files.String("spreads")) settings.spreadsFile = *v;
  if (auto v = files.String("transition")) settings.transitionFile = *v;
  if (auto v = files.String("thresholds")) settings.thresholdsFile = *v;
  if (auto v = files.String("correlation")) settings.correlationFile = *v;
}

void ReadMigration(SettingsTable migration, PortfolioSettings& settings, const std::string& path,
                   InputProblems& problems) {
  migration.CheckKeys({"unit", "row_tolerance"});
  if (auto unit = migration.String("unit")) {
    if (*unit == "percent" || *unit == "probability") {
      settings.transitionInPercent = *unit == "percent";
    } else {
      // This problem is given the table's line, because only the string itself was read.
      problems.Add(path, migration.Line(), "[migration] unit must be \"percent\" or \"probability\"");
    }
  }
  // The tolerance is a probability from 0 to 0.1, with both ends included; the default 0.0005
  // stays unless a valid value is given.
  if (auto v = migration.Number("row_tolerance", 0, 0.1)) settings.rowSumTolerance = *v;
}

void ReadCorrelationModel(SettingsTable correlation, PortfolioSettings& settings) {
  // An absent [correlation] table leaves settings.sectors empty, and CheckSources then reads that
  // as "no sector model".
  if (!correlation.Exists()) return;
  correlation.CheckKeys({"within_sector", "between_sectors", "pairs"});
  correlation.RequireKey("within_sector");
  correlation.RequireKey("between_sectors");
  SectorCorrelation model;
  model.line = correlation.Line();
  if (auto v = correlation.Number("within_sector", -1, 1)) model.withinSector = *v;
  if (auto v = correlation.Number("between_sectors", -1, 1)) model.betweenSectors = *v;
  if (auto v = correlation.String("pairs")) model.pairsFile = *v;
  // False after any problem reported while reading this table, a misspelt or missing key included,
  // so later checks of the sector model can skip follow-on errors.
  model.complete = correlation.Clean();
  settings.sectors = model;
}

const toml::table* Subtable(const toml::table& root, const char* name, const std::string& path,
                            InputProblems& problems) {
  const toml::node* node = root.get(name);
  // For example `recovery = 3` is reported here and then treated as an absent table.
  if (node && !node->is_table()) {
    problems.Add(path, node->source().begin.line, std::string(name) + " must be a table ([" + name + "])");
    return nullptr;
  }
  return node ? node->as_table() : nullptr;
}

// The portfolio's own description: the unit its amounts are in. It is
// printed in every report, so it must be one short line of text.
void ReadPortfolioTable(SettingsTable portfolio, PortfolioSettings& settings, const std::string& path,
                        InputProblems& problems) {
  constexpr std::size_t kLongestCurrency = 16;
  portfolio.CheckKeys({"currency"});
  const auto currency = portfolio.String("currency");
  if (!currency) return;
  // Characters below 0x20 and DEL are refused, so the currency prints on a single line.
  const bool printable = std::none_of(currency->begin(), currency->end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
  });
  // The length is counted in bytes, so a multi-byte UTF-8 character uses more than one of the 16.
  if (currency->empty() || currency->size() > kLongestCurrency || !printable) {
    problems.Add(path, portfolio.Line(), "[portfolio] currency must be a name of 1 to 16 characters on one line "
                                         "(for example \"EUR\" or \"EUR m\")");
    return;
  }
  settings.currency = *currency;
}

void CheckSources(PortfolioSettings& settings, const std::string& path, const SuggestedNames& suggested,
                  InputProblems& problems) {
  // A table or key already named as misspelt is the cause of a missing
  // source; it is not reported twice.
  const auto misspelt = [&](std::initializer_list<const char*> names) {
    return std::any_of(names.begin(), names.end(), [&](const char* name) { return suggested.count(name) > 0; });
  };
  // A problem when both are empty or both are given. For example, transition = "t.csv" with no
  // thresholds passes this check.
  if (settings.transitionFile.empty() == settings.thresholdsFile.empty() &&
      !misspelt({"files", "files.transition", "files.thresholds"})) {
    problems.Add(path, 0, "[files] needs exactly one of transition (a transition matrix) and thresholds");
  }
  // A problem when there is neither a matrix nor a sector model, or when both are given.
  if (settings.correlationFile.empty() == !settings.sectors.has_value() &&
      !misspelt({"files", "files.correlation", "correlation"})) {
    problems.Add(path, 0, "give the correlation either as [files] correlation (a matrix) or as a [correlation] "
                          "sector model, exactly one of the two");
  }
}

// The line of [table] key (of [table] itself without a key), 0 when absent.
std::size_t KeyLine(const toml::table& root, const char* table, const char* key) {
  const toml::node* node = root.get(table);
  // With a null key, the line returned is the table's own line.
  if (node && key && node->is_table()) node = node->as_table()->get(key);
  return node ? node->source().begin.line : 0;
}

}  // namespace

PortfolioSettings ReadSettingsFile(const InputFile& file, InputProblems& problems) {
  const std::string& path = file.name;
  PortfolioSettings settings;
  toml::table root;
  try {
    // toml++ throws parse_error on a failure, whether it reads the text held in memory or the file
    // named by path.
    root = file.inMemory ? toml::parse(*file.text, path) : toml::parse_file(path);
  } catch (const toml::parse_error& error) {
    const std::string description(error.description());
    // A failure to open the file is recognised by its message text and reported without a line.
    // Any other parse error keeps the parser's line.
    if (description.find("could not be opened") != std::string::npos || description.find("File could not") != std::string::npos) {
      problems.Add(path, 0, "cannot open the settings file");
    } else {
      problems.Add(path, error.source().begin.line, description);
    }
    // With nothing parsed, every setting keeps its default.
    return settings;
  }
  SuggestedNames suggested;
  static const std::vector<std::string> kTables = {"portfolio", "simulation", "volatility", "recovery",
                                                   "files",     "migration",  "correlation"};
  for (const auto& [key, node] : root) {
    const std::string name(key.str());
    if (std::find(kTables.begin(), kTables.end(), name) == kTables.end()) {
      // Suggestions for top-level names are recorded without a prefix, for example "recovery".
      problems.Add(path, node.source().begin.line, UnknownSetting(name, "", kTables, "", suggested));
    }
  }
  const auto table = [&](const char* name) {
    // Subtable reports a name that is not a table and passes null on for it.
    return SettingsTable(Subtable(root, name, path, problems), name, path, problems, suggested);
  };
  ReadPortfolioTable(table("portfolio"), settings, path, problems);
  ReadSimulation(table("simulation"), settings.run);
  ReadVolatility(table("volatility"), settings.run);
  // This runs after the top-level name check, so a misspelt [recovery] table is reported only
  // once.
  if (!root.contains("recovery") && !suggested.count("recovery")) {
    problems.Add(path, 0, "a [recovery] table with mean_a and mean_b is needed");
  }
  ReadRecovery(table("recovery"), settings);
  // Left at 0 when there is no [recovery] table.
  settings.recoveryLine = KeyLine(root, "recovery", nullptr);
  ReadFiles(table("files"), settings);
  ReadMigration(table("migration"), settings, path, problems);
  ReadCorrelationModel(table("correlation"), settings);
  // This runs last, because it needs the files and the correlation model read above and every
  // suggestion already recorded.
  CheckSources(settings, path, suggested, problems);
  return settings;
}

}  // namespace creditsim::analysis
