// Every check a run needs before it may touch the host's arrays: lengths
// against N, M, D and K, outputs apart from every other array, and the
// values used as indexes.
#pragma once

#include <cstdint>
#include <string>

#include "creditsim/creditsim.hpp"
#include "model/simulation_run.hpp"

namespace creditsim {

inline constexpr std::int32_t kMaxIssuers = 32767;
inline constexpr std::int32_t kMaxAssets = 32767;

// N and M of a call, and the parameter each was read from, which a refused
// count names.
struct CallCounts {
  std::int32_t issuers;
  const char* issuersFrom;
  std::int32_t assets;
  const char* assetsFrom;
};

// Builds the SimulationRun of a call, or throws Error naming the first
// parameter that is wrong.
SimulationRun ValidateSimulation(const SimulationArrays& arrays, const SimulationParameters& parameters,
                                 const CallCounts& counts);

// The same for the C interface, whose counts are extent 1 of `factor` (N)
// and of `assetFace` (M).
SimulationRun ValidateSimulation(const SimulationArrays& arrays, const SimulationParameters& parameters,
                                 std::int32_t issuerCount, std::int32_t assetCount);

// The same for the C++ interface, whose counts are the span lengths: N of
// `issuerRating`, M of `assetFace`.
SimulationRun ValidateSimulation(const SimulationArrays& arrays, const SimulationParameters& parameters);

// Refuses a negative scenario count, naming the parameter that gave it.
void RequireScenarioCount(std::int32_t count, const std::string& name);

// Refuses a negative worker-thread count (0 means every core).
void RequireThreadCount(std::int32_t threads, const char* name);

// Checks the arrays of a correlation factorisation of order n.
void ValidateCorrelation(std::int64_t n, std::size_t correlationSize, std::size_t factorSize);

}  // namespace creditsim
