// The exported C entry points. Each one resolves the host's descriptors,
// validates the whole call, and only then runs it; no exception crosses this
// boundary.
#include "creditsim/creditsim.h"
#include "creditsim/creditsim.hpp"
#include "interface/c_options.hpp"
#include "interface/host_array.hpp"
#include "interface/last_error.hpp"
#include "interface/run_simulation_call.hpp"
#include "interface/simulation_validation.hpp"
#include "interface/thread_run_claim.hpp"
#include "numerics/correlation_factor.hpp"
#include "numerics/random_source.hpp"

// The build fails if the period published in the C header differs from the one the library runs
// with, so a host never reads a different period from the one the engines reach.
static_assert(CREDITSIM_GENERATOR_PERIOD == creditsim::kGeneratorPeriod);

using namespace creditsim;

extern "C" {

const char* creditsim_last_error(void) { return LastError(); }

const char* creditsim_version(void) { return CREDITSIM_VERSION_STRING; }

// std::nothrow makes a failed allocation return null to the host instead of throwing across the C
// boundary; a new token starts with the host's single reference.
creditsim_cancel_token* creditsim_cancel_token_create(void) { return new (std::nothrow) creditsim_cancel_token; }
void creditsim_cancel_token_request(creditsim_cancel_token* token) {
  if (token != nullptr) token->token.Request();
}
// This drops only the host's reference, so a run that took its own reference in ReadCallOptions
// keeps the token alive until it returns.
void creditsim_cancel_token_destroy(creditsim_cancel_token* token) { ReleaseCancelToken(token); }

// Both descriptors are resolved and typed before the sizes are compared, so a null or mistyped
// descriptor is refused before FactorCorrelation writes anything.
int Correl(HostArray** correlation, HostArray** factor) {
  return GuardedCall([&] {
    const auto input = ElementsOf<const double>(correlation, "correlation");
    const auto output = ElementsOf<double>(factor, "factor");
    // Dereferencing is sound here only because ElementsOf has already refused a null reference or
    // descriptor.
    const std::int32_t n = CountOf(**correlation);
    ValidateCorrelation(n, input.size(), output.size());
    FactorCorrelation(n, input.data(), output.data());
    return CREDITSIM_OK;
  });
}

// The 25 array parameters of both prototypes, in the order of the table
// (the compiler holds these definitions to the header's declarations).
#define CREDITSIM_ARRAY_PARAMETER(name, element, direction, length) HostArray **name,
// Forwards the same 25 names in the table's order, so Simulate passes its arrays unchanged.
#define CREDITSIM_ARRAY_ARGUMENT(name, element, direction, length) name,
// Each field gets a span whose element constness follows the table's direction; a bad descriptor
// throws, naming the parameter.
#define CREDITSIM_RESOLVE_ARRAY(name, element, direction, length) \
  arrays.name = ElementsOf<ArrayElement<element, ArrayDirection::direction>>(name, #name);

int SimulateWithOptions(CREDITSIM_SIMULATION_ARRAYS(CREDITSIM_ARRAY_PARAMETER) int32_t scenarioCount, int32_t tailSize,
                        double spreadVolatility, double market1Volatility, double market2Volatility,
                        double recoveryMeanA, double recoveryMeanB, const creditsim_options* options) {
  return GuardedCall([&] {
    // The claim stays in scope for the whole body, validation and run alike.
    const ThreadRunClaim claim;
    SimulationArrays arrays;
    CREDITSIM_SIMULATION_ARRAYS(CREDITSIM_RESOLVE_ARRAY)

    SimulationParameters parameters;
    parameters.scenarioCount = scenarioCount;
    // Going through uint16 keeps the low 16 bits: 70000 becomes 4464, and 40000 becomes -25536.
    parameters.tailSize = static_cast<std::int16_t>(static_cast<std::uint16_t>(tailSize));  // low 16 bits
    parameters.spreadVolatility = spreadVolatility;
    parameters.market1Volatility = market1Volatility;
    parameters.market2Volatility = market2Volatility;
    parameters.recoveryMeanA = recoveryMeanA;
    parameters.recoveryMeanB = recoveryMeanB;

    // The options are read before validation, so an option error is raised before anything is
    // written.
    const CallOptions call = ReadCallOptions(options);
    const SimulationRun run = ValidateSimulation(arrays, parameters, CountOf(**factor), CountOf(**assetFace));
    // A negative shard count never gets here, because ReadCallOptions refuses it; 0 runs one
    // sequence.
    const SimulationOutcome outcome = call.sharding.shards > 0 ? RunShardedCall(run, call.sharding, call.run)
                                                               : RunSimulationCall(run, call.run);
    // The seed and count are written before the status is chosen, so a host also receives them on
    // cancellation or when the period is reached.
    if (call.seedUsed != nullptr) *call.seedUsed = outcome.seed;
    if (call.scenariosRun != nullptr) *call.scenariosRun = outcome.scenariosRun;
    // Reaching the period outranks cancellation when both are reported.
    if (outcome.periodReached) return CREDITSIM_PERIOD_REACHED;
    return outcome.cancelled ? CREDITSIM_CANCELLED : CREDITSIM_OK;
  });
}

// Null options give the defaults.
int Simulate(CREDITSIM_SIMULATION_ARRAYS(CREDITSIM_ARRAY_PARAMETER) int32_t scenarioCount, int32_t tailSize,
             double spreadVolatility, double market1Volatility, double market2Volatility, double recoveryMeanA,
             double recoveryMeanB) {
  return SimulateWithOptions(CREDITSIM_SIMULATION_ARRAYS(CREDITSIM_ARRAY_ARGUMENT) scenarioCount, tailSize,
                             spreadVolatility, market1Volatility, market2Volatility, recoveryMeanA, recoveryMeanB,
                             nullptr);
}

}  // extern "C"
