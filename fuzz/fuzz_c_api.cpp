// Fuzz target: the checks of the C interface. The bytes choose a call to
// Correl or to SimulateWithOptions, the counts (kept tiny so that a call
// runs in microseconds), every descriptor (fuzzed_arrays.hpp), the scalars
// and the options, including the options structure's own size. After the
// call:
//  - the status is one the header defines, and a refusal leaves a message;
//  - a refused call (any status but OK, CANCELLED and PERIOD_REACHED) wrote
//    nothing: every descriptor, every data block and the seed output are
//    byte-identical to what they were before;
//  - counts the header calls invalid (a negative scenario count or shard
//    count) are refused (a contract check, see contract_checks.hpp).
// Any breach stops the fuzzer with __builtin_trap().
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "contract_checks.hpp"
#include "creditsim/creditsim.h"
#include "creditsim/simulation_arrays.hpp"
#include "fuzzed_arrays.hpp"

namespace {

using creditsim::fuzz::ArrayNeed;
using creditsim::fuzz::FuzzedArray;
using creditsim::fuzz::FuzzedDouble;
using creditsim::fuzz::ValueKind;

using Arrays = std::vector<std::unique_ptr<FuzzedArray>>;

std::vector<std::vector<std::uint8_t>> SnapshotAll(const Arrays& arrays) {
  std::vector<std::vector<std::uint8_t>> copies;
  for (const auto& array : arrays) copies.push_back(array->Snapshot());
  return copies;
}

// A run stopped at a cancellation or at the generator's period has written
// its completed scenarios; every other status but OK refuses the call.
bool IsRefusal(int status) {
  return status != CREDITSIM_OK && status != CREDITSIM_CANCELLED && status != CREDITSIM_PERIOD_REACHED;
}

void CheckStatusAndMessage(int status) {
  if (status < CREDITSIM_OK || status > CREDITSIM_ERROR_ARRAY_OVERLAP) __builtin_trap();
  const char* message = creditsim_last_error();
  if (message == nullptr) __builtin_trap();
  if (IsRefusal(status) && message[0] == '\0') __builtin_trap();
}

void FuzzCorrel(FuzzedDataProvider& bytes) {
  const auto n = bytes.ConsumeIntegralInRange<std::int32_t>(0, 12);
  const ArrayNeed square{CREDITSIM_DOUBLE, std::int64_t{n} * n, n};
  Arrays arrays;
  arrays.push_back(FuzzedArray::Build(bytes, square, ValueKind::AnyDouble, 0));
  const bool inPlace = bytes.ConsumeBool();  // the header allows factor == correlation
  if (!inPlace) arrays.push_back(FuzzedArray::Build(bytes, square, ValueKind::AnyDouble, 0));
  FuzzedArray& correlation = *arrays.front();
  FuzzedArray& factor = *arrays.back();
  const auto before = SnapshotAll(arrays);
  const int status = Correl(correlation.Reference(), factor.Reference());
  CheckStatusAndMessage(status);
  if (IsRefusal(status) && SnapshotAll(arrays) != before) __builtin_trap();
}

// Answers the progress reports, asking to cancel at report number `cancelAt`.
struct ProgressScript {
  int cancelAt = -1;
  int reports = 0;
};

int ScriptedProgress(void* context, int event, std::int32_t, std::int32_t) {
  auto* script = static_cast<ProgressScript*>(context);
  if (event != CREDITSIM_PROGRESS_REPORT) return 0;
  return script->reports++ == script->cancelAt ? 1 : 0;
}

template <class T, std::size_t Size>
T Pick(FuzzedDataProvider& bytes, const std::array<T, Size>& choices) {
  return choices[bytes.ConsumeIntegralInRange<std::size_t>(0, Size - 1)];
}

// How the values of an array are drawn: those that index other arrays
// mostly hold indexes the call accepts.
struct ArrayValues {
  ValueKind kind;
  std::int32_t bound;
};

ArrayValues ValuesOf(const creditsim::ArrayDescription& array, std::int32_t issuers, std::int32_t rows) {
  if (array.name == "issuerRating") return {ValueKind::Rating, 0};
  if (array.name == "assetIssuer") return {ValueKind::IssuerPosition, issuers};
  if (array.name == "assetTenorLow" || array.name == "assetTenorHigh") return {ValueKind::TenorRow, rows};
  if (array.name == "assetKind") return {ValueKind::AssetKind, 0};
  return {array.isDouble ? ValueKind::AnyDouble : ValueKind::AnyInt16, 0};
}

void FuzzSimulate(FuzzedDataProvider& bytes) {
  // Counts first: issuers, assets, spread table rows, scenarios, tail slots.
  const auto N = bytes.ConsumeIntegralInRange<std::int32_t>(1, 6);
  const auto M = bytes.ConsumeIntegralInRange<std::int32_t>(0, 8);
  const auto rows = bytes.ConsumeIntegralInRange<std::int32_t>(1, 3);
  const std::int32_t scenarioCount = Pick(bytes, std::array<std::int32_t, 8>{2, 0, 1, 3, -1, -5, INT32_MIN, 3});
  const std::int32_t tailSize =
      Pick(bytes, std::array<std::int32_t, 9>{2, 0, 1, 3, -1, 32767, 65536 + 2, -32768, INT32_MIN});

  // The 25 array parameters in call order, each as long as the call needs.
  const std::int64_t K = static_cast<std::int16_t>(tailSize);  // the call uses the low 16 bits
  Arrays arrays;
  for (const creditsim::ArrayDescription& array : creditsim::kSimulationArrays) {
    const ArrayNeed need{array.isDouble ? CREDITSIM_DOUBLE : CREDITSIM_INT16,
                         creditsim::RequiredLength(array.length, N, M, scenarioCount, K, rows),
                         array.length == creditsim::ArrayLength::kIssuersSquared ? N : -1};
    const ArrayValues values = ValuesOf(array, N, rows);
    arrays.push_back(FuzzedArray::Build(bytes, need, values.kind, values.bound));
  }
  std::array<double, 5> scalars{};
  for (double& scalar : scalars) scalar = FuzzedDouble(bytes);

  // The options, in a block exactly as large as structSize says (up to the
  // structure this header knows), so that reading a field an older caller
  // did not pass is caught.
  creditsim_options options{};
  options.structSize = Pick(bytes, std::array<std::uint32_t, 7>{sizeof options, 64, 0, 4, sizeof options - 4,
                                                                sizeof options + 8, 0xffffffffu});
  options.hasSeed = bytes.ConsumeIntegralInRange<std::int32_t>(0, 3) != 0;  // the clock seeds otherwise
  options.seed = bytes.ConsumeIntegral<std::uint32_t>();
  options.engine = Pick(bytes, std::array<std::int32_t, 4>{CREDITSIM_ENGINE_DEFAULT, CREDITSIM_ENGINE_REFERENCE, 2, -1});
  ProgressScript script;
  script.cancelAt = bytes.ConsumeIntegralInRange<int>(-1, 1);
  if (bytes.ConsumeBool()) {
    options.progress = ScriptedProgress;
    options.progressContext = &script;
  }
  creditsim_cancel_token* token = nullptr;
  if (bytes.ConsumeIntegralInRange<int>(0, 3) == 3) {
    token = creditsim_cancel_token_create();
    if (bytes.ConsumeBool()) creditsim_cancel_token_request(token);
    options.cancel = token;
  }
  std::uint32_t seedUsed = 0xdeadbeef;
  options.seedUsed = bytes.ConsumeBool() ? nullptr : &seedUsed;
  options.shards = Pick(bytes, std::array<std::int32_t, 7>{0, 1, 2, 3, -3, -1, 5});
  options.threads = Pick(bytes, std::array<std::int32_t, 4>{1, 2, 0, -1});
  const bool passOptions = bytes.ConsumeIntegralInRange<int>(0, 7) != 7;
  const std::size_t blockSize = std::clamp<std::size_t>(options.structSize, sizeof options.structSize, sizeof options);
  std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[blockSize]);
  std::memcpy(block.get(), &options, blockSize);
  const auto* passed = passOptions ? reinterpret_cast<const creditsim_options*>(block.get()) : nullptr;

