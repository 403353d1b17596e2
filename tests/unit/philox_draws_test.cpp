// The counter-based generator's draws: Philox4x32-10 itself (a known-answer
// block), the uniforms made of its words, the batched draws against the
// single ones, the accurate normal quantile, and what the draws realise: the
// tail frequencies of the normals and a 1 bp default rate through the
// rating rule.
//
// The statistical checks draw 2e7 values by default (under a second);
// CREDITSIM_PHILOX_DRAWS sets another count, as for the measurements in
// docs/model.md.
#include <Random123/philox.h>
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <vector>

#include "model/migrate_issuers.hpp"
#include "model/philox_scenario.hpp"
#include "model/philox_scenario_batch.hpp"
#include "numerics/accurate_inverse_normal.hpp"
#include "numerics/normal_distribution.hpp"
#include "numerics/philox_stream.hpp"
#include "support/every_simd_target.hpp"

namespace creditsim {
namespace {

TEST(PhiloxDraws, GeneratorMatchesItsPublishedKnownAnswer) {
  const philox4x32_ctr_t counter = {{0, 0, 0, 0}};
  const philox4x32_key_t key = {{0, 0}};
  const philox4x32_ctr_t words = philox4x32_R(10, counter, key);
  EXPECT_EQ(words.v[0], 0x6627e8d5u);
  EXPECT_EQ(words.v[1], 0xe169c58du);
  EXPECT_EQ(words.v[2], 0xbc57ac4cu);
  EXPECT_EQ(words.v[3], 0x9b00dbd8u);
  // Draw 0 of scenario 0, seed 0, stream 0 is words 0 and 1 of that block;
  // draw 1 words 2 and 3.
  EXPECT_EQ(PhiloxUniform(0, PhiloxStream::kIssuerShock, 0, 0), UniformFromWords(0x6627e8d5u, 0xe169c58du));
  EXPECT_EQ(PhiloxUniform(0, PhiloxStream::kIssuerShock, 0, 1), UniformFromWords(0xbc57ac4cu, 0x9b00dbd8u));
}

TEST(PhiloxDraws, UniformsStayInsideTheOpenIntervalAndMirrorEachOther) {
  EXPECT_EQ(UniformFromWords(0, 0), 0x1p-53);
  EXPECT_EQ(UniformFromWords(0xffffffffu, 0xffffffffu), 1 - 0x1p-53);
  EXPECT_EQ(UniformFromWords(0, 0x80000000u), 0.5 + 0x1p-53);
  // The low 12 bits do not take part.
  EXPECT_EQ(UniformFromWords(0xfffu, 0x12345678u), UniformFromWords(0, 0x12345678u));
  for (const std::uint32_t high : {0u, 1u, 0x7fffffffu, 0xdeadbeefu}) {
    EXPECT_EQ(1 - UniformFromWords(0, high), UniformFromWords(0xfffff000u, ~high)) << high;
  }
}

TEST(PhiloxDraws, BatchedDrawsGiveTheSingleDrawsBits) {
  for (const std::uint64_t first : {0u, 1u, 6u}) {
    for (const std::size_t count : {0u, 1u, 2u, 5u, 8u, 37u}) {
      std::vector<double> batch(count);
      PhiloxUniforms(99, PhiloxStream::kRecovery, 0x123456789aULL, first, count, batch.data());
      for (std::size_t k = 0; k < count; ++k) {
        EXPECT_EQ(batch[k], PhiloxUniform(99, PhiloxStream::kRecovery, 0x123456789aULL, first + k)) << first << " " << k;
      }
      PhiloxNormals(99, PhiloxStream::kRecovery, 0x123456789aULL, first, count, batch.data());
      for (std::size_t k = 0; k < count; ++k) {
        EXPECT_EQ(batch[k], AccurateInverseNormal(PhiloxUniform(99, PhiloxStream::kRecovery, 0x123456789aULL, first + k)));
      }
    }
  }
  // Streams, seeds and both halves of the scenario index all matter.
  const double base = PhiloxUniform(1, PhiloxStream::kIssuerShock, 5, 0);
  EXPECT_NE(base, PhiloxUniform(1, PhiloxStream::kSystematic, 5, 0));
  EXPECT_NE(base, PhiloxUniform(2, PhiloxStream::kIssuerShock, 5, 0));
  EXPECT_NE(base, PhiloxUniform(1, PhiloxStream::kIssuerShock, 5 + (std::uint64_t{1} << 32), 0));
  EXPECT_NE(base, PhiloxUniform(1, PhiloxStream::kIssuerShock, 5, std::uint64_t{2} << 32));
}

// Many blocks at once (vector lanes) against Random123's scalar
// philox4x32 itself, on every instruction set: keys and counters whose
// words carry into the high halves, runs of blocks that end mid-vector or
// cross 2^32, and a first block at every position of a vector; then draws
// gathered from anywhere in a stream.
TEST(PhiloxDraws, BlocksInVectorLanesGiveRandom123sWordsOnEveryTarget) {
  struct Case {
    std::uint32_t seed;
    PhiloxStream stream;
    std::uint64_t scenario;
    std::uint64_t firstBlock;
    std::size_t blocks;
  };
  const Case cases[] = {
      {0, PhiloxStream::kIssuerShock, 0, 0, 1},
      {1, PhiloxStream::kIssuerShock, 7, 0, 25},
      {0xffffffffu, PhiloxStream::kMixing, 0xffffffffffffffffULL, 3, 17},
      {0x9e3779b9u, PhiloxStream::kRecovery, 0x123456789aULL, 0xfffffffaULL, 40},
      {42, PhiloxStream::kSystematic, std::uint64_t{1} << 32, 5, 1000},
  };
  testing::OnEverySimdTarget([&] {
    for (const Case& c : cases) {
      std::vector<double> batch(2 * c.blocks + 1, -1.0);
      PhiloxBlockUniforms(c.seed, c.stream, c.scenario, c.firstBlock, c.blocks, batch.data());
      for (std::size_t j = 0; j < c.blocks; ++j) {
        const std::uint64_t block = c.firstBlock + j;
        const philox4x32_ctr_t counter = {{static_cast<std::uint32_t>(c.scenario),
                                           static_cast<std::uint32_t>(c.scenario >> 32),
                                           static_cast<std::uint32_t>(block), static_cast<std::uint32_t>(block >> 32)}};
        const philox4x32_key_t key = {{c.seed, static_cast<std::uint32_t>(c.stream)}};
        const philox4x32_ctr_t words = philox4x32(counter, key);
        ASSERT_EQ(batch[2 * j], UniformFromWords(words.v[0], words.v[1])) << c.scenario << " block " << block;
        ASSERT_EQ(batch[2 * j + 1], UniformFromWords(words.v[2], words.v[3])) << c.scenario << " block " << block;
      }
      EXPECT_EQ(batch[2 * c.blocks], -1.0) << "wrote past its blocks";
    }
    // Draws picked anywhere, in any order, each its own block's even or odd
    // half, against the single draws, in every length up to past two vectors.
    const std::vector<std::uint64_t> indices = {
        0, 1,  512, 7, 0xffffffffULL, 0x100000000ULL, 6, 6, 255 * 256, 3, 0x1fffffffffULL, 1ULL << 40, 9, 1024, 513,
        2, 77, 78,  5};
    for (std::size_t count = 0; count <= indices.size(); ++count) {
      std::vector<double> picked(count + 1, -1.0);
      PhiloxUniformsAt(17, PhiloxStream::kRecovery, 0xabcdef0123ULL, indices.data(), count, picked.data());
      for (std::size_t k = 0; k < count; ++k) {
        ASSERT_EQ(picked[k], PhiloxUniform(17, PhiloxStream::kRecovery, 0xabcdef0123ULL, indices[k]))
            << count << " " << k;
      }
      EXPECT_EQ(picked[count], -1.0) << "wrote past its draws";
    }
    // Listed blocks of any streams and scenarios: the cases' blocks taken
    // in turn, in every length up to past two steps of two vectors.
    std::vector<std::uint64_t> scenarios, blocks, streams;
    for (std::size_t k = 0; scenarios.size() < 37; ++k) {
      const Case& c = cases[k % std::size(cases)];
      scenarios.push_back(c.scenario + k / std::size(cases));
      blocks.push_back(c.firstBlock + 3 * k);
      streams.push_back(static_cast<std::uint64_t>(c.stream));
    }
    for (std::size_t count = 0; count <= scenarios.size(); ++count) {
      std::vector<double> listed(2 * count + 1, -1.0);
      PhiloxListedBlockUniforms(77, {scenarios.data(), blocks.data(), streams.data()}, count, listed.data());
      for (std::size_t k = 0; k < count; ++k) {
        const auto stream = static_cast<PhiloxStream>(streams[k]);
        ASSERT_EQ(listed[2 * k], PhiloxUniform(77, stream, scenarios[k], 2 * blocks[k])) << count << " " << k;
        ASSERT_EQ(listed[2 * k + 1], PhiloxUniform(77, stream, scenarios[k], 2 * blocks[k] + 1)) << count << " " << k;
      }
      EXPECT_EQ(listed[2 * count], -1.0) << "wrote past its blocks";
    }
  });
}

// A batch of scenarios drawn at once gives each scenario's issuer and
// systematic normals as drawn one scenario at a time: odd and even issuer
// counts, batches shorter than the capacity, scenario indices across 2^32.
TEST(PhiloxDraws, ScenarioBatchGivesEachScenariosOwnNormalsOnEveryTarget) {
  struct Case {
    std::size_t issuers;
    std::uint64_t first;
    std::size_t count;
  };
  const Case cases[] = {{1, 0, 1}, {2, 5, 3}, {7, 0xfffffffeULL, 4}, {50, 12345, 8}, {51, 3, 5}};
  constexpr std::size_t kCapacity = 8;
  testing::OnEverySimdTarget([&] {
    for (const Case& c : cases) {
      std::vector<double> normals(PhiloxScenarioBatch::NormalDoubles(c.issuers, kCapacity));
      std::vector<std::uint64_t> lists(PhiloxScenarioBatch::ListEntries(c.issuers, kCapacity));
      PhiloxScenarioBatch batch;
      batch.Attach(normals.data(), lists.data(), c.issuers, kCapacity);
      EXPECT_FALSE(batch.Holds(9, c.first));
      batch.Draw(9, c.first, c.count);
      EXPECT_FALSE(batch.Holds(9, c.first + c.count));
      EXPECT_FALSE(batch.Holds(10, c.first));
      for (std::uint64_t s = c.first; s < c.first + c.count; ++s) {
        ASSERT_TRUE(batch.Holds(9, s));
        std::vector<double> issuers(c.issuers), systematic(3);
        PhiloxNormals(9, PhiloxStream::kIssuerShock, s, 0, c.issuers, issuers.data());
        PhiloxNormals(9, PhiloxStream::kSystematic, s, 0, 3, systematic.data());
        for (std::size_t i = 0; i < c.issuers; ++i) {
          ASSERT_EQ(batch.IssuerNormals(s)[i], issuers[i]) << c.issuers << " scenario " << s << " issuer " << i;
        }
        for (std::size_t k = 0; k < 3; ++k) {
          ASSERT_EQ(batch.SystematicNormals(s)[k], systematic[k]) << c.issuers << " scenario " << s << " draw " << k;
        }
      }
    }
  });
}

TEST(AccurateInverseNormal, GivesTheKnownQuantilesInEveryBranch) {
  // p and its quantile, on both sides of the branch points |p - 1/2| = 0.425
  // and -log(p) = 25, down to the extremes of the draws and beyond.
  const std::array<std::array<double, 2>, 19> cases = {{
      {0x1.0000000000000p-53, -0x1.06b48528cea51p+3},
      {0x1.56e1fc2f8f359p-997, -0x1.286074064c26ep+5},
      {0x1.79ca10c924223p-67, -0x1.2865170b43a4bp+3},
      {0x1.e8a37d79c8df7p-37, -0x1.aa1b1c04252ddp+2},
      {0x1.e8a377122f866p-37, -0x1.aa1b1c23b7772p+2},
      {0x1.b7cdfd9d7bdbbp-34, -0x1.97203597a2154p+2},
      {0x1.421f5f40d8376p-22, -0x1.3f701a03c8d87p+2},
      {0x1.0624dd2f1a9fcp-10, -0x1.8b8cbb7204470p+1},
      {0x1.8d4fdf3b645a2p-6, -0x1.f913f9b7aa941p+0},
      {0x1.3333333333333p-4, -0x1.7085226d3e523p+0},
      {0x1.3333333a126b3p-4, -0x1.7085226a3595dp+0},
      {0x1.999999999999ap-3, -0x1.aee8fa73a1333p-1},
      {0x1.fffffff000000p-2, -0x1.40d931ff62707p-29},
      {0x1.0000000000000p-1, 0x0.0p+0},
      {0x1.3333333333333p-1, 0x1.036d6c4a04b5ap-2},
      {0x1.d99999999999ap-1, 0x1.7085226d3e524p+0},
      {0x1.f395810624dd3p-1, 0x1.f913f9b7aa942p+0},
      {0x1.ff7ced916872bp-1, 0x1.8b8cbb7204470p+1},
      {0x1.fffffffffffffp-1, 0x1.06b48528cea51p+3},
  }};
  for (const auto& [p, x] : cases) EXPECT_EQ(AccurateInverseNormal(p), x) << std::hexfloat << p;
  EXPECT_EQ(AccurateInverseNormal(0.0), -INFINITY);
  EXPECT_EQ(AccurateInverseNormal(1.0), INFINITY);
  EXPECT_TRUE(std::isnan(AccurateInverseNormal(-0.5)));
  EXPECT_TRUE(std::isnan(AccurateInverseNormal(NAN)));
}

// The batched quantiles (the central branch and the tail's rational
// functions in vector lanes) give each value's scalar bits on every
// instruction set, at every position of a vector and in the remainder, for
// values in and out of each branch, in batches of every length up to two
// vectors and beyond.
TEST(AccurateInverseNormal, BatchedQuantilesGiveTheScalarBitsOnEveryTarget) {
  // Both sides of every branch point: the centre's edge, -log(p) = 25
  // (r = 5) between the tail's two rational functions, the extremes.
  std::vector<double> given = {0.0, 1.0, NAN, -1.0, 0.075, 0.925, 0.0749999999999999, 0.9250000000000001,
                               0.5, 0x1p-53, 1 - 0x1p-53, 1e-300, 1.388794386496402e-11, 1.3887943864964e-11,
                               1 - 1.388794386496402e-11, 2e-11, 1e-11, 0x1p-1074, 0.3, 0.7};
  for (std::uint64_t index = 0; given.size() < 611; ++index) {
    given.push_back(PhiloxUniform(8, PhiloxStream::kIssuerShock, 2, index));
  }
  testing::OnEverySimdTarget([&] {
    for (std::size_t length = 0; length <= given.size(); length += length < 20 ? 1 : 197) {
      std::vector<double> batch(given.begin(), given.begin() + static_cast<std::ptrdiff_t>(length));
      batch.push_back(0.25);
      AccurateInverseNormals(batch.data(), length);
      ASSERT_EQ(batch[length], 0.25) << "wrote past its values";
      for (std::size_t k = 0; k < length; ++k) {
        const double expected = AccurateInverseNormal(given[k]);
        if (std::isnan(expected)) {
          ASSERT_TRUE(std::isnan(batch[k])) << k;
        } else {
          ASSERT_EQ(std::bit_cast<std::uint64_t>(batch[k]), std::bit_cast<std::uint64_t>(expected))
              << length << " " << k << " " << given[k];
        }
      }
    }
  });
}

TEST(AccurateInverseNormal, InvertsTheDistributionFunctionToNearMachinePrecision) {
  // Against libm's erfc (within an ulp or two): the tail probability comes
  // back to within a few ulps, times the x^2 by which the tail magnifies a
  // relative error of x (d log Phi(x) / d log |x| is about x^2 out there).
  for (double p = 1e-300; p < 0.5; p *= 1.37) {
    const double x = AccurateInverseNormal(p);
    EXPECT_NEAR(0.5 * std::erfc(-x / std::sqrt(2.0)) / p, 1.0, 4e-15 * (1 + x * x)) << p;
  }
  // The draws' uniforms come in mirrored pairs u and 1 - u, whose
  // quantiles are exactly opposite.
  for (std::uint64_t index = 0; index < 20000; ++index) {
    const double u = PhiloxUniform(3, PhiloxStream::kSystematic, 0, index);
    ASSERT_EQ(AccurateInverseNormal(1 - u), -AccurateInverseNormal(u)) << u;
  }
}

std::int64_t DrawCount() {
  const char* given = std::getenv("CREDITSIM_PHILOX_DRAWS");
  return given != nullptr ? std::atoll(given) : 20'000'000;
}

// Expected count, and how far a count may lie from it: 4 standard errors.
void ExpectFrequency(std::int64_t observed, std::int64_t draws, double probability, const char* what) {
  const double expected = probability * static_cast<double>(draws);
  const double standardError = std::sqrt(expected * (1 - probability));
  std::printf("%s: %lld of %lld draws, expected %.1f (%.2f standard errors off)\n", what,
              static_cast<long long>(observed), static_cast<long long>(draws), expected,
              (static_cast<double>(observed) - expected) / standardError);
  EXPECT_LE(std::fabs(static_cast<double>(observed) - expected), 4 * standardError) << what;
}

// Issuer shocks of consecutive scenarios, 1000 issuers each.
template <class Visit>
void ForEachIssuerShock(std::int64_t draws, Visit&& visit) {
  constexpr std::size_t kIssuers = 1000;
  std::vector<double> shocks(kIssuers);
  for (std::int64_t scenario = 0; scenario * static_cast<std::int64_t>(kIssuers) < draws; ++scenario) {
    const PhiloxScenario scenarioDraws{20260101u, static_cast<std::uint64_t>(scenario)};
    scenarioDraws.IssuerShocks(shocks.data(), kIssuers);
    for (const double z : shocks) visit(z);
  }
}

TEST(PhiloxDraws, NormalTailsOccurAsOftenAsTheyShould) {
  const std::int64_t draws = DrawCount() / 1000 * 1000;
  std::array<std::int64_t, 4> beyond{};  // |z| > 3, 4, 5, 6
  double extreme = 0;
  ForEachIssuerShock(draws, [&](double z) {
    const double size = std::fabs(z);
    extreme = std::max(extreme, size);
    for (int k = 0; k < 4; ++k) beyond[k] += size > 3 + k;
  });
  // P(|Z| > k) = 2 Phi(-k).
  const double exact[4] = {2.699796063260207e-03, 6.334248366623996e-05, 5.733031437360481e-07,
                           1.9731752898266564e-09};
  const char* names[4] = {"|z| > 3", "|z| > 4", "|z| > 5", "|z| > 6"};
  for (int k = 0; k < 4; ++k) ExpectFrequency(beyond[k], draws, exact[k], names[k]);
  std::printf("largest |z|: %.3f\n", extreme);
  EXPECT_LT(extreme, 8.21);  // the extremes of the uniforms: +-8.2095
}

TEST(PhiloxDraws, OneBasisPointDefaultThresholdIsRealised) {
  // One issuer (factor 1, so its correlated shock is its own): default when
  // its percentile does not pass T(r, 7) = 1e-4, grades above at 1e-3 and up.
  std::array<double, 49> thresholds{};
  for (int k = 1; k <= kGradeCount; ++k) {
    for (int r = 1; r <= kGradeCount; ++r) {
      thresholds[static_cast<std::size_t>((k - 1) * kGradeCount + (r - 1))] = k == 7 ? 1e-4 : 1e-3 * (8 - k);
    }
  }
  const std::int64_t draws = DrawCount() / 1000 * 1000;
  std::int64_t defaults = 0;
  ForEachIssuerShock(draws, [&](double z) {
    const double correlated = 1.0 * z;
    defaults += NewRating(thresholds.data(), 4, NormalCdf(correlated)) == kDefault;
  });
  ExpectFrequency(defaults, draws, 1e-4, "defaults at a 1 bp threshold");
}

}  // namespace
}  // namespace creditsim
