// issuers.csv: one issuer per row, `id,rating[,sector]`.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "portfolio/input_file.hpp"
#include "portfolio/input_problems.hpp"
#include "portfolio/portfolio.hpp"

namespace creditsim::analysis {

using IssuerIndex = std::unordered_map<std::string, std::int16_t>;

// Reads the issuers in file order; `index` maps each id to its position
// and `lines` gives each one's line, for later checks that concern it.
std::vector<Issuer> ReadIssuerTable(const InputFile& file, IssuerIndex& index, std::vector<std::size_t>& lines,
                                    InputProblems& problems);

}  // namespace creditsim::analysis
