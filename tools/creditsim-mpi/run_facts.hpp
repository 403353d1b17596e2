// What every rank of a spread run must agree on before any of them
// simulates: the run as each rank resolved it from its own command line
// and portfolio (scenarios, tail, shards, seed, generator, copula, degrees
// of freedom) and a hash of the portfolio's content as the simulation sees
// it. Ranks given different commands or portfolios would otherwise be
// found out only through mismatched messages, or not at all.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "creditsim/creditsim.hpp"
#include "creditsim/portfolio.hpp"
#include "creditsim/shards.hpp"

namespace creditsim::mpi {

// This rank's facts, kRunFactCount values.
inline constexpr int kRunFactCount = 8;
std::vector<std::uint64_t> RunFactsOf(const SimulationArrays& arrays, const SimulationParameters& parameters,
                                      const ShardingOptions& sharding, const SimulationOptions& options,
                                      const analysis::ModelSettings& model);

// Every rank's facts, `stride` values per rank starting with its
// kRunFactCount facts: empty when all agree with rank 0's, otherwise a
// message naming each fact that differs, its value on rank 0 and on each
// rank that differs.
std::string RunFactsDisagreement(std::span<const std::uint64_t> facts, int ranks, int stride);

}  // namespace creditsim::mpi
