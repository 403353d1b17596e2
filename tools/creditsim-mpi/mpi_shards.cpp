// Each shard result travels to rank 0 as two messages: one of doubles (the
// scenario P&L, the latest-scenario arrays and the tails) and one of 16-bit
// integers (ratings), preceded by a small header. Rank 0 merges with the
// same library function a single process uses, in shard order, so the
// bytes cannot depend on how the shards were spread.
#include "mpi_shards.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "creditsim/portfolio.hpp"
#include "creditsim/simulation_arrays.hpp"
#include "interface/model_shards.hpp"
#include "interrupt.hpp"
#include "portfolio/model_settings.hpp"
#include "run_facts.hpp"

namespace creditsim::mpi {
namespace {

constexpr int kHeaderTag = 1, kDoublesTag = 2, kIntsTag = 3;

// The arrays of a shard result as its messages carry them: the doubles and
// the 16-bit integers, each in the order of the table of the arrays.
struct MessageParts {
  std::vector<std::vector<double>*> doubles;
  std::vector<std::vector<std::int16_t>*> ints;
  void Add(std::vector<double>& part) { doubles.push_back(&part); }
  void Add(std::vector<std::int16_t>& part) { ints.push_back(&part); }
};

MessageParts PartsOf(ShardResult& r) {
  MessageParts parts;
#define CREDITSIM_MESSAGE_PART(name, element, direction, length) CREDITSIM_IF_WRITTEN(direction, parts.Add(r.name);)
  CREDITSIM_SIMULATION_ARRAYS(CREDITSIM_MESSAGE_PART)
#undef CREDITSIM_MESSAGE_PART
  return parts;
}

// Header: seed, scenariosRun, hadLoss, periodReached, then the length of
// every part.
constexpr std::size_t kHeaderFlags = 4;

void SendShard(ShardResult& r, MPI_Comm communicator) {
  std::vector<long long> header{static_cast<long long>(r.seed), r.scenariosRun, r.hadLoss ? 1 : 0,
                                r.periodReached ? 1 : 0};
  std::vector<double> doubles;
  std::vector<std::int16_t> ints;
  const MessageParts parts = PartsOf(r);
  for (auto* part : parts.doubles) {
    header.push_back(static_cast<long long>(part->size()));
    doubles.insert(doubles.end(), part->begin(), part->end());
  }
  for (auto* part : parts.ints) {
    header.push_back(static_cast<long long>(part->size()));
    ints.insert(ints.end(), part->begin(), part->end());
  }
  MPI_Send(header.data(), static_cast<int>(header.size()), MPI_LONG_LONG, 0, kHeaderTag, communicator);
  MPI_Send(doubles.data(), static_cast<int>(doubles.size()), MPI_DOUBLE, 0, kDoublesTag, communicator);
  MPI_Send(ints.data(), static_cast<int>(ints.size()), MPI_INT16_T, 0, kIntsTag, communicator);
}

ShardResult ReceiveShard(int source, MPI_Comm communicator) {
  ShardResult r;
  const MessageParts parts = PartsOf(r);
  std::vector<long long> header(kHeaderFlags + parts.doubles.size() + parts.ints.size());
  MPI_Recv(header.data(), static_cast<int>(header.size()), MPI_LONG_LONG, source, kHeaderTag, communicator,
           MPI_STATUS_IGNORE);
  r.seed = static_cast<std::uint32_t>(header[0]);
  r.scenariosRun = static_cast<std::int32_t>(header[1]);
  r.hadLoss = header[2] != 0;
  r.periodReached = header[3] != 0;
  const std::size_t doubleParts = parts.doubles.size();
  std::size_t field = kHeaderFlags, doubleCount = 0, intCount = 0;
  for (; field < kHeaderFlags + doubleParts; ++field) doubleCount += static_cast<std::size_t>(header[field]);
  for (; field < header.size(); ++field) intCount += static_cast<std::size_t>(header[field]);
  std::vector<double> doubles(doubleCount);
  std::vector<std::int16_t> ints(intCount);
  MPI_Recv(doubles.data(), static_cast<int>(doubleCount), MPI_DOUBLE, source, kDoublesTag, communicator,
           MPI_STATUS_IGNORE);
  MPI_Recv(ints.data(), static_cast<int>(intCount), MPI_INT16_T, source, kIntsTag, communicator, MPI_STATUS_IGNORE);
  field = kHeaderFlags;
  auto nextDouble = doubles.begin();
  for (auto* part : parts.doubles) {
    const auto size = static_cast<std::ptrdiff_t>(header[field++]);
    part->assign(nextDouble, nextDouble + size);
    nextDouble += size;
  }
  auto nextInt = ints.begin();
  for (auto* part : parts.ints) {
    const auto size = static_cast<std::ptrdiff_t>(header[field++]);
    part->assign(nextInt, nextInt + size);
    nextInt += size;
  }
  return r;
}

// Waits for a nonblocking collective without holding a core: OpenMPI's
// blocking calls poll at full speed, and a rank may wait long for the
// others (loading a large portfolio, running their shards).
void AwaitPatiently(MPI_Request& request, std::chrono::milliseconds pause) {
  int done = 0;
  MPI_Test(&request, &done, MPI_STATUS_IGNORE);
  while (done == 0) {
    std::this_thread::sleep_for(pause);
    MPI_Test(&request, &done, MPI_STATUS_IGNORE);
  }
}

// Every rank's run facts and offered seed, compared before any rank
// simulates. Returns rank 0's seed, which every rank uses, also when it
// came from the clock.
std::uint32_t AgreeOnRun(const SimulationArrays& arrays, const SimulationParameters& parameters,
                         const ShardingOptions& sharding, const SimulationOptions& options,
                         const analysis::ModelSettings& settings, MPI_Comm communicator) {
  int ranks = 1;
  MPI_Comm_size(communicator, &ranks);
  std::vector<std::uint64_t> mine = RunFactsOf(arrays, parameters, sharding, options, settings);
  mine.push_back(options.seed ? *options.seed : analysis::ClockSeed());
  const int stride = static_cast<int>(mine.size());
  std::vector<std::uint64_t> all(mine.size() * static_cast<std::size_t>(ranks));
  MPI_Request request;
  MPI_Iallgather(mine.data(), stride, MPI_UINT64_T, all.data(), stride, MPI_UINT64_T, communicator, &request);
  AwaitPatiently(request, std::chrono::milliseconds(2));
  const std::string disagreement = RunFactsDisagreement(all, ranks, stride);
  if (!disagreement.empty()) throw RanksDisagree(disagreement);
  return static_cast<std::uint32_t>(all[kRunFactCount]);
}

// What the ranks tell one another while their shards run: the exit status
// of a stop asked for on any of them (0: none) and whether any still runs.
struct RoundState {
  int stopStatus = 0;
  int running = 0;
};

// Runs this rank's shards (given by index) on a few threads. Each thread
// takes an equal run of consecutive own shards; RunShardsForMerge runs them
// side by side, a few at a time. Meanwhile this thread meets the other
// ranks every 20 ms until no rank has shards running: a stop
// asked for on one rank (a signal to it) stops every rank at its next
// progress check, so that the merged result is the first scenarios of every
// shard, and no rank runs on alone.
std::vector<ShardResult> RunOwnShards(const SimulationArrays& arrays, const SimulationParameters& parameters,
                                      const std::vector<int>& own, const std::vector<ModelShard>& plan, int threads,
                                      const SimulationOptions& options, const ModelOptions& model,
                                      MPI_Comm communicator) {
  std::vector<ShardResult> results(own.size());
  SimulationOptions shardOptions = options;
  shardOptions.progress = nullptr;
  shardOptions.terminalProgress = false;
  const int workers = std::clamp(threads > 0 ? threads : static_cast<int>(std::thread::hardware_concurrency()), 1,
                                 std::max<int>(1, static_cast<int>(own.size())));
  const auto workerCount = static_cast<std::size_t>(workers);
  const std::size_t perWorker = std::max<std::size_t>(1, (own.size() + workerCount - 1) / workerCount);
  std::atomic<int> running{0};
  std::vector<std::exception_ptr> failures;
  std::mutex failuresLock;
  auto work = [&](std::size_t first) {
    try {
      const std::size_t last = std::min(own.size(), first + perWorker);
      std::vector<ModelShard> shards;
      for (std::size_t k = first; k < last; ++k) shards.push_back(plan[static_cast<std::size_t>(own[k])]);
      std::vector<ShardResult> mine = RunModelShardsForMerge(arrays, parameters, shards, shardOptions, model);
      std::move(mine.begin(), mine.end(), results.begin() + static_cast<std::ptrdiff_t>(first));
    } catch (...) {
      const std::lock_guard<std::mutex> hold(failuresLock);
      failures.push_back(std::current_exception());
    }
    running.fetch_sub(1);
  };
  std::vector<std::thread> pool;
  for (std::size_t first = 0; first < own.size(); first += perWorker) {
    running.fetch_add(1);
    pool.emplace_back(work, first);
  }
  bool stopAsked = false;  // a stop this rank passed on or took from another
  for (;;) {
    RoundState local, global;
    if (!stopAsked && options.cancel != nullptr && options.cancel->Requested()) {
      local.stopStatus = cli::CancelledExitCode();
    }
    local.running = running.load() > 0 ? 1 : 0;
    MPI_Request request;
    MPI_Iallreduce(&local, &global, 2, MPI_INT, MPI_MAX, communicator, &request);
    AwaitPatiently(request, std::chrono::milliseconds(2));
    if (global.stopStatus != 0 && !stopAsked) {
      stopAsked = true;
      if (local.stopStatus == 0) {
        StopStatusFromOtherRank() = global.stopStatus;
        if (options.cancel != nullptr) options.cancel->Request();
      }
    }
    if (global.running == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  for (auto& thread : pool) thread.join();
  if (!failures.empty()) std::rethrow_exception(failures.front());
  return results;
}

}  // namespace

int& StopStatusFromOtherRank() {
  static int status = 0;
  return status;
}

SimulationOutcome SimulateShardedOverRanks(const SimulationArrays& arrays, const SimulationParameters& parameters,
                                           const ShardingOptions& sharding, const SimulationOptions& options,
                                           const analysis::ModelSettings& settings, MPI_Comm communicator) {
  const ModelOptions model = analysis::ModelOptionsOf(settings);
  int rank = 0, ranks = 1;
  MPI_Comm_rank(communicator, &rank);
  MPI_Comm_size(communicator, &ranks);
  const std::uint32_t seed = AgreeOnRun(arrays, parameters, sharding, options, settings, communicator);

  const int P = sharding.shards;
  const std::vector<ModelShard> plan = PlanModelShards(arrays, parameters, seed, P, model);
  const std::int64_t total = std::max(parameters.scenarioCount, 0);
  std::vector<int> own;
  for (int i = rank; i < P; i += ranks) own.push_back(i);
  std::vector<ShardResult> mine =
      RunOwnShards(arrays, parameters, own, plan, sharding.threads, options, model, communicator);

  SimulationOutcome outcome;
  outcome.seed = seed;
  if (rank != 0) {
    for (auto& result : mine) SendShard(result, communicator);
  } else {
    std::vector<ShardResult> all(static_cast<std::size_t>(P));
    for (std::size_t k = 0; k < own.size(); ++k) all[static_cast<std::size_t>(own[k])] = std::move(mine[k]);
    for (int i = 0; i < P; ++i) {
      if (i % ranks != 0) all[static_cast<std::size_t>(i)] = ReceiveShard(i % ranks, communicator);
    }
    MergeModelShardResults(arrays, parameters, all, plan, options.engine, model);
    for (const auto& shard : all) {
      outcome.scenariosRun += shard.scenariosRun;
      outcome.periodReached = outcome.periodReached || shard.periodReached;
    }
  }
  std::int32_t merged[2] = {outcome.scenariosRun, outcome.periodReached ? 1 : 0};
  MPI_Request request;
  MPI_Ibcast(merged, 2, MPI_INT32_T, 0, communicator, &request);
  AwaitPatiently(request, std::chrono::milliseconds(2));
  outcome.scenariosRun = merged[0];
  outcome.periodReached = merged[1] != 0;
  outcome.cancelled = !outcome.periodReached && outcome.scenariosRun < total;
  return outcome;
}

}  // namespace creditsim::mpi
