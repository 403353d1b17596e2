// The 25 arrays of a simulation call described once: their order, names,
// element types, directions and the lengths a call needs. The C and C++
// prototypes spell the arrays out for their readers; everything that walks
// over all of them (validation, the case format, shards, MPI packing,
// language bindings) derives its list from this table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

namespace creditsim {

// How the library treats an array's content at entry. Input arrays are only
// read; output arrays are written and their content at entry never read;
// in-out arrays are read before they are written (the tail store merges the
// host's content with the run's scenarios).
enum class ArrayDirection { kIn, kOut, kInOut };

// The least number of elements a call needs, in terms of N issuers, M
// assets, D scenarios and K tail slots. The tail arrays need nothing when
// K < 1; `spreadTable` holds 33 values per tenor row, as many rows as the
// host passes.
enum class ArrayLength {
  kIssuersSquared,  // N * N
  kIssuers,         // N
  kThresholds,      // 49: 7 current grades by 7 candidate grades
  kSpreadRows,      // 33 * R
  kAssets,          // M
  kTailSlots,       // K
  kTailByAssets,    // K * M
  kTailByIssuers,   // K * N
  kScenarios,       // D
};

// X(name, element type, ArrayDirection, ArrayLength), in parameter order.
#define CREDITSIM_SIMULATION_ARRAYS(X)                      \
  X(factor, double, kIn, kIssuersSquared)                   \
  X(issuerPercentile, double, kOut, kIssuers)               \
  X(issuerShock, double, kOut, kIssuers)                    \
  X(issuerRating, std::int16_t, kIn, kIssuers)              \
  X(migrationThreshold, double, kIn, kThresholds)           \
  X(issuerNewRating, std::int16_t, kOut, kIssuers)          \
  X(assetIssuer, std::int16_t, kIn, kAssets)                \
  X(assetFace, double, kIn, kAssets)                        \
  X(assetValue, double, kIn, kAssets)                       \
  X(spreadTable, double, kIn, kSpreadRows)                  \
  X(assetTenorLow, std::int16_t, kIn, kAssets)              \
  X(assetTenorHigh, std::int16_t, kIn, kAssets)             \
  X(assetTenorWeight, double, kIn, kAssets)                 \
  X(assetDuration, double, kIn, kAssets)                    \
  X(assetKind, std::int16_t, kIn, kAssets)                  \
  X(assetSpread, double, kIn, kAssets)                      \
  X(assetNewSpread, double, kOut, kAssets)                  \
  X(assetPnl, double, kOut, kAssets)                        \
  X(tailPnl, double, kInOut, kTailSlots)                    \
  X(tailAssetPnl, double, kInOut, kTailByAssets)            \
  X(tailRating, std::int16_t, kInOut, kTailByIssuers)       \
  X(tailMultiplier, double, kInOut, kTailSlots)             \
  X(scenarioPnl, double, kOut, kScenarios)                  \
  X(assetRestPnl, double, kOut, kAssets)                    \
  X(tailRestPnl, double, kInOut, kTailByAssets)

// For lists of the arrays a run writes (its outputs and the in-out tails,
// what a shard keeps of its own run): inside an X entry,
// CREDITSIM_IF_WRITTEN(direction, code...) stands for `code` unless the
// direction is kIn.
#define CREDITSIM_IF_WRITTEN(direction, ...) CREDITSIM_IF_WRITTEN_##direction(__VA_ARGS__)
#define CREDITSIM_IF_WRITTEN_kIn(...)
#define CREDITSIM_IF_WRITTEN_kOut(...) __VA_ARGS__
#define CREDITSIM_IF_WRITTEN_kInOut(...) __VA_ARGS__

// X(name, C++ type), in parameter order: the seven scalars.
#define CREDITSIM_SIMULATION_SCALARS(X) \
  X(scenarioCount, std::int32_t)        \
  X(tailSize, std::int16_t)             \
  X(spreadVolatility, double)           \
  X(market1Volatility, double)          \
  X(market2Volatility, double)          \
  X(recoveryMeanA, double)              \
  X(recoveryMeanB, double)

struct ArrayDescription {
  std::string_view name;
  bool isDouble;  // otherwise 16-bit signed integers
  ArrayDirection direction;
  ArrayLength length;
};

#define CREDITSIM_DESCRIBE_ARRAY(name, type, direction, length) \
  ArrayDescription{#name, sizeof(type) == sizeof(double), ArrayDirection::direction, ArrayLength::length},
inline constexpr std::array kSimulationArrays = {CREDITSIM_SIMULATION_ARRAYS(CREDITSIM_DESCRIBE_ARRAY)};
#undef CREDITSIM_DESCRIBE_ARRAY
static_assert(kSimulationArrays.size() == 25);

// The element type through which the library sees an array: const for
// inputs, which it only reads.
template <class Element, ArrayDirection direction>
using ArrayElement = std::conditional_t<direction == ArrayDirection::kIn, const Element, Element>;

// The position of the array called `name` in parameter order, or the
// table's size when there is none.
constexpr std::size_t ArrayIndex(std::string_view name) {
  std::size_t index = 0;
  while (index < kSimulationArrays.size() && kSimulationArrays[index].name != name) ++index;
  return index;
}

// The element count `length` stands for. `spreadRows` is R; a tail size
// below 1 needs no tail elements.
constexpr std::int64_t RequiredLength(ArrayLength length, std::int64_t issuers, std::int64_t assets,
                                      std::int64_t scenarios, std::int64_t tailSize, std::int64_t spreadRows) {
  const std::int64_t K = tailSize < 1 ? 0 : tailSize;
  switch (length) {
    case ArrayLength::kIssuersSquared: return issuers * issuers;
    case ArrayLength::kIssuers: return issuers;
    case ArrayLength::kThresholds: return 49;
    case ArrayLength::kSpreadRows: return 33 * spreadRows;
    case ArrayLength::kAssets: return assets;
    case ArrayLength::kTailSlots: return K;
    case ArrayLength::kTailByAssets: return K * assets;
    case ArrayLength::kTailByIssuers: return K * issuers;
    case ArrayLength::kScenarios: return scenarios < 0 ? 0 : scenarios;
  }
  return 0;
}

}  // namespace creditsim
