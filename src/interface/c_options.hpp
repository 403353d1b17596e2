// Reading a host's creditsim_options, whichever release's header it was
// built against.
#pragma once

#include <cstdint>

#include "creditsim/creditsim.h"
#include "creditsim/creditsim.hpp"
#include "creditsim/shards.hpp"

// The C handle of a cancellation token.
struct creditsim_cancel_token {
  creditsim::CancelToken token;
};

namespace creditsim {

// What SimulateWithOptions does with its options.
struct CallOptions {
  SimulationOptions run;
  ShardingOptions sharding{0, 0};   // shards 0: one sequence, not sharded
  std::uint32_t* seedUsed = nullptr;
  std::int32_t* scenariosRun = nullptr;
};

// The options of a call (null: the defaults of Simulate), or Error
// (CREDITSIM_ERROR_OPTION) naming the field that is wrong.
CallOptions ReadCallOptions(const creditsim_options* options);

}  // namespace creditsim