  const auto before = SnapshotAll(arrays);
  const std::uint32_t seedBefore = seedUsed;
#define CREDITSIM_FUZZED_REFERENCE(name, element, direction, length) arrays[creditsim::ArrayIndex(#name)]->Reference(),
  const int status = SimulateWithOptions(CREDITSIM_SIMULATION_ARRAYS(CREDITSIM_FUZZED_REFERENCE) scenarioCount,
                                         tailSize, scalars[0], scalars[1], scalars[2], scalars[3], scalars[4], passed);
#undef CREDITSIM_FUZZED_REFERENCE
  creditsim_cancel_token_destroy(token);

  CheckStatusAndMessage(status);
  if (IsRefusal(status) && (SnapshotAll(arrays) != before || seedUsed != seedBefore)) __builtin_trap();
  // One check a line, so that a crash's line tells which promise broke.
  using creditsim::fuzz::RequireContract;
  RequireContract(IsRefusal(status) || scenarioCount >= 0);
  const bool optionsRead = passed != nullptr && options.structSize >= sizeof options;
  RequireContract(IsRefusal(status) || !optionsRead || options.shards >= 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider bytes(data, size);
  if (bytes.ConsumeIntegralInRange<int>(0, 3) == 3) {
    FuzzCorrel(bytes);
  } else {
    FuzzSimulate(bytes);
  }
  return 0;
}
