#include "portfolio/model_settings.hpp"

namespace creditsim::analysis {

const char* GeneratorName(Generator generator) { return generator == Generator::kLcg15 ? "lcg15" : "philox"; }

std::optional<Generator> GeneratorNamed(const std::string& name) {
  if (name == "philox") return Generator::kPhilox;
  if (name == "lcg15") return Generator::kLcg15;
  return std::nullopt;
}

ModelOptions ModelOptionsOf(const ModelSettings& settings) {
  ModelOptions options;
  options.generator = settings.generator == Generator::kLcg15 ? GeneratorKind::kLcg15 : GeneratorKind::kPhilox;
  return options;
}

}  // namespace creditsim::analysis
