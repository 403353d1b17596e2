// The public structures spell the arrays out for their readers; these
// compile-time checks hold them to the table of the arrays, so that a field
// added, dropped, retyped or moved in one of them (or in the table) fails to
// build instead of passing the wrong array.
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>
#include <vector>

#include "creditsim/creditsim.hpp"
#include "creditsim/shards.hpp"
#include "creditsim/simulation_arrays.hpp"

namespace creditsim {
namespace {

// SimulationArrays: a span per array, in the table's order and nothing else;
// inputs are spans of const elements.
#define CREDITSIM_CHECK_SPAN(name, element, direction, length)                                                       \
  static_assert(                                                                                                     \
      std::is_same_v<decltype(SimulationArrays::name), std::span<ArrayElement<element, ArrayDirection::direction>>>, \
      "SimulationArrays::" #name " is not a span of the table's element type and constness");
CREDITSIM_SIMULATION_ARRAYS(CREDITSIM_CHECK_SPAN)
#undef CREDITSIM_CHECK_SPAN

#define CREDITSIM_SPAN_OFFSET(name, element, direction, length) offsetof(SimulationArrays, name),
constexpr std::size_t kSpanOffsets[] = {CREDITSIM_SIMULATION_ARRAYS(CREDITSIM_SPAN_OFFSET)};
#undef CREDITSIM_SPAN_OFFSET

constexpr bool Ascending(std::span<const std::size_t> offsets) {
  for (std::size_t i = 1; i < offsets.size(); ++i) {
    if (offsets[i] <= offsets[i - 1]) return false;
  }
  return true;
}
static_assert(Ascending(kSpanOffsets), "SimulationArrays lists the arrays out of the table's order");
static_assert(sizeof(SimulationArrays) == kSimulationArrays.size() * sizeof(std::span<double>),
              "SimulationArrays holds more than the table's arrays");

// SimulationParameters: the seven scalars with the table's types.
#define CREDITSIM_CHECK_SCALAR(name, type)                                  \
  static_assert(std::is_same_v<decltype(SimulationParameters::name), type>, \
                "SimulationParameters::" #name " is not of the table's type");
CREDITSIM_SIMULATION_SCALARS(CREDITSIM_CHECK_SCALAR)
#undef CREDITSIM_CHECK_SCALAR

// ShardResult: a vector of every array a run writes, and nothing more
// (compared with the same header and arrays laid out from the table).
#define CREDITSIM_CHECK_SHARD_VECTOR(name, element, direction, length)                                  \
  CREDITSIM_IF_WRITTEN(direction,                                                                       \
                       static_assert(std::is_same_v<decltype(ShardResult::name), std::vector<element>>, \
                                     "ShardResult::" #name " is not a vector of the table's element type");)
CREDITSIM_SIMULATION_ARRAYS(CREDITSIM_CHECK_SHARD_VECTOR)
#undef CREDITSIM_CHECK_SHARD_VECTOR

struct ShardResultFromTable {
  std::uint32_t seed;
  std::int32_t scenariosRun;
  bool periodReached;
  bool hadLoss;
#define CREDITSIM_SHARD_VECTOR(name, element, direction, length) \
  CREDITSIM_IF_WRITTEN(direction, std::vector<element> name;)
  CREDITSIM_SIMULATION_ARRAYS(CREDITSIM_SHARD_VECTOR)
#undef CREDITSIM_SHARD_VECTOR
};
static_assert(sizeof(ShardResult) == sizeof(ShardResultFromTable), "ShardResult holds more than the table's arrays");

}  // namespace
}  // namespace creditsim
