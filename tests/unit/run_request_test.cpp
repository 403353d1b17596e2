// A run request against a portfolio's settings: every combination no run
// can make refused with the front end's names of the request's options and
// the settings' keys, and the request's choices in place of the settings'.
#include "creditsim/run_request.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace creditsim::analysis {
namespace {

using ::testing::HasSubstr;

// A naming unlike any front end's, so that the test sees it used.
std::string Braced(RunOption option, const std::string& value) {
  const char* names[] = {"scenarios", "tail", "generator", "copula", "dof", "importance_sampling"};
  return std::string("{") + names[static_cast<int>(option)] + (value.empty() ? "" : "=" + value) + "}";
}

RunSettings WithT(RunSettings settings, double nu) {
  settings.model.copula = Copula::kStudentT;
  settings.model.degreesOfFreedom = nu;
  return settings;
}

RunSettings Lcg15(RunSettings settings = {}) {
  settings.model.generator = Generator::kLcg15;
  return settings;
}

RunSettings Sampled(RunSettings settings = {}) {
  settings.importanceSampling = true;
  return settings;
}

RunSettings Beta() {
  RunSettings settings;
  settings.model.betaRecovery[0] = RecoveryMoments{0.4, 0.2};
  return settings;
}

RunRequest T(std::optional<double> nu, std::optional<Generator> generator = std::nullopt) {
  RunRequest request;
  request.copula = Copula::kStudentT;
  request.degreesOfFreedom = nu;
  request.generator = generator;
  return request;
}

// The message of the refusal of `request`, empty when it resolves.
std::string Refusal(const RunSettings& settings, const RunRequest& request,
                    const RunOptionNaming& naming = RunOptionName) {
  try {
    (void)ResolveRunRequest(settings, request, naming);
    return "";
  } catch (const AnalysisError& e) {
    EXPECT_EQ(e.kind(), AnalysisError::Kind::kBadInput) << e.what();
    return e.what();
  }
}

TEST(RunRequest, CombinationsNoRunCanMakeAreRefusedNamingTheirCause) {
  RunRequest dofAlone, negativeDof, lcg15, sampledLcg15, noScenarios, longTail;
  dofAlone.degreesOfFreedom = 4;
  negativeDof.degreesOfFreedom = -1;
  lcg15.generator = Generator::kLcg15;
  sampledLcg15 = lcg15;
  sampledLcg15.importanceSampling = true;
  noScenarios.scenarios = 0;
  longTail.tail = 40000;
  const struct {
    RunSettings settings;
    RunRequest request;
    const char* message;
  } refused[] = {
      {{}, noScenarios, "{scenarios} must be a whole number from 1 to 2147483647, not 0"},
      {{}, longTail, "{tail} must be a whole number from 1 to 32767, not 40000"},
      {{}, dofAlone, "{dof} is the t copula's degrees of freedom: for the t copula only; give {copula=t} too"},
      {{}, T(std::nullopt), "{copula=t} needs its degrees of freedom: give {dof=NU} too"},
      {{}, T(0), "{dof} must be at least 0.11 and at most 1e+06, not 0"},
      {{}, T(2e6), "{dof} must be at least 0.11 and at most 1e+06, not 2e+06"},
      // Above 0, but so small that the mixing's draws would underflow.
      {{}, T(1e-320), "{dof} must be at least 0.11 and at most 1e+06, not "},
      // A value no t copula takes, refused as such whatever the copula.
      {{}, negativeDof, "{dof} must be at least 0.11 and at most 1e+06, not -1"},
      {{}, T(4, Generator::kLcg15), "{copula=t} needs the philox generator, not {generator=lcg15}"},
      {Lcg15(), T(4),
       "{copula=t} needs the philox generator, not the portfolio's lcg15 ([simulation] generator); give "
       "{generator=philox}"},
      {Lcg15(WithT({}, 5)),
       {},
       "the portfolio's t copula ([simulation] copula) needs the philox generator, not the portfolio's lcg15 "
       "([simulation] generator); give {generator=philox} or {copula=gaussian}"},
      {Beta(), lcg15,
       "the portfolio's beta recoveries ([recovery] mean and sd by seniority) need the philox generator, not "
       "{generator=lcg15}"},
      {Sampled(), lcg15,
       "the portfolio's importance sampling ([simulation] importance_sampling) needs the philox generator, not "
       "{generator=lcg15} (a shifted 15-bit draw has no exact likelihood ratio); or give {importance_sampling=false}"},
      {{}, sampledLcg15, "{importance_sampling=true} needs the philox generator, not {generator=lcg15}"},
  };
  for (const auto& c : refused) EXPECT_THAT(Refusal(c.settings, c.request, Braced), HasSubstr(c.message));
  // Without a naming of its own, the library names the options itself.
  EXPECT_THAT(Refusal({}, dofAlone), HasSubstr("the run's dof is the t copula's degrees of freedom"));
}

// The request's choices take the settings' places, so settings that make no
// run together run once the request takes the conflict away.
TEST(RunRequest, TheRequestOverridesTheSettings) {
  RunRequest plain, philox, gaussian, nu;
  plain.importanceSampling = false;
  philox.generator = Generator::kPhilox;
  gaussian.copula = Copula::kGaussian;
  nu.degreesOfFreedom = 7;
  const struct {
    RunSettings settings;
    RunRequest request;
    Generator generator;
    Copula copula;
    double degreesOfFreedom;
    bool importanceSampling;
  } resolved[] = {
      {Lcg15(Sampled()), plain, Generator::kLcg15, Copula::kGaussian, 0, false},
      {Lcg15(Sampled()), philox, Generator::kPhilox, Copula::kGaussian, 0, true},
      {Lcg15(WithT({}, 5)), philox, Generator::kPhilox, Copula::kStudentT, 5, false},
      {Lcg15(WithT({}, 5)), gaussian, Generator::kLcg15, Copula::kGaussian, 0, false},
      {WithT({}, 5), nu, Generator::kPhilox, Copula::kStudentT, 7, false},
      {{}, T(1e6), Generator::kPhilox, Copula::kStudentT, 1e6, false},
  };
  for (const auto& c : resolved) {
    const ResolvedRun run = ResolveRunRequest(c.settings, c.request, Braced);
    EXPECT_EQ(run.model.generator, c.generator);
    EXPECT_EQ(run.model.copula, c.copula);
    EXPECT_EQ(run.model.degreesOfFreedom, c.degreesOfFreedom);
    EXPECT_EQ(run.importanceSampling, c.importanceSampling);
  }
}

}  // namespace
}  // namespace creditsim::analysis
