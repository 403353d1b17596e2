// Panel layout of the factor and the scalar twin of the vector kernel.
#include "engine/kernels/shock_correlation.hpp"

#include <algorithm>

namespace creditsim {

// Sums the sizes of the panels that start before i0, giving where the panel for i0 begins; e.g. i0
// = 2*kPanelRows gives kPanelRows*n + kPanelRows*(n - kPanelRows).
std::size_t PanelOffset(std::int32_t n, std::int32_t i0) {
  // Panels b = 0 .. i0/kPanelRows - 1 hold kPanelRows * (n - b*kPanelRows) doubles each.
  std::size_t offset = 0;
  for (std::int32_t start = 0; start < i0; start += kPanelRows) {
    offset += static_cast<std::size_t>(kPanelRows) * static_cast<std::size_t>(n - start);
  }
  return offset;
}

// Rounds n up to a whole number of panels so the last, shorter panel is counted at full height.
std::size_t FactorPanelDoubles(std::int32_t n) { return PanelOffset(n, (n + kPanelRows - 1) / kPanelRows * kPanelRows); }

// `panels` needs FactorPanelDoubles(n) doubles; only the upper triangle of the row-major `factor`
// is read.
void PackFactorPanels(const double* factor, std::int32_t n, double* panels) {
  double* out = panels;
  for (std::int32_t i0 = 0; i0 < n; i0 += kPanelRows) {
    for (std::int32_t j = i0; j < n; ++j) {
      for (int r = 0; r < kPanelRows; ++r) {
        const std::int32_t i = i0 + r;
        // Cells below the diagonal and rows past n are stored as 0.0, so every column of a panel
        // has kPanelRows entries to read.
        const bool inTriangle = i < n && i <= j;
        *out++ = inTriangle ? factor[static_cast<std::ptrdiff_t>(i) * n + j] : 0.0;
      }
    }
  }
}

// For each shock vector, out[v][i] is the sum over j >= i of factor[i][j] * shocks[v][j].
void CorrelateShocksScalar(const double* panels, std::int32_t n, const double* const* shocks, double* const* out,
                           int count) {
  for (int v = 0; v < count; ++v) {
    const double* panel = panels;
    for (std::int32_t i0 = 0; i0 < n; i0 += kPanelRows) {
      // Only the last panel can be short; its padding rows are never written to `out`.
      const int rows = std::min(kPanelRows, n - i0);
      for (int r = 0; r < rows; ++r) {
        double z = 0;
        for (std::int32_t j = i0; j < n; ++j) {
          // Row r of column j sits at (j - i0) * kPanelRows + r within its panel.
          const double product = panel[static_cast<std::size_t>(j - i0) * kPanelRows + r] * shocks[v][j];
          z = z + product;
        }
        out[v][i0 + r] = z;
      }
      // Steps past this panel by the same size PanelOffset counts.
      panel += static_cast<std::size_t>(kPanelRows) * static_cast<std::size_t>(n - i0);
    }
  }
}

void CorrelateShockPanelScalar(const double* panel, std::int32_t n, std::int32_t i0, const double* shocks,
                               double* out) {
  for (int r = 0; r < kPanelRows && i0 + r < n; ++r) {
    double z = 0;
    for (std::int32_t j = i0; j < n; ++j) {
      const double product = panel[static_cast<std::size_t>(j - i0) * kPanelRows + r] * shocks[j];
      z = z + product;
    }
    out[i0 + r] = z;
  }
}

// `first` must be a multiple of kPanelRows for PanelOffset to land on a panel start.
void CorrelateShockRowsScalar(const double* panels, std::int32_t n, std::int32_t first, std::int32_t last,
                              const double* const* shocks, double* const* out, int count) {
  for (std::int32_t i0 = first; i0 < std::min(last, n); i0 += kPanelRows) {
    for (int v = 0; v < count; ++v) CorrelateShockPanelScalar(panels + PanelOffset(n, i0), n, i0, shocks[v], out[v]);
  }
}

}  // namespace creditsim
