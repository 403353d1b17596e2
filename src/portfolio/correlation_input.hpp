// The issuer correlation matrix, given in full (correlation.csv keyed by
// issuer id) or built from the sector model in portfolio.toml. Whether it is
// positive definite is the factorisation's to say (correlation_factorisation).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "portfolio/input_file.hpp"
#include "portfolio/input_problems.hpp"
#include "portfolio/issuer_table.hpp"
#include "portfolio/portfolio.hpp"
#include "portfolio/settings_file.hpp"

namespace creditsim::analysis {

// correlation.csv: header `id,<issuer ids>`, then one row per issuer, in any
// order. Values must lie in [-1, 1], the diagonal be 1 and the matrix be
// symmetric. Returns the N x N matrix in issuer order, row-major, and each
// issuer's line of the file in `lineOfIssuer` (0 where it has none).
std::vector<double> ReadCorrelationMatrix(const InputFile& file, const std::vector<Issuer>& issuers,
                                          const IssuerIndex& index, InputProblems& problems,
                                          std::vector<std::size_t>& lineOfIssuer);

// The sector model expanded to N x N: 1 on the diagonal; for two issuers the
// pair table's entry for their sectors when it has one, else the within- or
// between-sector correlation. Every issuer needs a sector. `pairs` is the
// pair table when the model names one; `model` receives the correlations
// and the pairs as read (each pair once, its sectors in order).
// An issuer without a sector is reported at its line of the issuer table
// (`issuersName`, lines in `issuerLines`); when none has one, that is said
// once.
std::vector<double> ExpandSectorModel(const SectorCorrelation& settings, const InputFile* pairs,
                                      const std::vector<Issuer>& issuers, const std::string& issuersName,
                                      const std::vector<std::size_t>& issuerLines, InputProblems& problems,
                                      SectorModel& model);

}  // namespace creditsim::analysis
