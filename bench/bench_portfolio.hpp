// A synthetic portfolio of the creditsim bench sizes, with its SimulationRun,
// shared by the kernel benchmarks.
#pragma once

#include <string>

#include "testing/host_case.hpp"
#include "interface/simulation_validation.hpp"
#include "testing/synthetic_portfolio.hpp"

namespace creditsim::bench {

struct BenchPortfolio {
  cases::HostCase arrays;
  SimulationRun run;

  explicit BenchPortfolio(const std::string& size, std::int32_t scenarios = 1)
      : arrays(cases::MakeSyntheticPortfolio(cases::SyntheticPortfolioSize(size), scenarios)),
        run(ValidateSimulation(cases::ArraysOf(arrays), cases::ParametersOf(arrays), arrays.IssuerCount(),
                               arrays.AssetCount())) {}
};

// Benchmark argument 0, 1, 2 -> size S, M, L.
inline const char* SizeName(long index) { return index == 0 ? "S" : index == 1 ? "M" : "L"; }

}  // namespace creditsim::bench
