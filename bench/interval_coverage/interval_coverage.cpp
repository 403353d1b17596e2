// How often the report's 95 % intervals of VaR and ES hold the truth.
//
// The population is one long run's scenario P&Ls (scenario_pnl.csv); its own
// VaR and ES at each level are the truth. Each study run draws D scenarios
// from the population with replacement, so its scenarios are independent
// draws from a distribution whose VaR and ES are known exactly, and computes
// its figures and intervals with the report's own code (ComputeLevelRisk,
// ExpectedShortfallInterval). D is chosen for each tail count m, D = m / p.
//
// Prints one markdown table row per level and tail count: coverage, how the
// misses split (truth above the interval, truth below) and how often an end
// was open (the scenarios could not bound it; an open end never misses), for
// VaR, for ES, and for the symmetric normal interval ES +/- z SE for
// comparison; and the median width of the ES interval relative to ES.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "creditsim/risk.hpp"
#include "risk/risk_measures.hpp"
#include "risk/tail_bootstrap.hpp"

namespace {

using namespace creditsim::analysis;

// The symmetric interval ES +/- z SE the study compares with.
constexpr double kNormalZ = 1.959963984540054;

struct Options {
  std::string population;
  int runs = 1000;
  std::uint64_t seed = 1;
  std::vector<std::int64_t> tails = {2, 5, 10, 20, 50, 200};
};

[[noreturn]] void Usage() {
  std::cerr << "usage: interval_coverage --population scenario_pnl.csv [--runs R] [--seed S] [--tails 2,5,10]\n";
  std::exit(2);
}

Options ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    if (i + 1 >= argc) Usage();
    const std::string value = argv[++i];
    if (name == "--population") {
      options.population = value;
    } else if (name == "--runs") {
      options.runs = std::stoi(value);
    } else if (name == "--seed") {
      options.seed = std::stoull(value);
    } else if (name == "--tails") {
      options.tails.clear();
      for (std::size_t start = 0; start < value.size();) {
        const std::size_t comma = std::min(value.find(',', start), value.size());
        options.tails.push_back(std::stoll(value.substr(start, comma - start)));
        start = comma + 1;
      }
    } else {
      Usage();
    }
  }
  if (options.population.empty() || options.runs < 1) Usage();
  return options;
}

// The P&L column of scenario_pnl.csv, sorted ascending.
std::vector<double> ReadPopulation(const std::string& path) {
  std::ifstream in(path);
  if (!in) {
    std::cerr << "interval_coverage: cannot read " << path << "\n";
    std::exit(1);
  }
  std::vector<double> pnl;
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    const std::size_t comma = line.find(',');
    if (comma != std::string::npos) pnl.push_back(std::strtod(line.c_str() + comma + 1, nullptr));
  }
  std::sort(pnl.begin(), pnl.end());
  return pnl;
}

struct Tally {
  int covered = 0, above = 0, below = 0, open = 0;
  void Add(const LossInterval& interval, double truth) {
    if (!interval.Bounded()) ++open;
    if (interval.high && truth > *interval.high) {
      ++above;
    } else if (interval.low && truth < *interval.low) {
      ++below;
    } else {
      ++covered;
    }
  }
  // "covered | above / below | open", in percent of the runs.
  std::string Text(int runs, bool withOpen = true) const {
    char text[80];
    std::snprintf(text, sizeof text, "%.1f %% | %.1f / %.1f", 100.0 * covered / runs, 100.0 * above / runs,
                  100.0 * below / runs);
    std::string out = text;
    if (withOpen) {
      std::snprintf(text, sizeof text, " | %.0f %%", 100.0 * open / runs);
      out += text;
    }
    return out;
  }
};

