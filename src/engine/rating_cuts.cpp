// Bisection over doubles by their order-preserving integer keys, and the
// checks that back each guard window.
#include "engine/rating_cuts.hpp"

#include <cmath>
#include <cstdint>
#include <limits>

#include "numerics/double_order.hpp"

namespace creditsim {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

bool Exceeds(const ShockPercentile& percentile, double threshold, double z) { return threshold < percentile(z); }

// The lowest z at which the test holds above a z where it fails, given that
// it fails at -infinity and holds at +infinity.
double Bisect(const ShockPercentile& percentile, double threshold) {
  std::int64_t fails = OrderKey(-kInfinity), holds = OrderKey(kInfinity);
  // The keys of the two infinities lie more than INT64_MAX apart: measure the
  // gap unsigned.
  auto gap = [&] { return static_cast<std::uint64_t>(holds) - static_cast<std::uint64_t>(fails); };
  while (gap() > 1) {
    const std::int64_t mid = fails + static_cast<std::int64_t>(gap() / 2);
    if (Exceeds(percentile, threshold, FromOrderKey(mid))) {
      holds = mid;
    } else {
      fails = mid;
    }
  }
  return FromOrderKey(holds);
}

// The test must fail at every point checked below lo and hold at every point
// above hi: the 64 doubles next to each edge, then steps that grow sixteen
// times each out to the function's reach beyond the window (64 for
// NormalCdf, which is constant beyond about 39; 1e300 for the t), then the
// infinities, which stand for everything further out.
bool WindowHolds(const ShockPercentile& percentile, double threshold, double lo, double hi, double width) {
  const auto exceeds = [&](double z) { return Exceeds(percentile, threshold, z); };
  double below = lo, above = hi;
  for (int i = 0; i < 64; ++i) {
    below = std::nextafter(below, -kInfinity);
    above = std::nextafter(above, kInfinity);
    if (exceeds(below) || !exceeds(above)) return false;
  }
  for (double step = width; step < percentile.Reach(); step *= 16) {
    if (exceeds(lo - step) || !exceeds(hi + step)) return false;
  }
  return !exceeds(-kInfinity) && exceeds(kInfinity);
}

}  // namespace

RatingCuts::Cut FindCut(double threshold, const ShockPercentile& percentile) {
  if (Exceeds(percentile, threshold, -kInfinity)) return {threshold, -kInfinity, -kInfinity};  // holds for every number
  if (!Exceeds(percentile, threshold, kInfinity)) return {threshold, kInfinity, kInfinity};    // holds for none
  const double cut = Bisect(percentile, threshold);
  double width = std::ldexp(std::fmax(std::fabs(cut), 0x1p-10), -20);
  for (int attempt = 0; attempt < 6; ++attempt, width *= 64) {
    const double lo = cut - width, hi = cut + width;
    if (WindowHolds(percentile, threshold, lo, hi, width)) return {threshold, lo, hi};
  }
  return {threshold, -kInfinity, kInfinity};  // no window could be trusted: always evaluate
}

RatingCuts::RatingCuts(const double* migrationThreshold, const ShockPercentile& percentile) : percentile_(percentile) {
  for (int r = 1; r <= kGradeCount; ++r) {
    GradeWindows& w = windows_[r - 1];
    for (int k = 1; k <= kGradeCount; ++k) {
      const Cut cut = FindCut(MigrationThreshold(migrationThreshold, r, k), percentile);
      cuts_[r - 1][k - 1] = cut;
      w.lo[k - 1] = cut.lo;
      w.hi[k - 1] = cut.hi;
    }
    w.lo[kGradeCount] = -kInfinity;  // z < -infinity never holds
    w.hi[kGradeCount] = kInfinity;   // z > +infinity never holds
    w.falling = true;
    for (int k = 0; k < kGradeCount; ++k) {
      const bool finite = std::isfinite(w.lo[k]) && std::isfinite(w.hi[k]);
      if (!finite || (k + 1 < kGradeCount && !(w.lo[k] > w.hi[k + 1]))) w.falling = false;
    }
  }
}

RatingCode RatingCuts::NewRating(RatingCode current, double z) const {
  const GradeWindows& w = windows_[current - 1];
  if (w.falling) {
    // Most issuers keep their grade: below the window of every better grade
    // and above the window of their own.
    const int stay = current - 1;
    if (z > w.hi[stay] && (stay == 0 || z < w.lo[stay - 1])) return current;
    int below = 0, above = 0;
    for (int k = 0; k < 8; ++k) {
      below += z < w.lo[k];
      above += z > w.hi[k];
    }
    if (below + above == kGradeCount) return below == kGradeCount ? kDefault : static_cast<RatingCode>(below + 1);
  }
  // General rule: candidates in order, the percentile once z lies inside a window
  // (a NaN z lies inside none and fails every test, as it does exactly).
  const Cut* cuts = cuts_[current - 1];
  double percentile = 0;
  bool evaluated = false;
  for (int k = 0; k < kGradeCount; ++k) {
    const Cut& cut = cuts[k];
    if (z > cut.hi) return static_cast<RatingCode>(k + 1);
    if (z >= cut.lo) {
      if (!evaluated) {
        percentile = percentile_(z);
        evaluated = true;
      }
      if (cut.threshold < percentile) return static_cast<RatingCode>(k + 1);
    }
  }
  return kDefault;
}

}  // namespace creditsim
