// The report's charts keep their labels apart and inside the chart, whatever
// the range of the figures: tick labels distinct and spaced by their width,
// marker labels within the picture. Widths are estimated at 0.6 em per
// character of the 11 px font, wider than the digits of any common font;
// the browser test measures the rendered boxes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "risk/risk_measures.hpp"
#include "risk/svg_charts.hpp"
#include "risk/tail_bootstrap.hpp"

namespace creditsim::analysis {
namespace {

constexpr double kCharWidth = 6.6, kLineHeight = 11, kChartWidth = 760;

struct Label {
  double x, y;
  std::string anchor, cssClass, text;
  double Width() const { return kCharWidth * static_cast<double>(text.size()); }
  double Left() const { return anchor == "middle" ? x - Width() / 2 : anchor == "end" ? x - Width() : x; }
};

std::vector<Label> Labels(const std::string& svg) {
  static const std::regex text(R"re(<text class="([^"]*)" x="([-0-9.]+)" y="([-0-9.]+)"(?: text-anchor="(\w+)")?>([^<]*)</text>)re");
  std::vector<Label> labels;
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), text); it != std::sregex_iterator(); ++it) {
    const std::smatch& m = *it;
    labels.push_back({std::stod(m[2]), std::stod(m[3]), m[4].matched ? m[4].str() : "start", m[1], m[5]});
  }
  return labels;
}

// A report of `scenarios` P&Ls spread over `range` around `centre`, with a
// long loss tail.
RiskReport ReportOf(int scenarios, double centre, double range) {
  RiskReport report;
  std::vector<double> pnl(static_cast<std::size_t>(scenarios));
  std::uint64_t state = 99;
  for (double& value : pnl) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    const double u = static_cast<double>(state >> 11) / 9007199254740992.0;
    value = centre - range * (std::pow(1 - u, -0.5) - 1) / 10;
  }
  report.sortedPnl = pnl;
  std::sort(report.sortedPnl.begin(), report.sortedPnl.end());
  for (int level : kConfidenceLevels) report.levels.push_back(ComputeLevelRisk(report.sortedPnl, level, 1));
  report.convergence = RunningConvergence(pnl, report.convergenceLevel, 40, 1);
  return report;
}

TEST(SvgCharts, LabelsStayApartAndInsideTheChart) {
  struct Case {
    int scenarios;
    double centre, range;
  };
  // Few scenarios (markers on top of each other at the worst loss), a range
  // narrower than one unit (ticks that need decimals) and a wide one (long
  // numbers).
  for (const Case& c : {Case{100, -400, 300}, Case{1000, -400, 3000}, Case{100, -408.7, 0.05}, Case{2000, 0, 2e6}}) {
    const RiskReport report = ReportOf(c.scenarios, c.centre, c.range);
    for (const std::string& svg : {LossDistributionChart(report), ExceedanceChart(report), ConvergenceChart(report)}) {
      const std::string chart = svg.substr(0, 40) + " D=" + std::to_string(c.scenarios) + " range " +
                                std::to_string(c.range);
      const std::vector<Label> labels = Labels(svg);
      ASSERT_GT(labels.size(), 4u) << chart;
      std::map<double, std::vector<const Label*>> xTicksByRow, yTicksByColumn;
      for (const Label& label : labels) {
        EXPECT_GE(label.Left(), 0) << chart << ": " << label.text;
        EXPECT_LE(label.Left() + label.Width(), kChartWidth) << chart << ": " << label.text;
        if (label.cssClass != "tick") continue;
        (label.anchor == "middle" ? xTicksByRow[label.y] : yTicksByColumn[label.x]).push_back(&label);
      }
      for (const auto& [row, ticks] : xTicksByRow) {
        for (std::size_t i = 1; i < ticks.size(); ++i) {
          EXPECT_NE(ticks[i]->text, ticks[i - 1]->text) << chart;
          EXPECT_GE(ticks[i]->Left(), ticks[i - 1]->Left() + ticks[i - 1]->Width()) << chart << ": " << ticks[i]->text;
        }
      }
      for (const auto& [column, ticks] : yTicksByColumn) {
        for (std::size_t i = 1; i < ticks.size(); ++i) {
          EXPECT_NE(ticks[i]->text, ticks[i - 1]->text) << chart;
          EXPECT_GE(std::abs(ticks[i]->y - ticks[i - 1]->y), kLineHeight) << chart << ": " << ticks[i]->text;
        }
      }
    }
  }
}

TEST(SvgCharts, ConvergenceBandsSpanTheWholeRun) {
  // The plot's y range holds the widest band, not only the final interval:
  // every band's ends must lie inside the plot (y from 20 to 255).
  const RiskReport report = ReportOf(20000, -400, 3000);
  const std::string svg = ConvergenceChart(report);
  static const std::regex polygon(R"re(<polygon class="band (var|es)" points="([^"]*)")re");
  int bands = 0;
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), polygon); it != std::sregex_iterator(); ++it) {
    ++bands;
    const std::string points = (*it)[2];
    static const std::regex pair(R"re(([-0-9.]+),([-0-9.]+))re");
    for (auto p = std::sregex_iterator(points.begin(), points.end(), pair); p != std::sregex_iterator(); ++p) {
      const double y = std::stod((*p)[2]);
      EXPECT_GE(y, 20 - 1e-9);
      EXPECT_LE(y, 255 + 1e-9);
    }
  }
  EXPECT_EQ(bands, 2);  // VaR and ES, each from 2000 scenarios on
}

}  // namespace
}  // namespace creditsim::analysis
