/*
 * Feeds each scenario into scenarioPnl, the optional log-weights, the index of worst scenarios
 * and, for a loss, the rest-of-portfolio store; both stores share one block laid out twice, and
 * WriteBack must end the run to restore the host's layout.
 */
#include "engine/tail_recorder.hpp"

namespace creditsim {

void TailRecorder::Layout(WorkingMemory& memory) {
  tails_.Allocate(memory, run_.tailSize, run_.assetCount, run_.issuerCount);
  restTails_.Allocate(memory, run_.tailSize, run_.assetCount);
}

TailRecorder::TailRecorder(const SimulationRun& run) : run_(run) {
  WorkingMemory counting;
  // A counting pass sizes the block, so the real layout fits it exactly.
  Layout(counting);
  memory_ = WorkingMemory(counting.Used());
  Layout(memory_);
  if (run_.tailSize >= 1) {
    tails_.Load(run_);
    restTails_.Load(run_);
  }
}

void TailRecorder::Record(std::int32_t s, double L, double spreadMultiplier, const double* assetPnl,
                          const RatingCode* ratings, double logWeight) {
  run_.scenarioPnl[s] = L;
  if (run_.scenarioLogWeight != nullptr) run_.scenarioLogWeight[s] = logWeight;
  if (run_.tailSize >= 1) tails_.Insert(run_, L, spreadMultiplier, assetPnl, ratings);
  if (L < 0) restTails_.Merge(run_, L, assetPnl);
}

void TailRecorder::WriteBack() {
  if (run_.tailSize < 1) return;
  tails_.WriteBack(run_);
  restTails_.WriteBack(run_);
}

}  // namespace creditsim
