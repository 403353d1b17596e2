// The analyst's model settings (creditsim/portfolio.hpp) as the options the
// simulation runs with (model/model_options.hpp).
#pragma once

#include "creditsim/portfolio.hpp"
#include "model/model_options.hpp"

namespace creditsim::analysis {

ModelOptions ModelOptionsOf(const ModelSettings& settings);

}  // namespace creditsim::analysis
