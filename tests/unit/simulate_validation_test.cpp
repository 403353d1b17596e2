// Every refusal of a Simulate call names the parameter (and, for values, the
// index and the value) and leaves every array untouched; the C options
// structure of every release is read.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>

#include "creditsim/shards.hpp"
#include "testing/host_case.hpp"
#include "interface/simulation_validation.hpp"
#include "support/c_simulate_call.hpp"

namespace creditsim {
namespace {

using testing::CallSimulateWithOptions;
using testing::SameArrays;

// Two issuers, three assets (one market-factor asset with nonsense issuer
// and tenor, which are never read), one tenor row, K = 2, D = 3.
const char* kValidCase = R"({
  "factor":[1,0,0,1],"issuerRating":[1,7],
  "assetFace":[1,1,1],"assetKind":[1,34,24],"assetIssuer":[0,-9,1],
  "assetTenorLow":[0,99,0],"assetTenorHigh":[0,-1,0],
  "scenarioCount":3,"tailSize":2,"spreadVolatility":0,"market1Volatility":0,
  "market2Volatility":0,"recoveryMeanA":0,"recoveryMeanB":0,
  "scenarioPnl":[-7,-7,-7],"assetPnl":[-7,-7,-7]})";

// Parses the shared JSON case and adds a spreadTable of 33 zeros, the single tenor row that the
// tenor refusal message counts ("holds 1 row of 33"). A non-null key replaces that one field with
// the parsed value, so ValidCase("issuerRating", "[1,8]") differs from the valid case only in
// issuer 1's rating.
cases::HostCase ValidCase(const char* key = nullptr, const char* value = nullptr) {
  auto document = nlohmann::json::parse(kValidCase);
  document["spreadTable"] = std::vector<double>(33, 0.0);  // exactly one tenor row
  if (key != nullptr) document[key] = nlohmann::json::parse(value);
  return cases::ParseCase(document);
}

// One expected refusal: the field edited in the JSON, an optional scenario count that overrides
// the parsed one, and the exact status and message the C++ check and the C call must both give.
struct Refusal {
  const char* name;
  const char* key;     // JSON key to replace (or null)
  const char* value;   // its new value
  std::optional<std::int32_t> scenarioCount;  // passed instead of the case's
  int status;
  const char* message;
};

