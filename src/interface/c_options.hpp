// Reading a host's creditsim_options, whichever release's header it was
// built against.
#pragma once

#include <cstdint>

#include "creditsim/creditsim.h"
#include "creditsim/creditsim.hpp"
#include "creditsim/shards.hpp"
#include "interface/c_cancel_token.hpp"

namespace creditsim {

// What SimulateWithOptions does with its options.
struct CallOptions {
  SimulationOptions run;
  ShardingOptions sharding{0, 0};   // shards 0: one sequence, not sharded
  std::uint32_t* seedUsed = nullptr;
  std::int32_t* scenariosRun = nullptr;
  // Keeps the host's token alive for as long as `run.cancel` points into it.
  CancelTokenReference cancel;
};

// The options of a call (null: the defaults of Simulate), or Error
// (CREDITSIM_ERROR_OPTION) naming the field that is wrong.
CallOptions ReadCallOptions(const creditsim_options* options);

}  // namespace creditsim
