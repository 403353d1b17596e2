/*
 * Fills a batch in two steps, and Attach must come first. Attach splits the list buffer into three
 * equal lists (scenario, block and stream of each entry) and fixes the block and stream entries
 * once. Draw then writes each scenario's index into its entries and turns the whole batch into
 * normals in one call.
 */
#include "model/philox_scenario_batch.hpp"

#include <algorithm>

#include "numerics/accurate_inverse_normal.hpp"
#include "numerics/philox_stream.hpp"

namespace creditsim {

void PhiloxScenarioBatch::Attach(double* normals, std::uint64_t* lists, std::size_t issuers, std::size_t capacity) {
  normals_ = normals;
  issuerBlocks_ = IssuerBlocks(issuers);
  blocksPerScenario_ = BlocksPerScenario(issuers);
  capacity_ = capacity;
  count_ = 0;
  const std::size_t entries = blocksPerScenario_ * capacity;
  scenarios_ = lists;
  blocks_ = lists + entries;
  streams_ = lists + 2 * entries;
  // Which block of which stream each entry is does not depend on the
  // scenario: set once.
  for (std::size_t k = 0; k < entries; ++k) {
    // j is the entry's place within its scenario. For 5 issuers there are 3 issuer blocks and 5
    // per scenario, so j = 3 and 4 are systematic blocks 0 and 1.
    const std::size_t j = k % blocksPerScenario_;
    const bool issuer = j < issuerBlocks_;
    blocks_[k] = issuer ? j : j - issuerBlocks_;
    streams_[k] = static_cast<std::uint64_t>(issuer ? PhiloxStream::kIssuerShock : PhiloxStream::kSystematic);
  }
}

void PhiloxScenarioBatch::Draw(std::uint32_t seed, std::uint64_t first, std::size_t count) {
  seed_ = seed;
  first_ = first;
  count_ = count;
  const std::size_t entries = blocksPerScenario_ * count;
  for (std::size_t s = 0; s < count; ++s) {
    std::fill_n(scenarios_ + s * blocksPerScenario_, blocksPerScenario_, first + s);
  }
  PhiloxListedBlockUniforms(seed, {scenarios_, blocks_, streams_}, entries, normals_);
  // Each block gives two uniforms, so the 2 * entries values are turned into normals in place.
  AccurateInverseNormals(normals_, 2 * entries);
}

}  // namespace creditsim