// Each refusal through the C++ validation and through the C interface, which
// must leave every array as it was.
TEST(SimulateValidation, RefusalsNameTheParameterAndWriteNothing) {
  // The expected sizes follow from the valid case: tailAssetPnl needs tailSize 2 times 3 assets =
  // 6 elements, and migrationThreshold needs 7 x 7 = 49. INT32_MIN checks that the message prints
  // the count exactly as given.
  const Refusal refusals[] = {
      {"rating above 7", "issuerRating", "[1,8]", {}, CREDITSIM_ERROR_VALUE_RANGE, "issuerRating[1]: value 8 is outside 0..7"},
      {"negative rating", "issuerRating", "[-1,1]", {}, CREDITSIM_ERROR_VALUE_RANGE, "issuerRating[0]: value -1 is outside 0..7"},
      {"issuer past N", "assetIssuer", "[0,0,2]", {}, CREDITSIM_ERROR_VALUE_RANGE,
       "assetIssuer[2]: value 2 is not an issuer position 0..1"},
      {"tenor row past the table", "assetTenorHigh", "[0,0,1]", {}, CREDITSIM_ERROR_VALUE_RANGE,
       "assetTenorHigh[2]: value 1 is not a row of spreadTable, which holds 1 row of 33"},
      {"short threshold table", "migrationThreshold", "[0.5]", {}, CREDITSIM_ERROR_ARRAY_TOO_SHORT,
       "migrationThreshold: holds 1 elements, needs 49 for 7 x 7 thresholds"},
      {"short tail", "tailAssetPnl", "[0,0,0]", {}, CREDITSIM_ERROR_ARRAY_TOO_SHORT,
       "tailAssetPnl: holds 3 elements, needs 6 for 2 tail slots of 3 assets"},
      {"short scenario array", "scenarioPnl", "[0]", {}, CREDITSIM_ERROR_ARRAY_TOO_SHORT,
       "scenarioPnl: holds 1 elements, needs 3 for 3 scenarios"},
      {"short issuer array", "issuerShock", "[0]", {}, CREDITSIM_ERROR_ARRAY_TOO_SHORT,
       "issuerShock: holds 1 elements, needs 2 for 2 issuers"},
      {"negative scenario count", nullptr, nullptr, -5, CREDITSIM_ERROR_COUNT_RANGE,
       "scenarioCount: -5 is negative, needs 0 or more scenarios"},
      {"most negative scenario count", nullptr, nullptr, INT32_MIN, CREDITSIM_ERROR_COUNT_RANGE,
       "scenarioCount: -2147483648 is negative, needs 0 or more scenarios"},
  };
  for (const auto& r : refusals) {
    cases::HostCase c = ValidCase(r.key, r.value);
    // The override is applied after parsing, so every array keeps its JSON length; scenarioPnl
    // still holds 3 elements while the count says -5.
    if (r.scenarioCount) c.scenarioCount = *r.scenarioCount;
    try {
      // Issuer and asset counts come from the case itself, here 2 and 3. Only an Error is caught,
      // so any other exception fails the test through gtest.
      ValidateSimulation(cases::ArraysOf(c), cases::ParametersOf(c), c.IssuerCount(), c.AssetCount());
      ADD_FAILURE() << r.name << ": accepted";
    } catch (const Error& e) {
      EXPECT_EQ(e.status(), r.status) << r.name;
      EXPECT_STREQ(e.what(), r.message) << r.name;
    }
    // This snapshot is taken just before the C call, so the comparison on the last line covers
    // only what that call leaves in the arrays.
    const cases::HostCase before = c;
    creditsim_options options{};
    // Options are zero-initialised (0 shards and 0 threads, which the option messages below
    // accept) and carry the current structure size, which the release test shows is always read
    // first.
    options.structSize = sizeof options;
    const auto result = CallSimulateWithOptions(c, &options);
    EXPECT_EQ(result.status, r.status) << r.name;
    EXPECT_EQ(result.error, r.message) << r.name;
    EXPECT_TRUE(SameArrays(c, before)) << r.name;
  }
}

// Asset 1 has issuer -9 and tenor row 99 to -1. The refusals above reject such values for another
// asset, yet validation with 2 issuers and 3 assets must pass here.
TEST(SimulateValidation, AcceptsMarketFactorAssetsWithAnyIssuerAndTenor) {
  cases::HostCase c = ValidCase();
  EXPECT_NO_THROW(ValidateSimulation(cases::ArraysOf(c), cases::ParametersOf(c), 2, 3));
}

// A refused count names the array it was read from: in C the extent of
// `factor`, in C++ the length of `issuerRating`.
TEST(SimulateValidation, CountRefusalsNameTheArrayThatSetTheCount) {
  // Each case wraps its call in a closure, so one loop can check refusals from ValidateSimulation,
  // Simulate, SimulateSharded, RunShard, PlanShards and Correl.
  struct Case {
    const char* name;
    std::function<void()> call;
    const char* message;
  };
  cases::HostCase c = ValidCase();
  // With an empty issuerRating, the C++ entry points derive 0 issuers from it, and their messages
  // name that array.
  SimulationArrays noRatings = cases::ArraysOf(c);
  noRatings.issuerRating = {};
  const SimulationParameters parameters = cases::ParametersOf(c);
  // A buffer of 2 x 2 doubles serves as both matrix arguments of Correl; the expected refusal
  // concerns only the order -3.
  std::vector<double> matrix(4, 0.0);
  // The first case passes issuer count 0 directly, as the C path does when factor's extent is 0,
  // so its message names factor rather than issuerRating.
  const Case cases[] = {
      {"C: empty factor", [&] { ValidateSimulation(cases::ArraysOf(c), parameters, 0, 3); },
       "factor: defines 0 issuers, needs 1 to 32767"},
      {"C++ Simulate: empty issuerRating", [&] { Simulate(noRatings, parameters); },
       "issuerRating: defines 0 issuers, needs 1 to 32767"},
      {"C++ SimulateSharded", [&] { SimulateSharded(noRatings, parameters, {2, 1}); },
       "issuerRating: defines 0 issuers, needs 1 to 32767"},
      {"C++ RunShard", [&] { RunShard(noRatings, parameters, 1, 3); },
       "issuerRating: defines 0 issuers, needs 1 to 32767"},
      {"C++ PlanShards", [&] { PlanShards(noRatings, parameters, 2); },
       "issuerRating: defines 0 issuers, needs 1 to 32767"},
      {"C++ Correl: negative order", [&] { Correl(-3, matrix, matrix); }, "n: -3 is negative, needs 0 or more issuers"},
      {"C++ RunShard: negative scenarios", [&] { RunShard(cases::ArraysOf(c), parameters, 1, -1); },
       "scenarioCount: -1 is negative, needs 0 or more scenarios"},
      {"C++ SimulateSharded: negative threads", [&] { SimulateSharded(cases::ArraysOf(c), parameters, {2, -1}); },
       "threads is -1, needs 0 (every core) or a thread count from 1"},
  };
  // Every closure reads the same case, so one snapshot before the loop checks that none of the
  // eight refused calls changed any array.
  const cases::HostCase before = c;
  for (const auto& k : cases) {
    try {
      k.call();
      ADD_FAILURE() << k.name << ": accepted";
    } catch (const Error& e) {
      EXPECT_STREQ(e.what(), k.message) << k.name;
    }
  }
  EXPECT_TRUE(SameArrays(c, before));
}

