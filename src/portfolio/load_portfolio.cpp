#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <optional>
#include <vector>

#include "creditsim/portfolio.hpp"
#include "portfolio/asset_table.hpp"
#include "portfolio/correlation_factorisation.hpp"
#include "portfolio/correlation_input.hpp"
#include "portfolio/input_file.hpp"
#include "portfolio/input_problems.hpp"
#include "portfolio/issuer_table.hpp"
#include "portfolio/migration_table.hpp"
#include "portfolio/model_settings.hpp"
#include "portfolio/settings_file.hpp"
#include "portfolio/spread_curves.hpp"

namespace creditsim::analysis {
namespace {

// Where the inputs the settings name are found: files of a directory, or
// texts held in memory under the names [files] gives them.
class PortfolioSource {
 public:
  explicit PortfolioSource(std::string directory) : directory_(std::move(directory)) {}
  explicit PortfolioSource(const PortfolioTexts& texts) : texts_(&texts) {}

  InputFile Settings() const {
    return texts_ ? InputFile::Held(kSettingsName, &texts_->settings)
                  : InputFile::OnDisk((std::filesystem::path(directory_) / kSettingsFileName).string());
  }
  InputFile Input(const std::string& name) const {
    if (!texts_) return InputFile::OnDisk((std::filesystem::path(directory_) / name).string());
    const auto found = texts_->tables.find(name);
    return InputFile::Held(name, found == texts_->tables.end() ? nullptr : &found->second);
  }
  // How problems count the lines of texts held in memory.
  void NumberLines(InputProblems& problems) const {
    if (!texts_) return;
    problems.HideLines(kSettingsName);
    for (const auto& [name, text] : texts_->tables) problems.CountRowsAfterHeader(name);
  }

 private:
  static constexpr const char* kSettingsName = "settings";
  std::string directory_;
  const PortfolioTexts* texts_ = nullptr;
};

// FNV-1a over every input byte, input after input: a short fingerprint that
// tells two runs' inputs apart in their summaries. The files are only
// named while they are read, and hashed once every one has been checked,
// so the digest never opens a file the readers refused.
class InputDigest {
 public:
  void Add(const InputFile& file) { files_.push_back(file); }
  std::uint64_t Value() const {
    std::uint64_t hash = 14695981039346656037ull;
    const auto add = [&](char byte) { hash = (hash ^ static_cast<unsigned char>(byte)) * 1099511628211ull; };
    for (const InputFile& file : files_) {
      if (file.inMemory) {
        if (file.text) std::for_each(file.text->begin(), file.text->end(), add);
        continue;
      }
      std::ifstream in(file.name, std::ios::binary);
      std::for_each(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), add);
    }
    return hash;
  }

