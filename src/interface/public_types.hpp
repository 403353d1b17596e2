// The layers below the interface have their own types for what the public
// API names Engine, Error and ShardResult; the entry points translate with
// these functions (and read a host's ShardResults through ShardOutputsOf).
#pragma once


#include "creditsim/creditsim.hpp"
#include "creditsim/shards.hpp"
#include "engine/run_error.hpp"
#include "run/driver.hpp"
#include "sharding/shard_merge.hpp"

namespace creditsim {

EngineKind ToEngineKind(Engine engine);

// The public status of an internal failure: CREDITSIM_ERROR_OPTION or
// CREDITSIM_ERROR_INTERNAL.
int PublicStatus(RunErrorKind kind);

// Runs `body`, rethrowing a RunError as the public Error with its status.
template <class Body>
decltype(auto) WithPublicErrors(Body&& body) {
  try {
    return body();
  } catch (const RunError& e) {
    throw Error(PublicStatus(e.kind()), e.what());
  }
}

}  // namespace creditsim