// Each case breaks one array descriptor before the C call and expects that call to be refused,
// with every array left unchanged.
TEST(SimulateValidation, DescriptorsAreChecked) {
  struct Case {
    const char* name;
    // A plain function pointer: only captureless lambdas convert to it, so each edit can depend
    // only on the descriptor table it is given.
    void (*edit)(HostArray** references);
    int status;
    const char* message;
  };
  // The messages tie descriptor positions to names: 0 is factor, 3 issuerRating, 7 assetFace and
  // 22 scenarioPnl. A bad extent[0] is reported as dimension 1, so dimensions are counted from 1
  // in messages.
  const Case cases[] = {
      {"wrong element type", [](HostArray** r) { r[0]->elementType = CREDITSIM_INT16; }, CREDITSIM_ERROR_ARRAY_TYPE,
       "factor: holds 16-bit integers, needs doubles"},
      {"null descriptor", [](HostArray** r) { r[0] = nullptr; }, CREDITSIM_ERROR_NULL_ARRAY, "factor: no array given"},
      {"three dimensions", [](HostArray** r) { r[3]->dimensionCount = 3; }, CREDITSIM_ERROR_ARRAY_TYPE,
       "issuerRating: has 3 dimensions, needs 1 or 2"},
      {"negative extent", [](HostArray** r) { r[7]->extent[0] = -1; }, CREDITSIM_ERROR_ARRAY_TYPE,
       "assetFace: extent of dimension 1 is negative (-1)"},
      {"elements without data", [](HostArray** r) { r[22]->data = nullptr; }, CREDITSIM_ERROR_NULL_ARRAY,
       "scenarioPnl: holds 3 elements but no data"},
  };
  for (const auto& k : cases) {
    cases::HostCase c = ValidCase();
    const cases::HostCase before = c;
    // Null options are accepted in the overlap test's passing cases, so only the edited descriptor
    // can cause the refusal here.
    const auto result = CallSimulateWithOptions(c, nullptr, k.edit);
    EXPECT_EQ(result.status, k.status) << k.name;
    EXPECT_EQ(result.error, k.message) << k.name;
    EXPECT_TRUE(SameArrays(c, before)) << k.name;
  }
}

