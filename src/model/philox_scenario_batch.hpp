// The issuer shocks and systematic draws of several consecutive scenarios
// under the counter-based generator, drawn in one pass: the blocks of all
// of them through the Philox rounds together, then all their uniforms
// through the quantile together. A scenario's 50-odd normals alone leave
// most of a vector pass's lanes and overlapping chains unused; the values
// are those PhiloxScenario draws one scenario at a time, bit for bit.
#pragma once

#include <cstddef>
#include <cstdint>

namespace creditsim {

class PhiloxScenarioBatch {
 public:
  // How many scenarios of `issuers` issuers a batch is worth: as many as
  // make about kNormalsWorthBatching normals, at most kMostScenarios; none
  // where one scenario's draws are that many alone (they are a long batch
  // already, and a batch's buffers would only cost memory).
  static constexpr std::size_t kNormalsWorthBatching = 512;
  static constexpr std::size_t kMostScenarios = 8;
  static std::size_t CapacityWorthHaving(std::size_t issuers) {
    const std::size_t scenarios = kNormalsWorthBatching / (2 * BlocksPerScenario(issuers));
    if (scenarios < 2) return 0;
    return scenarios < kMostScenarios ? scenarios : kMostScenarios;
  }

  // The doubles and list entries the buffers of Attach hold for up to
  // `capacity` scenarios of `issuers` issuers.
  static std::size_t NormalDoubles(std::size_t issuers, std::size_t capacity) {
    return 2 * BlocksPerScenario(issuers) * capacity;
  }
  static std::size_t ListEntries(std::size_t issuers, std::size_t capacity) {
    return 3 * BlocksPerScenario(issuers) * capacity;
  }

  // Takes the buffers (NormalDoubles and ListEntries long); draws nothing.
  void Attach(double* normals, std::uint64_t* lists, std::size_t issuers, std::size_t capacity);

  std::size_t Capacity() const { return capacity_; }

  // Draws scenarios first .. first + count - 1 (in the whole run; count at
  // most Capacity()) of the run keyed by `seed`, unshifted.
  void Draw(std::uint32_t seed, std::uint64_t first, std::size_t count);

  bool Holds(std::uint32_t seed, std::uint64_t scenario) const {
    return count_ > 0 && seed == seed_ && scenario - first_ < count_;
  }
  // The held scenario's issuer normals (issuer i at i) and its three
  // systematic normals, as PhiloxNormals draws them.
  const double* IssuerNormals(std::uint64_t scenario) const { return normals_ + Offset(scenario); }
  const double* SystematicNormals(std::uint64_t scenario) const {
    return normals_ + Offset(scenario) + 2 * issuerBlocks_;
  }

 private:
  // A scenario's blocks: its issuer uniforms two a block (the last one's
  // second uniform unused for an odd count), then the two blocks of its
  // three systematic uniforms (the fourth unused).
  static std::size_t IssuerBlocks(std::size_t issuers) { return (issuers + 1) / 2; }
  static std::size_t BlocksPerScenario(std::size_t issuers) { return IssuerBlocks(issuers) + 2; }
  std::size_t Offset(std::uint64_t scenario) const {
    return 2 * blocksPerScenario_ * static_cast<std::size_t>(scenario - first_);
  }

  double* normals_ = nullptr;
  std::uint64_t* scenarios_ = nullptr;
  std::uint64_t* blocks_ = nullptr;
  std::uint64_t* streams_ = nullptr;
  std::size_t issuerBlocks_ = 0;
  std::size_t blocksPerScenario_ = 0;
  std::size_t capacity_ = 0;
  std::uint32_t seed_ = 0;
  std::uint64_t first_ = 0;
  std::size_t count_ = 0;
};

}  // namespace creditsim
