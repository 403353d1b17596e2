// The options structure grows at its end. A host passes the size of the
// structure it was compiled with; every field past that size is read as
// zero, which is each field's default.
#include "interface/c_options.hpp"

#include <cstddef>
#include <cstring>

#include "sharding/messages.hpp"
#include "interface/simulation_validation.hpp"

namespace creditsim {
namespace {

// The structure as the first release declared it. Its size is the smallest
// the library reads; it is computed here rather than written as 64 so that
// it stays right where pointers are not 8 bytes.
struct FirstReleaseOptions {
  std::uint32_t structSize;
  std::int32_t hasSeed;
  std::uint32_t seed;
  std::int32_t pace;
  std::int32_t engine;
  creditsim_progress_fn progress;
  void* progressContext;
  creditsim_cancel_token* cancel;
  std::uint32_t* seedUsed;
  std::int32_t terminalProgress;
};
static_assert(offsetof(FirstReleaseOptions, terminalProgress) == offsetof(creditsim_options, terminalProgress),
              "the options structure may only grow at its end");

constexpr std::size_t kFirstReleaseSize = sizeof(FirstReleaseOptions);
constexpr std::size_t kCurrentSize = sizeof(creditsim_options);

// A field added after the first release is the host's when the host's
// structure is larger than the first release's and holds the whole field.
// (The first release's size alone is not enough: `shards` lies in what was
// its trailing padding.)
bool HostDeclares(std::uint32_t hostSize, std::size_t offset, std::size_t bytes) {
  return hostSize > kFirstReleaseSize && offset + bytes <= hostSize;
}

// The host's structure widened to the current one, absent fields zero.
creditsim_options Widen(const creditsim_options* host) {
  const std::uint32_t size = host->structSize;
  if (size < kFirstReleaseSize || size > kCurrentSize) {
    throw Error(CREDITSIM_ERROR_OPTION, Message("options: structSize is ", size, ", this library reads ",
                                                kFirstReleaseSize, " (its first release) to ", kCurrentSize));
  }
  creditsim_options full{};
  std::memcpy(&full, host, size);
  if (!HostDeclares(size, offsetof(creditsim_options, shards), sizeof full.shards)) full.shards = 0;
  if (!HostDeclares(size, offsetof(creditsim_options, threads), sizeof full.threads)) full.threads = 0;
  if (!HostDeclares(size, offsetof(creditsim_options, scenariosRun), sizeof full.scenariosRun)) {
    full.scenariosRun = nullptr;
  }
  return full;
}

}  // namespace

CallOptions ReadCallOptions(const creditsim_options* options) {
  CallOptions call;
  if (options == nullptr) return call;
  const creditsim_options c = Widen(options);
  if (c.engine != CREDITSIM_ENGINE_DEFAULT && c.engine != CREDITSIM_ENGINE_REFERENCE) {
    throw Error(CREDITSIM_ERROR_OPTION, Message("options: engine ", c.engine, " is not a known engine"));
  }
  if (c.shards < 0) {
    throw Error(CREDITSIM_ERROR_OPTION,
                Message("options: shards is ", c.shards, ", needs 0 (one sequence) or a shard count from 1"));
  }
  RequireThreadCount(c.threads, "options: threads");
  SimulationOptions& run = call.run;
  if (c.hasSeed) run.seed = c.seed;
  run.pace = c.pace != 0;
  run.terminalProgress = c.terminalProgress != 0;
  run.engine = c.engine == CREDITSIM_ENGINE_REFERENCE ? Engine::Reference : Engine::Fast;
  if (c.cancel != nullptr) run.cancel = &c.cancel->token;
  if (c.progress != nullptr) {
    run.progress = [fn = c.progress, context = c.progressContext](ProgressEvent event, std::int32_t done,
                                                                  std::int32_t total) {
      return fn(context, static_cast<int>(event), done, total) != 0;
    };
  }
  call.sharding = {c.shards, c.threads};
  call.seedUsed = c.seedUsed;
  call.scenariosRun = c.scenariosRun;
  return call;
}

}  // namespace creditsim