// An array the run writes may share no byte with another array of the call;
// inputs may share memory with inputs, and only the elements the call uses
// count. Arrays are placed by position in `shared`, a block of 16 doubles
// (16-bit arrays by position in the same bytes seen as 16-bit integers).
TEST(SimulateValidation, WrittenArraysMayNotOverlapAnyOther) {
  // Places one array inside the shared block: the array's name, its first element and its element
  // count, both counted in that array's own element size.
  struct Placement {
    const char* name;
    int offset, count;
  };
  struct Case {
    const char* name;
    std::vector<Placement> placements;
    // Null marks a placement the call must accept with CREDITSIM_OK.
    const char* refusal;  // null: accepted
  };
  // Suffix the check appends to each refusal message after the pair it names.
  const char* const kRule = "; an array the run writes must not overlap another array";
  // With 16-bit offsets, tailRating at 12 starts at byte 24, inside factor's 4 doubles (bytes 0 to
  // 31). In the last case, scenarioPnl spans elements 0 to 5, but with 3 scenarios only 0 to 2 are
  // used, so assetPnl at 3 to 5 does not count as overlap.
  const Case cases[] = {
      {"one array as two tail outputs", {{"tailPnl", 0, 2}, {"tailMultiplier", 0, 2}},
       "tailPnl and tailMultiplier: share memory, and the run writes both"},
      {"scenario P&L over an input", {{"assetFace", 0, 3}, {"scenarioPnl", 0, 3}},
       "assetFace and scenarioPnl: share memory, and the run writes scenarioPnl"},
      {"one element in common", {{"issuerPercentile", 0, 2}, {"issuerShock", 1, 2}},
       "issuerPercentile and issuerShock: share memory, and the run writes both"},
      {"16-bit output inside a double input", {{"factor", 0, 4}, {"tailRating", 12, 4}},
       "factor and tailRating: share memory, and the run writes tailRating"},
      {"output ending inside a later input", {{"issuerNewRating", 4, 2}, {"assetIssuer", 5, 3}},
       "issuerNewRating and assetIssuer: share memory, and the run writes issuerNewRating"},
      {"inputs share memory", {{"assetFace", 0, 3}, {"assetValue", 0, 3}}, nullptr},
      {"adjacent outputs", {{"issuerPercentile", 0, 2}, {"issuerShock", 2, 2}}, nullptr},
      {"past the scenarios the call uses", {{"scenarioPnl", 0, 6}, {"assetPnl", 3, 3}}, nullptr},
  };
  for (const auto& k : cases) {
    cases::HostCase c = ValidCase();
    std::vector<double> shared(16);
    // Distinct values 0 to 15 make any write into the block show up against sharedBefore.
    for (std::size_t i = 0; i < shared.size(); ++i) shared[i] = static_cast<double>(i);
    const cases::HostCase before = c;
    const std::vector<double> sharedBefore = shared;
    const auto place = [&](HostArray** r) {
      for (const Placement& p : k.placements) {
        // ArrayIndex maps a name to its position in the descriptor table.
        HostArray& array = *r[ArrayIndex(p.name)];
        // Only one-dimensional arrays get the placement's count as their extent; factor stays 2 x
        // 2, using 4 doubles from its offset.
        if (array.dimensionCount == 1) array.extent[0] = p.count;  // `factor` keeps its N x N
        // Double arrays are offset in doubles, all others in 16-bit units over the same bytes, so
        // the same offset value can mean different bytes for the two kinds.
        array.data = array.elementType == CREDITSIM_DOUBLE ? static_cast<void*>(shared.data() + p.offset)
                                                           : reinterpret_cast<std::int16_t*>(shared.data()) + p.offset;
      }
    };
    const auto result = CallSimulateWithOptions(c, nullptr, place);
    // Accepted placements run and write their outputs into the block, so only the status is
    // checked for them.
    if (k.refusal == nullptr) {
      EXPECT_EQ(result.status, CREDITSIM_OK) << k.name << ": " << result.error;
      continue;
    }
    EXPECT_EQ(result.status, CREDITSIM_ERROR_ARRAY_OVERLAP) << k.name;
    EXPECT_EQ(result.error, std::string(k.refusal) + kRule) << k.name;
    EXPECT_TRUE(SameArrays(c, before)) << k.name;
    // The refused call must also leave the block untouched, since the placed arrays point into it.
    EXPECT_EQ(shared, sharedBefore) << k.name;
  }
}