// The run's D draws from the sorted population, sorted: drawing indices and
// sorting them gives the sample's order statistics directly.
void DrawSample(const std::vector<double>& population, std::mt19937_64& random, std::vector<std::uint64_t>& index,
                std::vector<double>& sample) {
  const auto size = static_cast<unsigned __int128>(population.size());
  for (std::uint64_t& i : index) i = static_cast<std::uint64_t>((random() * size) >> 64);
  std::sort(index.begin(), index.end());
  for (std::size_t i = 0; i < index.size(); ++i) sample[i] = population[index[i]];
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = ParseOptions(argc, argv);
  const std::vector<double> population = ReadPopulation(options.population);
  const auto size = static_cast<std::int64_t>(population.size());
  std::printf("Population: %lld scenarios from %s; %d runs per row.\n\n", static_cast<long long>(size),
              options.population.c_str(), options.runs);
  std::printf(
      "| level | m | D | VaR covered | VaR misses above / below | VaR open | ES covered "
      "| ES misses above / below | ES open | ES width / ES | ES +/- z SE covered | ES +/- z SE misses above / below "
      "|\n");
  std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|\n");
  for (int level : kConfidenceLevels) {
    const std::int64_t truthCount = TailCount(size, level);
    double truthSum = 0;
    for (std::int64_t i = 0; i < truthCount; ++i) truthSum += population[static_cast<std::size_t>(i)];
    const double truthVar = -population[static_cast<std::size_t>(truthCount - 1)];
    const double truthEs = -(truthSum / static_cast<double>(truthCount));
    std::fprintf(stderr, "%s: true VaR %.2f, ES %.2f\n", LevelName(level).c_str(), truthVar, truthEs);
    for (std::int64_t m : options.tails) {
      const std::int64_t scenarios = m * 10000 / (10000 - level);
      if (TailCount(scenarios, level) != m) {
        std::fprintf(stderr, "no D gives m = %lld at %s\n", static_cast<long long>(m), LevelName(level).c_str());
        continue;
      }
      Tally var, es, normal;
      std::vector<double> widths;  // of bounded ES intervals, relative to ES
      std::vector<std::uint64_t> index(static_cast<std::size_t>(scenarios));
      std::vector<double> sample(index.size());
      for (int run = 0; run < options.runs; ++run) {
        std::seed_seq seeds{options.seed, static_cast<std::uint64_t>(level), static_cast<std::uint64_t>(m),
                            static_cast<std::uint64_t>(run)};
        std::mt19937_64 random(seeds);
        DrawSample(population, random, index, sample);
        const std::uint64_t bootstrapSeed = BootstrapSeed(static_cast<std::uint32_t>(random()), level);
        LevelRisk risk = ComputeLevelRisk(sample, level, bootstrapSeed);
        // The report leaves the ES interval out below the reliable count;
        // the study computes it anyway, to show why.
        if (!risk.reliable) risk.expectedShortfallInterval = ExpectedShortfallInterval(sample, risk, bootstrapSeed);
        var.Add(risk.valueAtRiskInterval, truthVar);
        es.Add(risk.expectedShortfallInterval, truthEs);
        const double margin = kNormalZ * risk.expectedShortfallStandardError;
        normal.Add({risk.expectedShortfall - margin, risk.expectedShortfall + margin}, truthEs);
        const LossInterval& interval = risk.expectedShortfallInterval;
        if (interval.Bounded()) widths.push_back((*interval.high - *interval.low) / risk.expectedShortfall);
      }
      std::string width = "-";
      if (!widths.empty()) {
        std::nth_element(widths.begin(), widths.begin() + widths.size() / 2, widths.end());
        width = std::to_string(static_cast<int>(std::lround(100 * widths[widths.size() / 2]))) + " %";
      }
      std::printf("| %s | %lld | %lld | %s | %s | %s | %s |\n", LevelName(level).c_str(), static_cast<long long>(m),
                  static_cast<long long>(scenarios), var.Text(options.runs).c_str(), es.Text(options.runs).c_str(),
                  width.c_str(), normal.Text(options.runs, false).c_str());
      std::fflush(stdout);
    }
  }
  return 0;
}