 private:
  std::vector<InputFile> files_;
};

void ReadMigration(const PortfolioSettings& settings, const PortfolioSource& source, Portfolio& portfolio,
                   InputProblems& problems, InputDigest& digest) {
  portfolio.transitionRowTolerance = settings.rowSumTolerance;
  if (!settings.transitionFile.empty()) {
    const InputFile file = source.Input(settings.transitionFile);
    portfolio.transition = ReadTransitionMatrix(file, settings.transitionInPercent, settings.rowSumTolerance, problems);
    portfolio.thresholds = ThresholdsFromTransition(portfolio.transition);
    digest.Add(file);
  } else if (!settings.thresholdsFile.empty()) {
    const InputFile file = source.Input(settings.thresholdsFile);
    portfolio.thresholds = ReadThresholdTable(file, problems);
    digest.Add(file);
  }
}

// The correlation inputs, in the order the digest hashes them.
std::vector<InputFile> CorrelationInputs(const PortfolioSettings& settings, const PortfolioSource& source) {
  if (settings.sectors) {
    if (settings.sectors->pairsFile.empty()) return {};
    return {source.Input(settings.sectors->pairsFile)};
  }
  if (!settings.correlationFile.empty()) return {source.Input(settings.correlationFile)};
  return {};
}

// The issuer correlation matrix, read after every other table: its cost
// grows as N^2 (and its factorisation as N^3), so a book too large for a
// full matrix is refused from its issuer count before any of that work,
// and the matrix is factored only when nothing else is wrong. The factor is
// kept for the run, so it is made once; the factorisation names the issuer
// where a matrix that is not positive definite fails.
void ReadCorrelation(const PortfolioSettings& settings, const PortfolioSource& source, const IssuerIndex& index,
                     const std::vector<std::size_t>& issuerLines, Portfolio& portfolio, InputProblems& problems) {
  if (portfolio.issuers.empty() || (!settings.sectors && settings.correlationFile.empty())) return;
  const std::size_t n = portfolio.issuers.size();
  const std::string settingsName = source.Settings().name;
  if (const auto tooLarge = FullMatrixTooLarge(n)) {
    problems.Add(settings.sectors ? settingsName : source.Input(settings.correlationFile).name,
                 settings.sectors ? settings.sectors->line : 0,
                 *tooLarge + (settings.sectors ? " (the sector model is expanded into one)"
                                               : "; the sector model ([correlation] within_sector and "
                                                 "between_sectors) needs no file of that size"));
    return;
  }
  std::vector<std::size_t> lineOfIssuer;
  if (settings.sectors) {
    std::optional<InputFile> pairs;
    if (!settings.sectors->pairsFile.empty()) pairs = source.Input(settings.sectors->pairsFile);
    SectorModel model;
    portfolio.correlation = ExpandSectorModel(*settings.sectors, pairs ? &*pairs : nullptr, portfolio.issuers,
                                              source.Input(settings.issuersFile).name, issuerLines, problems, model);
    portfolio.sectorModel = std::move(model);
    // Matrix values from a [correlation] table with a problem are partly
    // defaults: whether they factor says nothing about the analyst's.
    if (!settings.sectors->complete) return;
  } else {
    portfolio.correlation = ReadCorrelationMatrix(source.Input(settings.correlationFile), portfolio.issuers, index,
                                                  problems, lineOfIssuer);
  }
  // A matrix built from inputs with a problem anywhere is not the analyst's
  // yet, and a factorisation is the most expensive check of all.
  if (problems.Count() != 0) return;
  CorrelationFactor factored = FactorPortfolioCorrelation(portfolio.correlation, n);
  if (const auto failed = factored.failedIssuer) {
    const std::string issuer = "(it fails at issuer '" + portfolio.issuers[*failed].id + "')";
    if (settings.sectors) {
      problems.Add(settingsName, settings.sectors->line,
                   "the sector model gives a correlation matrix that is not positive definite " + issuer);
    } else {
      problems.Add(source.Input(settings.correlationFile).name, lineOfIssuer[*failed],
                   "the correlation matrix is not positive definite " + issuer);
    }
    return;
  }
  portfolio.factor = std::move(factored.factor);
}

// With beta recoveries, every seniority that a credit position holds needs
// its mean and standard deviation: a default draws from them. A pair the
// settings give but that was refused has its own problem already.
void CheckBetaRecoveriesCoverPositions(const Portfolio& portfolio, const std::string& settingsName,
                                       const PortfolioSettings& settings, InputProblems& problems) {
  const ModelSettings& model = portfolio.settings.model;
  if (!model.BetaRecoveries()) return;
  std::array<std::size_t, kSeniorities> held{};
  std::array<const Asset*, kSeniorities> first{};
  for (const Asset& asset : portfolio.assets) {
    if (asset.kind == kMarket1Kind || asset.kind == kMarket2Kind) continue;
    const int seniority = SeniorityOfKind(asset.kind);
    if (held[seniority]++ == 0) first[seniority] = &asset;
  }
  for (int seniority = 0; seniority < kSeniorities; ++seniority) {
    if (held[seniority] == 0 || model.betaRecovery[seniority] || settings.betaRecoveryGiven[seniority]) continue;
    const std::string name = SeniorityName(seniority);
    problems.Add(settingsName, settings.recoveryLine,
                 "[recovery] gives beta recoveries but not " + name + "_mean and " + name + "_sd, which " +
                     std::to_string(held[seniority]) + " " + name + (held[seniority] == 1 ? " position needs" : " positions need") +
                     " (the first is " + first[seniority]->id + ")");
  }
}

// Everything after the settings file was found: the settings, then each
// table, every problem of every input collected before giving up.
Portfolio ReadPortfolio(const PortfolioSource& source, Portfolio portfolio, InputProblems& problems) {
  InputDigest digest;
  const InputFile settingsFile = source.Settings();
  const PortfolioSettings settings = ReadSettingsFile(settingsFile, problems);
  digest.Add(settingsFile);
  portfolio.settings = settings.run;
  portfolio.currency = settings.currency;

  IssuerIndex index;
  std::vector<std::size_t> issuerLines;
  const InputFile issuersFile = source.Input(settings.issuersFile);
  portfolio.issuers = ReadIssuerTable(issuersFile, index, issuerLines, problems);
  digest.Add(issuersFile);
  ReadMigration(settings, source, portfolio, problems, digest);
  for (const InputFile& file : CorrelationInputs(settings, source)) digest.Add(file);

  const InputFile spreadsFile = source.Input(settings.spreadsFile);
  SpreadCurves curves = ReadSpreadCurves(spreadsFile, problems);
  digest.Add(spreadsFile);
  portfolio.tenors = std::move(curves.tenors);
  portfolio.spreadTable = std::move(curves.spreadTable);

  const InputFile assetsFile = source.Input(settings.assetsFile);
  portfolio.assets = ReadAssetTable(assetsFile, index, portfolio.tenors, problems);
  digest.Add(assetsFile);
  CheckBetaRecoveriesCoverPositions(portfolio, settingsFile.name, settings, problems);

  try {
    ReadCorrelation(settings, source, index, issuerLines, portfolio, problems);
  } catch (const std::bad_alloc&) {
    const double n = static_cast<double>(portfolio.issuers.size());
    problems.Add(settingsFile.name, 0,
                 "out of memory for the correlation matrix of " + std::to_string(portfolio.issuers.size()) +
                     " issuers (" + DescribeBytes(n * n * sizeof(double)) + ")");
  }

  problems.ThrowIfAny();
  portfolio.warnings = problems.Warnings();
  portfolio.digest = digest.Value();
  return portfolio;
}

}  // namespace

