// Fuzz target: the checks of the C interface. The bytes choose a call to
// Correl or to SimulateWithOptions, the counts (kept tiny so that a call
// runs in microseconds), every descriptor (fuzzed_arrays.hpp), the scalars
// and the options, including the options structure's own size. After the
// call:
//  - the status is one the header defines, and a refusal leaves a message;
//  - a refused call (any status but OK and CANCELLED) wrote nothing: every
//    descriptor, every data block and the seed output are byte-identical to
//    what they were before;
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

bool IsRefusal(int status) { return status != CREDITSIM_OK && status != CREDITSIM_CANCELLED; }

void CheckStatusAndMessage(int status) {
  if (status < CREDITSIM_OK || status > CREDITSIM_ERROR_INTERNAL) __builtin_trap();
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

void FuzzSimulate(FuzzedDataProvider& bytes) {
  // Counts first: issuers, assets, spread table rows, scenarios, tail slots.
  const auto N = bytes.ConsumeIntegralInRange<std::int32_t>(1, 6);
  const auto M = bytes.ConsumeIntegralInRange<std::int32_t>(0, 8);
  const auto rows = bytes.ConsumeIntegralInRange<std::int32_t>(1, 3);
  const std::int32_t scenarioCount = Pick(bytes, std::array<std::int32_t, 8>{2, 0, 1, 3, -1, -5, INT32_MIN, 3});
  const std::int32_t tailSize =
      Pick(bytes, std::array<std::int32_t, 9>{2, 0, 1, 3, -1, 32767, 65536 + 2, -32768, INT32_MIN});
  const std::int64_t K = std::max<std::int16_t>(static_cast<std::int16_t>(static_cast<std::uint16_t>(tailSize)), 0);
  const std::int64_t D = std::max(scenarioCount, 0);

  const auto D16 = CREDITSIM_DOUBLE;
  const auto I16 = CREDITSIM_INT16;
  struct Parameter {
    ArrayNeed need;
    ValueKind values;
    std::int32_t bound;
  };
  // The 25 array parameters in call order.
  const std::array<Parameter, 25> parameters{{
      {{D16, std::int64_t{N} * N, N}, ValueKind::AnyDouble, 0},   // factor
      {{D16, N}, ValueKind::AnyDouble, 0},                        // issuerPercentile
      {{D16, N}, ValueKind::AnyDouble, 0},                        // issuerShock
      {{I16, N}, ValueKind::Rating, 0},                           // issuerRating
      {{D16, 49}, ValueKind::AnyDouble, 0},                       // migrationThreshold
      {{I16, N}, ValueKind::AnyInt16, 0},                         // issuerNewRating
      {{I16, M}, ValueKind::IssuerPosition, N},                   // assetIssuer
      {{D16, M}, ValueKind::AnyDouble, 0},                        // assetFace
      {{D16, M}, ValueKind::AnyDouble, 0},                        // assetValue
      {{D16, 33 * rows}, ValueKind::AnyDouble, 0},                // spreadTable
      {{I16, M}, ValueKind::TenorRow, rows},                      // assetTenorLow
      {{I16, M}, ValueKind::TenorRow, rows},                      // assetTenorHigh
      {{D16, M}, ValueKind::AnyDouble, 0},                        // assetTenorWeight
      {{D16, M}, ValueKind::AnyDouble, 0},                        // assetDuration
      {{I16, M}, ValueKind::AssetKind, 0},                        // assetKind
      {{D16, M}, ValueKind::AnyDouble, 0},                        // assetSpread
      {{D16, M}, ValueKind::AnyDouble, 0},                        // assetNewSpread
      {{D16, M}, ValueKind::AnyDouble, 0},                        // assetPnl
      {{D16, K}, ValueKind::AnyDouble, 0},                        // tailPnl
      {{D16, K * M}, ValueKind::AnyDouble, 0},                    // tailAssetPnl
      {{I16, K * N}, ValueKind::AnyInt16, 0},                     // tailRating
      {{D16, K}, ValueKind::AnyDouble, 0},                        // tailMultiplier
      {{D16, D}, ValueKind::AnyDouble, 0},                        // scenarioPnl
      {{D16, M}, ValueKind::AnyDouble, 0},                        // assetRestPnl
      {{D16, K * M}, ValueKind::AnyDouble, 0},                    // tailRestPnl
  }};
  Arrays arrays;
  for (const Parameter& p : parameters) arrays.push_back(FuzzedArray::Build(bytes, p.need, p.values, p.bound));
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
  std::array<HostArray**, 25> r{};
  for (std::size_t i = 0; i < r.size(); ++i) r[i] = arrays[i]->Reference();
  const int status = SimulateWithOptions(
      r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7], r[8], r[9], r[10], r[11], r[12], r[13], r[14], r[15], r[16],
      r[17], r[18], r[19], r[20], r[21], r[22], r[23], r[24], scenarioCount, tailSize, scalars[0], scalars[1],
      scalars[2], scalars[3], scalars[4], passed);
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
