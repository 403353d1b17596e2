// A run request against a portfolio's settings: the one copy of every rule
// of which choices a run can make together. A refusal is written in parts,
// so that each front end names the request's options its own way, and says
// which of the choices came from the request and which from the settings:
// the request's can be changed by the caller, the settings' can be
// overridden.
#include <limits>
#include <string>
#include <vector>

#include "creditsim/risk.hpp"
#include "model/model_options.hpp"
#include "portfolio/field_values.hpp"
#include "portfolio/model_settings.hpp"

namespace creditsim::analysis {
namespace {

// A refusal's message: text, and options of the request, each named when
// the message is written.
class Refusal {
 public:
  explicit Refusal(const RunOptionNaming& naming) : naming_(naming) {}
  Refusal& Text(const std::string& text) {
    message_ += text;
    return *this;
  }
  Refusal& Option(RunOption option, const std::string& value = {}) {
    message_ += naming_(option, value);
    return *this;
  }
  [[noreturn]] void Throw() const { throw AnalysisError(AnalysisError::Kind::kBadInput, message_); }

 private:
  const RunOptionNaming& naming_;
  std::string message_;
};

const char* OptionKey(RunOption option) {
  switch (option) {
    case RunOption::kScenarios:
      return "scenarios";
    case RunOption::kTail:
      return "tail";
    case RunOption::kGenerator:
      return "generator";
    case RunOption::kCopula:
      return "copula";
    case RunOption::kDegreesOfFreedom:
      return "dof";
    case RunOption::kImportanceSampling:
      return "importance_sampling";
  }
  return "?";
}

// The t copula: its degrees of freedom from the request, else the
// settings'; the Gaussian copula has none.
void ResolveDegreesOfFreedom(const RunRequest& request, const RunOptionNaming& naming, ModelSettings& model) {
  // A value no t copula takes is refused as such, whatever the copula.
  if (request.degreesOfFreedom) {
    if (const auto problem = DegreesOfFreedomProblem(*request.degreesOfFreedom)) {
      Refusal(naming).Option(RunOption::kDegreesOfFreedom).Text(" " + *problem).Throw();
    }
  }
  if (model.copula == Copula::kGaussian) {
    if (request.degreesOfFreedom) {
      Refusal(naming)
          .Option(RunOption::kDegreesOfFreedom)
          .Text(" is the t copula's degrees of freedom: for the t copula only; give ")
          .Option(RunOption::kCopula, "t")
          .Text(" too")
          .Throw();
    }
    model.degreesOfFreedom = 0;
    return;
  }
  if (request.degreesOfFreedom) {
    model.degreesOfFreedom = *request.degreesOfFreedom;
  } else if (model.degreesOfFreedom == 0) {
    if (request.copula) {
      Refusal(naming)
          .Option(RunOption::kCopula, "t")
          .Text(" needs its degrees of freedom: give ")
          .Option(RunOption::kDegreesOfFreedom, "NU")
          .Text(" too (the portfolio's settings give no dof)")
          .Throw();
    }
    Refusal(naming)
        .Text(
            "the portfolio's t copula ([simulation] copula) needs its degrees of freedom: dof in "
            "[simulation], or ")
        .Option(RunOption::kDegreesOfFreedom, "NU")
        .Throw();
  } else if (const auto problem = DegreesOfFreedomProblem(model.degreesOfFreedom)) {
    Refusal(naming).Text("the portfolio's dof ([simulation] dof) " + *problem).Throw();
  }
}

// A model the 15-bit generator cannot draw, said with where each of the
// two choices came from and how the caller can change or override them.
[[noreturn]] void RefuseGeneratorNeed(CounterGeneratorNeed need, const RunRequest& request,
                                      const RunOptionNaming& naming) {
  Refusal refusal(naming);
  bool fromRequest = false;
  switch (need) {
    case CounterGeneratorNeed::kStudentT:
      fromRequest = request.copula.has_value();
      if (fromRequest) {
        refusal.Option(RunOption::kCopula, "t").Text(" needs");
      } else {
        refusal.Text("the portfolio's t copula ([simulation] copula) needs");
      }
      break;
    case CounterGeneratorNeed::kBetaRecoveries:
      refusal.Text("the portfolio's beta recoveries ([recovery] mean and sd by seniority) need");
      break;
    case CounterGeneratorNeed::kImportanceSampling:
      fromRequest = request.importanceSampling.has_value();
      if (fromRequest) {
        refusal.Option(RunOption::kImportanceSampling, "true").Text(" needs");
      } else {
        refusal.Text("the portfolio's importance sampling ([simulation] importance_sampling) needs");
      }
      break;
  }
  refusal.Text(" the philox generator, not ");
  if (request.generator) {
    refusal.Option(RunOption::kGenerator, "lcg15");
  } else {
    refusal.Text("the portfolio's lcg15 ([simulation] generator)");
  }
  if (need == CounterGeneratorNeed::kImportanceSampling) {
    refusal.Text(" (a shifted 15-bit draw has no exact likelihood ratio)");
  }
  // The settings' choices give way to the request's.
  if (!request.generator) refusal.Text("; give ").Option(RunOption::kGenerator, "philox");
  if (!fromRequest && need == CounterGeneratorNeed::kStudentT) {
    refusal.Text(request.generator ? "; or give " : " or ");
    refusal.Option(RunOption::kCopula, "gaussian");
  }
  if (!fromRequest && need == CounterGeneratorNeed::kImportanceSampling) {
    refusal.Text(request.generator ? "; or give " : " or ");
    refusal.Option(RunOption::kImportanceSampling, "false");
  }
  refusal.Throw();
}

}  // namespace

std::string RunOptionName(RunOption option, const std::string& value) {
  return std::string("the run's ") + OptionKey(option) + (value.empty() ? "" : " " + value);
}

ResolvedRun ResolveRunRequest(const RunSettings& settings, const RunRequest& request, const RunOptionNaming& naming) {
  ResolvedRun run;
  run.scenarios = request.scenarios.value_or(settings.scenarios);
  if (run.scenarios < 1) {
    Refusal(naming)
        .Option(RunOption::kScenarios)
        .Text(" must be a whole number from 1 to 2147483647, not " + std::to_string(run.scenarios))
        .Throw();
  }
  const std::int32_t tail = request.tail.value_or(settings.tail.value_or(DefaultTailSize(run.scenarios)));
  if (tail < 1 || tail > std::numeric_limits<std::int16_t>::max()) {
    Refusal(naming)
        .Option(RunOption::kTail)
        .Text(" must be a whole number from 1 to 32767, not " + std::to_string(tail))
        .Throw();
  }
  run.tailSize = static_cast<std::int16_t>(tail);

  run.model = settings.model;
  if (request.generator) run.model.generator = *request.generator;
  if (request.copula) run.model.copula = *request.copula;
  ResolveDegreesOfFreedom(request, naming, run.model);
  run.importanceSampling = request.importanceSampling.value_or(settings.importanceSampling);
  if (const auto need = UnmetGeneratorNeed(ModelOptionsOf(run.model), run.importanceSampling)) {
    RefuseGeneratorNeed(*need, request, naming);
  }
  return run;
}

}  // namespace creditsim::analysis
