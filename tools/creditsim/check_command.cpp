// creditsim check PORTFOLIO: reads and validates a portfolio without
// running it, and says what it holds. Every problem is reported as
// file:line: what, with exit status 2; warnings go to standard error and
// the check still passes.
#include <iostream>
#include <memory>

#include "commands.hpp"
#include "creditsim/portfolio.hpp"
#include "creditsim/run_request.hpp"
#include "exit_codes.hpp"
#include "portfolio_location.hpp"
#include "run_option_flags.hpp"

namespace creditsim::cli {

using namespace analysis;  // the analyst layer these commands are front ends of
namespace {

int RunCheck(const std::string& directory) {
  const Portfolio portfolio = LoadPortfolio(directory);
  for (const std::string& warning : portfolio.warnings) std::cerr << "creditsim: warning: " << warning << "\n";
  // Factoring the correlation matrix is part of the check: it is the one
  // input problem that only shows when the factor is built.
  (void)BuildSimulationInputs(portfolio, 1, 1);
  // So is the run the settings ask for: choices each valid alone may make no
  // run together (the t copula with the 15-bit generator).
  (void)ResolveRunRequest(portfolio.settings, {}, RunOptionFlag);
  std::size_t marketPositions = 0, inactive = 0;
  for (const Asset& asset : portfolio.assets) marketPositions += asset.kind == kMarket1Kind || asset.kind == kMarket2Kind;
  for (const Issuer& issuer : portfolio.issuers) inactive += issuer.rating == 0;
  std::cout << directory << ": ok: " << portfolio.issuers.size() << " issuers (" << inactive << " inactive), "
            << portfolio.assets.size() << " positions (" << marketPositions << " market-factor), "
            << portfolio.tenors.size() << " tenors, " << portfolio.settings.scenarios << " scenarios\n";
  return kExitOk;
}

}  // namespace

void AddCheckCommand(CLI::App& app, CommandAction& action) {
  auto* command = app.add_subcommand("check", "Validate a portfolio directory without running it");
  auto directory = std::make_shared<std::string>();
  command->add_option("PORTFOLIO", *directory, "portfolio directory (default: the bundled sample)");
  command->callback([&action, directory] {
    action = [directory] { return RunCheck(directory->empty() ? DefaultPortfolioDirectory() : *directory); };
  });
}

}  // namespace creditsim::cli
