// Checks are ordered as the parameters are: counts first, then lengths in
// parameter order, then that no written array overlaps another, then the
// values that index other arrays. Reading past an
// array because of a bad index is exactly what these checks prevent.
#include "interface/simulation_validation.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <string>

#include "interface/array_overlap.hpp"
#include "sharding/messages.hpp"

namespace creditsim {
namespace {

// N, M, D and K of a call, and R, the rows of the spread table it passes.
struct CallSizes {
  // The fields are 64-bit so they reach RequiredLength without narrowing.
  std::int64_t issuers, assets, scenarios, tailSize, spreadRows;
};

// What the elements an array needs are for, as a refusal says it.
std::string NeededFor(ArrayLength length, const CallSizes& s) {
  // The phrases are lambdas so that only the case chosen builds its string.
  const auto issuers = [&] { return Message(s.issuers, " issuers"); };
  const auto assets = [&] { return Message(s.assets, " assets"); };
  const auto slots = [&] { return Message(s.tailSize, " tail slots"); };
  switch (length) {
    // An N x N array falls through to the issuer phrase, so with 5 issuers the message reads
    // "needs 25 for 5 issuers".
    case ArrayLength::kIssuersSquared:
    case ArrayLength::kIssuers: return issuers();
    case ArrayLength::kThresholds: return "7 x 7 thresholds";
    case ArrayLength::kSpreadRows: return Message(s.spreadRows, " rows of 33");
    case ArrayLength::kAssets: return assets();
    case ArrayLength::kTailSlots: return slots();
    case ArrayLength::kTailByAssets: return slots() + " of " + assets();
    case ArrayLength::kTailByIssuers: return slots() + " of " + issuers();
    case ArrayLength::kScenarios: return Message(s.scenarios, " scenarios");
  }
  // Every listed kind returns inside the switch. A value outside the enum gets an empty phrase.
  return {};
}

template <class T>
void RequireLength(std::span<T> array, const char* name, ArrayLength length, const CallSizes& s) {
  const std::int64_t needed = RequiredLength(length, s.issuers, s.assets, s.scenarios, s.tailSize, s.spreadRows);
  // A needed length of 0 or less asks for nothing. Otherwise only a shorter array is refused:
  // needing 40, a span of 39 fails and a span of 41 passes.
  if (needed > 0 && static_cast<std::int64_t>(array.size()) < needed) {
    throw Error(CREDITSIM_ERROR_ARRAY_TOO_SHORT,
                Message(name, ": holds ", array.size(), " elements, needs ", needed, " for ", NeededFor(length, s)));
  }
}

void RequireCounts(const CallCounts& counts, const SimulationParameters& p) {
  // At least one issuer is required, while 0 assets is allowed. Both have the same upper bound.
  if (counts.issuers < 1 || counts.issuers > kMaxIssuers) {
    throw Error(CREDITSIM_ERROR_COUNT_RANGE,
                Message(counts.issuersFrom, ": defines ", counts.issuers, " issuers, needs 1 to ", kMaxIssuers));
  }
  if (counts.assets < 0 || counts.assets > kMaxAssets) {
    throw Error(CREDITSIM_ERROR_COUNT_RANGE,
                Message(counts.assetsFrom, ": defines ", counts.assets, " assets, needs 0 to ", kMaxAssets));
  }
  // The scenario count is checked last, after N and M, matching the order the parameters come in.
  RequireScenarioCount(p.scenarioCount, "scenarioCount");
}

// Every array in parameter order. The spread table passes as many rows of
// 33 as it holds whole.
void RequireLengths(const SimulationArrays& a, const SimulationParameters& p, std::int64_t N, std::int64_t M) {
  // Integer division means a spread table of 70 elements passes 2 rows of 33, and its 4 leftover
  // elements belong to no row.
  const std::int64_t rows = static_cast<std::int64_t>(a.spreadTable.size()) / kSpreadTableWidth;
  const CallSizes sizes{N, M, p.scenarioCount, p.tailSize, rows};
// There is one RequireLength per array in the list's order, so the first short array in that order
// is the one reported.
#define CREDITSIM_REQUIRE_LENGTH(name, element, direction, length) \
  RequireLength(a.name, #name, ArrayLength::length, sizes);
  CREDITSIM_SIMULATION_ARRAYS(CREDITSIM_REQUIRE_LENGTH)
#undef CREDITSIM_REQUIRE_LENGTH
}

// The bytes each array is used for, from its length for the call's counts
// (lengths are checked by now, so each lies inside its span).
void RequireSeparateOutputs(const SimulationArrays& a, const SimulationParameters& p, std::int64_t N, std::int64_t M) {
  const std::int64_t rows = static_cast<std::int64_t>(a.spreadTable.size()) / kSpreadTableWidth;
  const auto bytes = [&](ArrayLength length, std::size_t elementSize) {
    // Each range is the required length times the element size, not the span's size. A buffer that
    // only runs into another past what the call uses is therefore not refused.
    return static_cast<std::size_t>(RequiredLength(length, N, M, p.scenarioCount, p.tailSize, rows)) * elementSize;
  };
#define CREDITSIM_USED_BYTES(name, element, direction, length) \
  UsedBytes{#name, ArrayDirection::direction, a.name.data(), bytes(ArrayLength::length, sizeof(element))},
  // Each entry records the array's name, direction, start and used bytes, for RequireNoOverlap to
  // compare against the others.
  const std::array used = {CREDITSIM_SIMULATION_ARRAYS(CREDITSIM_USED_BYTES)};
#undef CREDITSIM_USED_BYTES
  RequireNoOverlap(used);
}

void RequireIndexValues(const SimulationArrays& a, std::int32_t N, std::int32_t M) {
  for (std::int32_t i = 0; i < N; ++i) {
    // The rating may equal kGradeCount itself; only values below 0 or above it are refused.
    const int r = a.issuerRating[i];
    if (r < 0 || r > kGradeCount) {
      throw Error(CREDITSIM_ERROR_VALUE_RANGE,
                  Message("issuerRating[", i, "]: value ", r, " is outside 0..7"));
    }
  }
  // The row count is computed as in RequireLengths, so a tenor must name one of the whole rows.
  const std::int64_t rows = static_cast<std::int64_t>(a.spreadTable.size()) / kSpreadTableWidth;
  for (std::int32_t j = 0; j < M; ++j) {
    // Market-factor assets skip the issuer and tenor checks, so their values there are not looked
    // at.
    if (IsMarketFactorAsset(a.assetKind[j])) continue;  // issuer and tenor are never read
    const int issuer = a.assetIssuer[j];
    if (issuer < 0 || issuer >= N) {
      throw Error(CREDITSIM_ERROR_VALUE_RANGE,
                  Message("assetIssuer[", j, "]: value ", issuer, " is not an issuer position 0..", N - 1));
    }
    // Both tenor arrays are checked against the same bound. With 2 rows, 0 and 1 pass and 2 fails.
    for (auto [name, tenors] : {std::pair{"assetTenorLow", a.assetTenorLow}, std::pair{"assetTenorHigh", a.assetTenorHigh}}) {
      const int row = tenors[j];
      if (row < 0 || row >= rows) {
        throw Error(CREDITSIM_ERROR_VALUE_RANGE,
                    Message(name, "[", j, "]: value ", row, " is not a row of spreadTable, which holds ", rows,
                            rows == 1 ? " row" : " rows", " of 33"));
      }
    }
  }
}

}  // namespace

// The name is a std::string so callers can pass a built name such as "scenarioCounts[3]".
void RequireScenarioCount(std::int32_t count, const std::string& name) {
  if (count < 0) {
    throw Error(CREDITSIM_ERROR_COUNT_RANGE, Message(name, ": ", count, " is negative, needs 0 or more scenarios"));
  }
}

void RequireThreadCount(std::int32_t threads, const char* name) {
  if (threads < 0) {
    throw Error(CREDITSIM_ERROR_OPTION,
                Message(name, " is ", threads, ", needs 0 (every core) or a thread count from 1"));
  }
}

void ValidateCorrelation(std::int64_t n, std::size_t correlationSize, std::size_t factorSize) {
  if (n < 0) throw Error(CREDITSIM_ERROR_COUNT_RANGE, Message("n: ", n, " is negative, needs 0 or more issuers"));
  // An order of 0 returns before any length is checked, so empty arrays pass.
  if (n == 0) return;
  // n*n is computed in 64 bits. An n of 46341 gives 2147488281, above INT32_MAX, and is refused;
  // 46340 gives 2147395600 and passes.
  if (n * n > INT32_MAX) {
    throw Error(CREDITSIM_ERROR_COUNT_RANGE,
                Message("correlation: ", n, " issuers give ", n * n, " elements, more than the ", INT32_MAX,
                        " that positions can address"));
  }
  // The message wording is singular for one issuer and plural otherwise.
  const std::string why = Message(n, n == 1 ? " issuer" : " issuers");
  if (static_cast<std::int64_t>(correlationSize) < n * n) {
    throw Error(CREDITSIM_ERROR_ARRAY_TOO_SHORT,
                Message("correlation: holds ", correlationSize, " elements, needs ", n * n, " for ", why));
  }
  if (static_cast<std::int64_t>(factorSize) < n * n) {
    throw Error(CREDITSIM_ERROR_ARRAY_TOO_SHORT,
                Message("factor: holds ", factorSize, " elements, needs ", n * n, " for ", why));
  }
}

SimulationRun ValidateSimulation(const SimulationArrays& arrays, const SimulationParameters& parameters) {
  // The span lengths are capped at INT32_MAX so the cast cannot wrap. Any span longer than 32767
  // then fails the limits in RequireCounts.
  const auto N = static_cast<std::int32_t>(std::min<std::size_t>(arrays.issuerRating.size(), INT32_MAX));
  const auto M = static_cast<std::int32_t>(std::min<std::size_t>(arrays.assetFace.size(), INT32_MAX));
  return ValidateSimulation(arrays, parameters, CallCounts{N, "issuerRating", M, "assetFace"});
}

SimulationRun ValidateSimulation(const SimulationArrays& arrays, const SimulationParameters& parameters,
                                 std::int32_t issuerCount, std::int32_t assetCount) {
  // A refused issuer count names factor as its source, not issuerRating.
  return ValidateSimulation(arrays, parameters, CallCounts{issuerCount, "factor", assetCount, "assetFace"});
}

SimulationRun ValidateSimulation(const SimulationArrays& a, const SimulationParameters& p, const CallCounts& counts) {
  const std::int32_t N = counts.issuers, M = counts.assets;
  // The order matters: the length checks make the byte ranges of the overlap check valid, and the
  // index checks read elements that the length checks have proved exist.
  RequireCounts(counts, p);
  RequireLengths(a, p, N, M);
  RequireSeparateOutputs(a, p, N, M);
  RequireIndexValues(a, N, M);

  // The run stores the spans' data pointers, not copies, so the caller's arrays must outlive the
  // run.
  SimulationRun run;
  run.issuerCount = N;
  run.assetCount = M;
#define CREDITSIM_TAKE_SCALAR(name, type) run.name = p.name;
#define CREDITSIM_POINT_AT(name, element, direction, length) run.name = a.name.data();
  CREDITSIM_SIMULATION_SCALARS(CREDITSIM_TAKE_SCALAR)
  CREDITSIM_SIMULATION_ARRAYS(CREDITSIM_POINT_AT)
#undef CREDITSIM_POINT_AT
#undef CREDITSIM_TAKE_SCALAR
  return run;
}

}  // namespace creditsim
