// Links against the installed package and factors a 2x2 matrix.
#include <creditsim/creditsim.hpp>
#include <creditsim/shards.hpp>

#include <cstdio>
#include <vector>

// Every other C++ entry point, referenced so that one the shared library
// does not export fails to link here.
using EntryPoint = void (*)();
EntryPoint volatile entryPoints[] = {
    reinterpret_cast<EntryPoint>(&creditsim::Simulate),
    reinterpret_cast<EntryPoint>(&creditsim::SimulateSharded),
    reinterpret_cast<EntryPoint>(&creditsim::PlanShards),
    reinterpret_cast<EntryPoint>(&creditsim::RunShard),
    reinterpret_cast<EntryPoint>(&creditsim::RunShardsForMerge),
    reinterpret_cast<EntryPoint>(&creditsim::MergeShardResults),
};

int main() {
  std::vector<double> correlation{1, 0.6, 0.6, 1}, factor(4);
  creditsim::Correl(2, correlation, factor);
  const unsigned seed = creditsim::ShardSeed(7, 1, 2);
  std::printf("creditsim %s: %g %g %g %g; shard 1 of 2 from seed 7 starts at %u\n", creditsim_version(), factor[0],
              factor[1], factor[2], factor[3], seed);
  return factor[0] == 0.8 ? 0 : 1;
}
