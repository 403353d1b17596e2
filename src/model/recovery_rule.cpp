/*
 * Works out one beta shape per seniority from the run's recovery mean and sd. Where
 * BetaShapeOfMoments gives none, shape (1, 1) is taken instead.
 */
#include "model/recovery_rule.hpp"

namespace creditsim {

RecoveryRule::RecoveryRule(const SimulationRun& run)
    : beta_(run.model.betaRecoveries), meanA_(run.recoveryMeanA), meanB_(run.recoveryMeanB) {
  for (std::size_t seniority = 0; seniority < shapes_.size(); ++seniority) {
    const BetaRecoveryMoments& moments = run.model.recovery[seniority];
    shapes_[seniority] = BetaShapeOfMoments(moments.mean, moments.sd).value_or(BetaShape{1, 1});
  }
}

}  // namespace creditsim
