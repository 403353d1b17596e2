// A run that cannot get its memory is refused with CREDITSIM_ERROR_INTERNAL
// and a message saying what was being allocated and how large, and leaves
// the host's arrays as they were. The failure is injected: this binary's
// global allocation functions refuse any request from a size on while a
// test asks them to.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <limits>
#include <new>

#include "testing/host_case.hpp"
#include "support/c_simulate_call.hpp"

namespace {

std::atomic<std::size_t> refuseFrom{std::numeric_limits<std::size_t>::max()};

void* Allocate(std::size_t size, std::size_t alignment) noexcept {
  if (size >= refuseFrom.load(std::memory_order_relaxed)) return nullptr;
  if (size == 0) size = 1;
  if (alignment <= alignof(std::max_align_t)) return std::malloc(size);
  return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
}

void* AllocateOrThrow(std::size_t size, std::size_t alignment) {
  if (void* p = Allocate(size, alignment)) return p;
  throw std::bad_alloc();
}

// While alive, every allocation of `bytes` or more fails.
class RefuseAllocations {
 public:
  explicit RefuseAllocations(std::size_t bytes) { refuseFrom = bytes; }
  ~RefuseAllocations() { refuseFrom = std::numeric_limits<std::size_t>::max(); }
};

}  // namespace

// Every form, so that allocation and release always pair malloc with free
// (also under the sanitizers, which check the pairing).
void* operator new(std::size_t size) { return AllocateOrThrow(size, 0); }
void* operator new[](std::size_t size) { return AllocateOrThrow(size, 0); }
void* operator new(std::size_t size, std::align_val_t a) { return AllocateOrThrow(size, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t size, std::align_val_t a) { return AllocateOrThrow(size, static_cast<std::size_t>(a)); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size, 0); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size, 0); }
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return Allocate(size, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return Allocate(size, static_cast<std::size_t>(a));
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }

namespace creditsim {
namespace {

// 2 issuers, 60 assets and 2000 tail slots: the tails of the assets (K x M
// doubles, about 0.9 MiB each) are the only large blocks of a run, in the
// engine's working memory or in each shard's own arrays.
cases::HostCase LargeTailCase() {
  const int M = 60;
  nlohmann::json c = {{"factor", {1.0, 0.0, 0.0, 1.0}}, {"issuerRating", {3, 4}},
                      {"migrationThreshold", std::vector<double>(49, 0.5)},
                      {"spreadTable", std::vector<double>(33, 100.0)},
                      {"assetFace", std::vector<double>(M, 10.0)}, {"assetValue", std::vector<double>(M, 9.0)},
                      {"assetKind", std::vector<int>(M, 1)}, {"assetIssuer", std::vector<int>(M, 1)},
                      {"assetSpread", std::vector<double>(M, 50.0)}, {"assetDuration", std::vector<double>(M, 3.0)},
                      {"scenarioPnl", std::vector<double>(300, -7.0)}, {"assetPnl", std::vector<double>(M, -7.0)},
                      {"scenarioCount", 300}, {"tailSize", 2000}, {"spreadVolatility", 0.2},
                      {"market1Volatility", 0.1}, {"market2Volatility", 0.1}, {"recoveryMeanA", 0.4},
                      {"recoveryMeanB", 0.5}};
  return cases::ParseCase(c);
}

TEST(OutOfMemory, ARunThatCannotAllocateSaysWhatAndHowLargeAndWritesNothing) {
  struct Case {
    const char* name;
    std::int32_t shards;
    const char* what;
  };
  const Case cases[] = {
      {"one sequence", 0, "out of memory allocating the engine's working memory: "},
      // Each shard keeps only the tail slots its scenarios can fill; the
      // merge's copy of the host's K slots is the large block, taken before
      // the merge writes anything.
      {"two shards", 2, "out of memory allocating the merge's copy of the host's tail store: "},
  };
  for (const Case& k : cases) {
    cases::HostCase c = LargeTailCase();
    const cases::HostCase before = c;
    creditsim_options options{};
    options.structSize = sizeof options;
    options.hasSeed = 1;
    options.shards = k.shards;
    options.threads = 1;
    testing::CCallResult result;
    {
      const RefuseAllocations refuse(512 * 1024);
      result = testing::CallSimulateWithOptions(c, &options);
    }
    EXPECT_EQ(result.status, CREDITSIM_ERROR_INTERNAL) << k.name;
    EXPECT_EQ(result.error.rfind(k.what, 0), 0u) << k.name << ": " << result.error;
    EXPECT_NE(result.error.find(" bytes ("), std::string::npos) << k.name << ": " << result.error;
    EXPECT_TRUE(testing::SameArrays(c, before)) << k.name;

    // With the memory, the same call runs.
    EXPECT_EQ(testing::CallSimulateWithOptions(c, &options).status, CREDITSIM_OK) << k.name;
  }
}

}  // namespace
}  // namespace creditsim