Portfolio LoadPortfolio(const std::string& directory) {
  InputProblems problems;
  Portfolio portfolio;
  portfolio.directory = directory;
  const PortfolioSource source(directory);
  const std::string settingsPath = source.Settings().name;
  if (FirstInvalidUtf8(directory)) {
    // The path is written into summary.json and the report, which are UTF-8.
    problems.Add(directory, 0, "the directory's path is not UTF-8 text; rename it or use a link with a UTF-8 name");
  } else if (!std::filesystem::is_directory(directory)) {
    problems.Add(directory, 0, "not a portfolio directory");
  } else if (!std::filesystem::exists(settingsPath)) {
    problems.Add(settingsPath, 0, "missing: a portfolio directory starts with its settings file");
  } else {
    CheckInputFile(source.Settings(), kMaxSettingsFileBytes, problems);
  }
  problems.ThrowIfAny();
  return ReadPortfolio(source, std::move(portfolio), problems);
}

Portfolio ParsePortfolio(const PortfolioTexts& texts) {
  InputProblems problems;
  const PortfolioSource source(texts);
  source.NumberLines(problems);
  CheckInputFile(source.Settings(), kMaxSettingsFileBytes, problems);
  problems.ThrowIfAny();
  return ReadPortfolio(source, Portfolio{}, problems);
}

}  // namespace creditsim::analysis