// The C++ entry points share the check.
TEST(SimulateValidation, CppEntryPointsRefuseOverlappingOutputs) {
  cases::HostCase c = ValidCase();
  SimulationArrays arrays = cases::ArraysOf(c);
  // scenarioPnl is pointed at c's assetPnl storage, so both outputs cover the same 3 doubles; the
  // message names assetPnl first.
  arrays.scenarioPnl = std::span<double>(c.arrays[ArrayIndex("assetPnl")].doubles);
  const SimulationParameters parameters = cases::ParametersOf(c);
  const cases::HostCase before = c;
  const std::pair<const char*, std::function<void()>> calls[] = {
      {"Simulate", [&] { Simulate(arrays, parameters); }},
      {"SimulateSharded", [&] { SimulateSharded(arrays, parameters, {2, 1}); }},
  };
  for (const auto& [name, call] : calls) {
    try {
      call();
      ADD_FAILURE() << name << ": accepted";
    } catch (const Error& e) {
      EXPECT_EQ(e.status(), CREDITSIM_ERROR_ARRAY_OVERLAP) << name;
      EXPECT_STREQ(e.what(),
                   "assetPnl and scenarioPnl: share memory, and the run writes both; an array the run writes must "
                   "not overlap another array")
          << name;
    }
  }
  EXPECT_TRUE(SameArrays(c, before));
}

// The options structure as a host built against any release passes it: the
// bytes of the structure, of which the library may read only `structSize`.
struct OptionBytes {
  // Sixteen bytes past the current structure stand for whatever lies after a host's structure;
  // they are filled with a non-zero pattern before each case.
  alignas(creditsim_options) unsigned char bytes[sizeof(creditsim_options) + 16];
  // Views the start of the byte buffer as the options structure; alignas makes that view properly
  // aligned.
  creditsim_options& options() { return *reinterpret_cast<creditsim_options*>(bytes); }
};

// The messages list 64, 72 and 80 as release sizes, and the later-release case gives 88 = sizeof +
// 8, so the current structure is 80 bytes.
constexpr std::uint32_t kFirstReleaseSize = 64;  // sizeof the first release's options on this platform

