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

// The structure as the first release declared it; the later releases only
// added fields at its end.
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

// The size of a release's structure whose last field ends at `end`: rounded
// up to the alignment its pointers give it.
constexpr std::size_t SizeEndingAt(std::size_t end) {
  constexpr std::size_t align = alignof(creditsim_options);
  return (end + align - 1) / align * align;
}
static_assert(SizeEndingAt(offsetof(creditsim_options, terminalProgress) + sizeof(std::int32_t)) ==
              sizeof(FirstReleaseOptions));

// The sizes of the released structures, the only ones read (a size between
// two would cut a field in half). They are computed rather than written as
// 64, 72 and 80 so that they stay right where pointers are not 8 bytes.
constexpr std::size_t kFirstReleaseSize = sizeof(FirstReleaseOptions);
constexpr std::size_t kReleaseSizes[] = {
    kFirstReleaseSize,
    SizeEndingAt(offsetof(creditsim_options, threads) + sizeof(std::int32_t)),  // with shards and threads
    sizeof(creditsim_options),                                                  // with scenariosRun
};

bool IsReleaseSize(std::uint32_t size) {
  for (const std::size_t release : kReleaseSizes) {
    if (size == release) return true;
  }
  return false;
}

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
  if (!IsReleaseSize(size)) {
    throw Error(CREDITSIM_ERROR_OPTION, Message("options: structSize is ", size,
                                                ", this library reads the sizes of its releases: ", kReleaseSizes[0],
                                                " (the first), ", kReleaseSizes[1], " or ", kReleaseSizes[2]));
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
  call.cancel = CancelTokenReference(c.cancel);
  run.cancel = call.cancel.token();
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