TEST(SimulateValidation, OptionsOfEveryReleaseAreReadAndOthersRefused) {
  // The accepted sizes 64, 72 and 80 in the messages hold only for 8-byte pointers, so the test
  // refuses to build elsewhere.
  static_assert(sizeof(void*) == 8, "the release sizes below are those of 64-bit systems");
  struct Case {
    const char* name;
    std::uint32_t structSize;
    std::int32_t shards, threads, engine;
    int status;
    const char* message;
    // An accepted run must equal a seeded run with these shards. It stays 0 where the library
    // should not read the case's shards, as in the first release, where -3 lies past structSize.
    std::int32_t shardsRead = 0;  // when accepted: the run equals one with these shards
  };
  const Case cases[] = {
      // Fields beyond structSize are not the host's: -3 shards there is never read.
      {"first release", kFirstReleaseSize, -3, -3, 0, CREDITSIM_OK, ""},
      {"with threads, before scenariosRun", kFirstReleaseSize + 8, 2, 1, 0, CREDITSIM_OK, "", 2},
      {"current", sizeof(creditsim_options), 2, 1, 0, CREDITSIM_OK, "", 2},
      {"current, one sequence", sizeof(creditsim_options), 0, 1, 0, CREDITSIM_OK, ""},
      {"zero size", 0, 0, 0, 0, CREDITSIM_ERROR_OPTION,
       "options: structSize is 0, this library reads the sizes of its releases: 64 (the first), 72 or 80"},
      {"short of the first release", kFirstReleaseSize - 4, 0, 0, 0, CREDITSIM_ERROR_OPTION,
       "options: structSize is 60, this library reads the sizes of its releases: 64 (the first), 72 or 80"},
      // Sizes between releases cut a field: none of them is any host's structure.
      {"shards and half of threads", kFirstReleaseSize + 2, 2, -3, 0, CREDITSIM_ERROR_OPTION,
       "options: structSize is 66, this library reads the sizes of its releases: 64 (the first), 72 or 80"},
      {"shards without threads", kFirstReleaseSize + 4, 2, 1, 0, CREDITSIM_ERROR_OPTION,
       "options: structSize is 68, this library reads the sizes of its releases: 64 (the first), 72 or 80"},
      {"half of scenariosRun", sizeof(creditsim_options) - 4, 2, 1, 0, CREDITSIM_ERROR_OPTION,
       "options: structSize is 76, this library reads the sizes of its releases: 64 (the first), 72 or 80"},
      {"from a later release", sizeof(creditsim_options) + 8, 0, 0, 0, CREDITSIM_ERROR_OPTION,
       "options: structSize is 88, this library reads the sizes of its releases: 64 (the first), 72 or 80"},
      {"negative shards", sizeof(creditsim_options), -3, 0, 0, CREDITSIM_ERROR_OPTION,
       "options: shards is -3, needs 0 (one sequence) or a shard count from 1"},
      {"negative threads", sizeof(creditsim_options), 0, -1, 0, CREDITSIM_ERROR_OPTION,
       "options: threads is -1, needs 0 (every core) or a thread count from 1"},
      {"negative threads of shards", sizeof(creditsim_options), 2, -1, 0, CREDITSIM_ERROR_OPTION,
       "options: threads is -1, needs 0 (every core) or a thread count from 1"},
      {"unknown engine", sizeof(creditsim_options), 0, 0, 9, CREDITSIM_ERROR_OPTION,
       "options: engine 9 is not a known engine"},
      {"too many shards", sizeof(creditsim_options), 5000, 0, 0, CREDITSIM_ERROR_OPTION,
       "shards: 5000 is outside 1..4096"},
  };
  // Reference run with the current structure, seed 11 and the given shard count; its arrays are
  // what an accepted case must reproduce.
  const auto expectedRun = [](std::int32_t shards) {
    cases::HostCase c = ValidCase();
    creditsim_options options{};
    options.structSize = sizeof options;
    options.hasSeed = 1;
    options.seed = 11;
    options.shards = shards;
    EXPECT_EQ(CallSimulateWithOptions(c, &options).status, CREDITSIM_OK);
    return c;
  };
  for (const auto& k : cases) {
    OptionBytes host;
    // The whole buffer first gets the fill, so any field the host did not declare holds those
    // bytes rather than zeros.
    std::memset(host.bytes, 0xA5, sizeof host.bytes);  // what lies past the host's structure
    // Zeros only the host's declared bytes, capped at the buffer size; a size of 0 leaves all 96
    // bytes filled.
    std::memset(host.bytes, 0, k.structSize < sizeof host.bytes ? k.structSize : sizeof host.bytes);
    creditsim_options& o = host.options();
    o.structSize = k.structSize;
    o.hasSeed = 1;
    o.seed = 11;
    o.engine = k.engine;
    std::uint32_t seedUsed = 0;
    // The seedUsed pointer is set only when the declared size covers the first release's fields;
    // below 64 it remains part of the fill.
    if (k.structSize >= kFirstReleaseSize) o.seedUsed = &seedUsed;
    std::int32_t scenariosRun = -1;
    // Only the current 80-byte structure declares scenariosRun, so the 72-byte release must leave
    // the local -1 unwritten.
    const bool declaresScenariosRun = k.structSize >= sizeof(creditsim_options);
    if (declaresScenariosRun) o.scenariosRun = &scenariosRun;
    // Shards and threads are copied as raw bytes even past structSize, so the library must ignore
    // them whenever the size does not declare them.
    std::memcpy(&host.bytes[offsetof(creditsim_options, shards)], &k.shards, sizeof k.shards);
    std::memcpy(&host.bytes[offsetof(creditsim_options, threads)], &k.threads, sizeof k.threads);
    cases::HostCase c = ValidCase();
    const cases::HostCase before = c;
    const auto result = CallSimulateWithOptions(c, &o);
    EXPECT_EQ(result.status, k.status) << k.name;
    EXPECT_EQ(result.error, k.message) << k.name;
    // Accepted: the seed is reported back as 11, scenariosRun is 3 only when declared, and the
    // arrays equal the reference run.
    if (k.status == CREDITSIM_OK) {
      EXPECT_EQ(seedUsed, 11u) << k.name;
      EXPECT_EQ(scenariosRun, declaresScenariosRun ? c.scenarioCount : -1) << k.name;
      EXPECT_TRUE(SameArrays(c, expectedRun(k.shardsRead))) << k.name;
    } else {
      // Refused: nothing is reported through seedUsed, and the case's arrays are unchanged.
      EXPECT_EQ(seedUsed, 0u) << k.name;
      EXPECT_TRUE(SameArrays(c, before)) << k.name;
    }
  }
}

}  // namespace
}  // namespace creditsim
