#include "risk/svg_charts.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "risk/display_text.hpp"

namespace creditsim::analysis {
namespace {

constexpr double kWidth = 760, kHeight = 300;
constexpr double kLeft = 70, kRight = 20, kTop = 20, kBottom = 45;
constexpr int kBins = 60;

std::string Number(double value, int decimals = 2) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// A linear map from data to pixels.
struct Axis {
  double low, high, from, to;
  double operator()(double value) const {
    return high == low ? (from + to) / 2 : from + (value - low) / (high - low) * (to - from);
  }
};

// Tick values at 1, 2 or 5 times a power of ten, about `count` of them.
std::vector<double> Ticks(double low, double high, int count) {
  std::vector<double> ticks;
  if (!(high > low)) return {low};
  const double raw = (high - low) / count;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  const double step = raw / power < 2 ? 2 * power : raw / power < 5 ? 5 * power : 10 * power;
  for (double t = std::ceil(low / step) * step; t <= high + step * 1e-9; t += step) ticks.push_back(t);
  return ticks;
}

// Decimals enough to tell neighbouring ticks apart (and no more): two
// ticks 0.02 apart need two, 5 apart none.
int TickDecimals(const std::vector<double>& ticks) {
  if (ticks.size() < 2) return 0;
  const double step = ticks[1] - ticks[0];
  return std::clamp(static_cast<int>(std::ceil(-std::log10(step) - 1e-9)), 0, 6);
}

std::string Open(const char* name, const std::string& title) {
  return "<svg data-chart=\"" + std::string(name) + "\" xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " +
         Number(kWidth, 0) + " " + Number(kHeight, 0) + "\" width=\"" + Number(kWidth, 0) + "\" height=\"" +
         Number(kHeight, 0) + "\" role=\"img\"><title>" + EscapeHtml(title) + "</title>";
}

// The x axis's ticks with their labels: at most one label per 60 pixels,
// so that wide numbers never run into each other.
std::string XTicks(const Axis& x, const Axis& y) {
  const int count = std::clamp(static_cast<int>((x.to - x.from) / 60), 2, 8);
  const std::vector<double> ticks = Ticks(x.low, x.high, count);
  const int decimals = TickDecimals(ticks);
  std::string out;
  for (double t : ticks) {
    out += "<line x1=\"" + Number(x(t)) + "\" x2=\"" + Number(x(t)) + "\" y1=\"" + Number(y.from) + "\" y2=\"" +
           Number(y.from + 5) + "\"/><text class=\"tick\" x=\"" + Number(x(t)) + "\" y=\"" + Number(y.from + 18) +
           "\" text-anchor=\"middle\">" + Number(t, decimals) + "</text>";
  }
  return out;
}

std::string YTick(const Axis& x, const Axis& y, double t, const std::string& label) {
  return "<line class=\"grid\" x1=\"" + Number(x.from) + "\" x2=\"" + Number(x.to) + "\" y1=\"" + Number(y(t)) +
         "\" y2=\"" + Number(y(t)) + "\"/><text class=\"tick\" x=\"" + Number(x.from - 6) + "\" y=\"" +
         Number(y(t) + 4) + "\" text-anchor=\"end\">" + label + "</text>";
}

std::string AxisLabels(const Axis& x, const Axis& y, const std::string& xLabel, const std::string& yLabel) {
  std::string out = "<line x1=\"" + Number(x.from) + "\" x2=\"" + Number(x.to) + "\" y1=\"" + Number(y.from) +
                    "\" y2=\"" + Number(y.from) + "\"/>";
  out += "<text x=\"" + Number((x.from + x.to) / 2) + "\" y=\"" + Number(kHeight - 6) + "\" text-anchor=\"middle\">" +
         EscapeHtml(xLabel) + "</text>";
  out += "<text transform=\"translate(14 " + Number((y.from + y.to) / 2) + ") rotate(-90)\" text-anchor=\"middle\">" +
         EscapeHtml(yLabel) + "</text></g>";
  return out;
}

// Axes on a linear scale: ticks at 1, 2 or 5 times a power of ten, labelled
// with as many decimals as their step needs.
std::string Frame(const Axis& x, const Axis& y, const std::string& xLabel, const std::string& yLabel) {
  std::string out = "<g class=\"axis\">" + XTicks(x, y);
  const std::vector<double> ticks = Ticks(y.low, y.high, 5);
  const int decimals = TickDecimals(ticks);
  for (double t : ticks) out += YTick(x, y, t, Number(t, decimals));
  return out + AxisLabels(x, y, xLabel, yLabel);
}
std::string VerticalMarker(const Axis& x, const Axis& y, double value, const std::string& cssClass,
                           const std::string& label, int row) {
  const double px = x(value);
  // Labels in the right half of the plot read leftwards from their line, so
  // that one near the worst loss stays inside the chart.
  const bool leftwards = px > (x.from + x.to) / 2;
  return "<line class=\"mark " + cssClass + "\" x1=\"" + Number(px) + "\" x2=\"" + Number(px) + "\" y1=\"" +
         Number(y.to) + "\" y2=\"" + Number(y.from) + "\"><title>" + EscapeHtml(label) + "</title></line>" +
         "<text class=\"label " + cssClass + "\" x=\"" + Number(leftwards ? px - 3 : px + 3) + "\" y=\"" +
         Number(y.to + 12 + 12 * row) + "\" text-anchor=\"" + (leftwards ? "end" : "start") + "\">" +
         EscapeHtml(label) + "</text>";
}

// A log-scale axis of shares from 10^lowDecade to 1, ticks at every power
// of ten.
std::string LogFrame(const Axis& x, const Axis& y, const std::string& xLabel, const std::string& yLabel) {
  std::string out = "<g class=\"axis\">" + XTicks(x, y);
  for (int decade = static_cast<int>(y.low); decade <= 0; ++decade) {
    char label[16];
    if (decade >= -3) {
      std::snprintf(label, sizeof label, "%.*f", -decade, std::pow(10.0, decade));
    } else {
      std::snprintf(label, sizeof label, "1e%d", decade);
    }
    out += YTick(x, y, decade, label);
  }
  return out + AxisLabels(x, y, xLabel, yLabel);
}

// Runs of consecutive points whose interval has both ends, each as one
// shaded polygon: upper ends left to right, lower ends back.
template <typename IntervalOf>
std::string Bands(const std::vector<ConvergencePoint>& points, const Axis& x, const Axis& y, IntervalOf intervalOf,
                  const std::string& cssClass, const std::string& title) {
  std::string out;
  std::size_t i = 0;
  while (i < points.size()) {
    if (!intervalOf(points[i])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < points.size() && intervalOf(points[end])) ++end;
    std::string upper, lower;
    if (end == i + 1) {
      // A single point: an interval bar a few pixels wide.
      const LossInterval& band = *intervalOf(points[i]);
      const double px = x(static_cast<double>(points[i].scenarios));
      out += "<rect class=\"band " + cssClass + "\" x=\"" + Number(px - 3) + "\" y=\"" + Number(y(*band.high)) +
             "\" width=\"6\" height=\"" + Number(y(*band.low) - y(*band.high)) + "\"><title>" + EscapeHtml(title) +
             "</title></rect>";
      i = end;
      continue;
    }
    for (std::size_t k = i; k < end; ++k) {
      const LossInterval& band = *intervalOf(points[k]);
      const std::string px = Number(x(static_cast<double>(points[k].scenarios)));
      upper += px + "," + Number(y(*band.high)) + " ";
      lower = px + "," + Number(y(*band.low)) + " " + lower;
    }
    out += "<polygon class=\"band " + cssClass + "\" points=\"" + upper + lower + "\"><title>" + EscapeHtml(title) +
           "</title></polygon>";
    i = end;
  }
  return out;
}

std::string Line(const std::vector<ConvergencePoint>& points, const Axis& x, const Axis& y, bool shortfall) {
  const char* css = shortfall ? "es" : "var";
  std::string line, dots;
  for (const ConvergencePoint& p : points) {
    const double value = shortfall ? p.expectedShortfall : p.valueAtRisk;
    const std::string px = Number(x(static_cast<double>(p.scenarios))), py = Number(y(value));
    line += px + "," + py + " ";
    dots += "<circle class=\"mark point " + std::string(css) + "\" cx=\"" + px + "\" cy=\"" + py +
            "\" r=\"2.5\"><title>" + std::to_string(p.scenarios) + " scenarios: " + (shortfall ? "ES " : "VaR ") +
            Number(value) + "</title></circle>";
  }
  return "<polyline class=\"mark line " + std::string(css) + "\" points=\"" + line + "\"/>" + dots;
}

}  // namespace

std::string EscapeHtml(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string LossDistributionChart(const RiskReport& report) {
  std::string out = Open("loss-distribution", "Distribution of the scenario loss");
  const std::vector<double>& pnl = report.sortedPnl;
  if (pnl.empty()) return out + "</svg>";
  const double lowLoss = -pnl.back(), highLoss = -pnl.front();
  const double width = highLoss > lowLoss ? (highLoss - lowLoss) / kBins : 1.0;
  // An importance-sampled run counts each scenario by its weight: the
  // number of scenarios a plain run of the same length would expect.
  const std::vector<double>& weight = report.sortedWeight;
  std::vector<double> counts(kBins, 0);
  for (std::size_t i = 0; i < pnl.size(); ++i) {
    const int bin = std::min(kBins - 1, static_cast<int>((-pnl[i] - lowLoss) / width));
    counts[static_cast<std::size_t>(std::max(bin, 0))] += weight.empty() ? 1 : weight[i];
  }
  const Axis x{lowLoss, lowLoss + width * kBins, kLeft, kWidth - kRight};
  const Axis y{0, *std::max_element(counts.begin(), counts.end()), kHeight - kBottom, kTop};
  out += Frame(x, y, "loss (minus P&L)", weight.empty() ? "scenarios" : "scenarios (weighted)");
  for (int b = 0; b < kBins; ++b) {
    const double left = x(lowLoss + b * width), right = x(lowLoss + (b + 1) * width);
    out += "<rect class=\"mark bar\" x=\"" + Number(left) + "\" y=\"" + Number(y(counts[b])) + "\" width=\"" +
           Number(std::max(right - left - 1, 0.5)) + "\" height=\"" + Number(y.from - y(counts[b])) + "\"/>";
  }
  int row = 0;
  for (const LevelRisk& level : report.levels) {
    const std::string name = LevelName(level.levelBasisPoints);
    out += VerticalMarker(x, y, level.valueAtRisk, "var", "VaR " + name, row++);
    out += VerticalMarker(x, y, level.expectedShortfall, "es", "ES " + name, row++);
  }
  return out + "</svg>";
}

std::string ExceedanceChart(const RiskReport& report) {
  std::string out = Open("loss-exceedance", "Share of scenarios with a larger loss, on a log scale");
  const std::vector<double>& pnl = report.sortedPnl;  // ascending P&L: the worst loss first
  const auto scenarios = pnl.size();
  if (scenarios < 2 || !std::isfinite(pnl.front()) || !std::isfinite(pnl.back())) return out + "</svg>";
  // P(loss > x) at the losses of ranks 1, 2, ... from the worst, spaced
  // about 5 % apart beyond the first few: a log scale gives every decade the
  // same room, so a few hundred points draw a million scenarios.
  // An importance-sampled run's probability is the weight of the larger
  // losses over D: the weighted exceedance probability.
  const std::vector<double>& weight = report.sortedWeight;
  std::vector<double> weightBefore;
  if (!weight.empty()) {
    weightBefore.assign(scenarios + 1, 0.0);
    for (std::size_t i = 0; i < scenarios; ++i) weightBefore[i + 1] = weightBefore[i] + weight[i];
  }
  std::vector<std::pair<double, double>> points;
  double smallest = 1.0 / static_cast<double>(scenarios);
  for (std::size_t rank = 1; rank <= scenarios; rank = std::max(rank + 1, rank * 21 / 20)) {
    const double value = pnl[rank - 1];
    const auto larger = static_cast<std::size_t>(std::lower_bound(pnl.begin(), pnl.end(), value) - pnl.begin());
    if (larger == 0) continue;
    const double share = (weight.empty() ? static_cast<double>(larger) : weightBefore[larger]) /
                         static_cast<double>(scenarios);
    if (!(share > 0)) continue;
    smallest = std::min(smallest, share);
    points.emplace_back(-value, std::log10(share));
  }
  if (points.empty()) return out + "</svg>";
  const double lowLoss = -pnl.back(), highLoss = -pnl.front();
  const Axis x{lowLoss, highLoss > lowLoss ? highLoss : lowLoss + 1, kLeft, kWidth - kRight};
  // Half a decade below 1 / D at least, so that the last step (one
  // scenario beyond x) stands clear of the axis.
  const Axis y{std::floor(std::log10(0.5 * smallest)), 0, kHeight - kBottom, kTop};
  out += LogFrame(x, y, "loss x (minus P&L)", "P(loss > x)");
  // A staircase from the smallest loss up: P(loss > x) holds its value
  // until the next loss, and the last step runs to the worst loss.
  std::reverse(points.begin(), points.end());
  std::string line;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const double next = i + 1 < points.size() ? points[i + 1].first : highLoss;
    line += Number(x(points[i].first)) + "," + Number(y(points[i].second)) + " " + Number(x(next)) + "," +
            Number(y(points[i].second)) + " ";
  }
  out += "<polyline class=\"mark line\" points=\"" + line +
         "\"><title>share of scenarios with a loss above x</title></polyline>";
  int row = 0;
  for (const LevelRisk& level : report.levels) {
    out += VerticalMarker(x, y, level.valueAtRisk, "var", "VaR " + LevelName(level.levelBasisPoints), row++);
  }
  return out + "</svg>";
}

std::string ConvergenceChart(const RiskReport& report) {
  const std::string level = LevelName(report.convergenceLevel);
  std::string out = Open("convergence", "VaR and ES " + level + " as scenarios accumulate, with their 95 % intervals");
  const std::vector<ConvergencePoint>& points = report.convergence;
  if (points.empty()) return out + "</svg>";
  // Intervals only where the report would print them: from the reliable
  // tail count on, and with both ends.
  const auto shown = [&](const ConvergencePoint& p, const LossInterval& interval) -> const LossInterval* {
    return TailCount(p.scenarios, report.convergenceLevel) >= kReliableTailCount && interval.Bounded() ? &interval
                                                                                                       : nullptr;
  };
  const auto varBand = [&](const ConvergencePoint& p) { return shown(p, p.valueAtRiskInterval); };
  const auto esBand = [&](const ConvergencePoint& p) { return shown(p, p.expectedShortfallInterval); };
  // The y range holds every estimate and every band of the run, so that the
  // band visibly narrows.
  double low = points.front().valueAtRisk, high = low;
  const auto cover = [&](double value) {
    if (!std::isfinite(value)) return;
    low = std::min(low, value);
    high = std::max(high, value);
  };
  for (const ConvergencePoint& p : points) {
    cover(p.valueAtRisk);
    cover(p.expectedShortfall);
    for (const LossInterval* band : {varBand(p), esBand(p)}) {
      if (band) {
        cover(*band->low);
        cover(*band->high);
      }
    }
  }
  const double pad = high > low ? (high - low) * 0.05 : 1.0;
  const Axis x{0, static_cast<double>(points.back().scenarios), kLeft, kWidth - kRight};
  const Axis y{low - pad, high + pad, kHeight - kBottom, kTop};
  out += Frame(x, y, "scenarios", "loss");
  out += Bands(points, x, y, varBand, "var", "95 % interval of VaR over the first n scenarios");
  out += Bands(points, x, y, esBand, "es", "95 % interval of ES over the first n scenarios");
  out += Line(points, x, y, false) + Line(points, x, y, true);
  const bool anyBand =
      std::any_of(points.begin(), points.end(), [&](const ConvergencePoint& p) { return varBand(p) || esBand(p); });
  const std::string bandNote =
      anyBand ? "shaded: running 95 % intervals (from " + std::to_string(kReliableTailCount) + " tail scenarios)"
              : "no intervals: fewer than " + std::to_string(kReliableTailCount) + " tail scenarios throughout";
  // The legend sits in the top margin, clear of the data.
  out += "<g class=\"legend\"><text class=\"var\" x=\"" + Number(kLeft) + "\" y=\"13\">&#8212; VaR " + level +
         "</text><text class=\"es\" x=\"" + Number(kLeft + 95) + "\" y=\"13\">&#8212; ES " + level +
         "</text><text class=\"note\" x=\"" + Number(kLeft + 190) + "\" y=\"13\">" + bandNote + "</text></g>";
  return out + "</svg>";
}

std::string ContributorChart(const char* name, const std::vector<ContributorBar>& bars, const std::string& title,
                             const std::string& valueLabel) {
  std::string out = Open(name, title);
  if (bars.empty()) return out + "</svg>";
  double low = 0, high = 0;
  for (const ContributorBar& bar : bars) {
    low = std::min(low, bar.value);
    high = std::max(high, bar.value);
  }
  // A label is cut to what fits beside the bars (at most 6.6 px a
  // character of the 11 px font); the bar's tooltip names it in full.
  constexpr double kLabelWidth = 150;
  constexpr std::size_t kLabelCharacters = 22;
  const Axis x{low, high > low ? high : low + 1, kLeft + kLabelWidth, kWidth - kRight};
  const double rowHeight = (kHeight - kTop - kBottom) / static_cast<double>(bars.size());
  const Axis y{0, 1, kHeight - kBottom, kTop};
  out += "<g class=\"axis\">";
  const std::vector<double> ticks = Ticks(x.low, x.high, 6);
  const int decimals = TickDecimals(ticks);
  for (double t : ticks) {
    out += "<line class=\"grid\" x1=\"" + Number(x(t)) + "\" x2=\"" + Number(x(t)) + "\" y1=\"" + Number(kTop) +
           "\" y2=\"" + Number(y.from) + "\"/><text class=\"tick\" x=\"" + Number(x(t)) + "\" y=\"" +
           Number(y.from + 18) + "\" text-anchor=\"middle\">" + Number(t, decimals) + "</text>";
  }
  out += "<text x=\"" + Number((x.from + x.to) / 2) + "\" y=\"" + Number(kHeight - 6) + "\" text-anchor=\"middle\">" +
         EscapeHtml(valueLabel) + "</text></g>";
  for (std::size_t i = 0; i < bars.size(); ++i) {
    const double top = kTop + rowHeight * static_cast<double>(i);
    const double from = x(std::min(0.0, bars[i].value)), to = x(std::max(0.0, bars[i].value));
    out += "<text x=\"" + Number(x.from - 6) + "\" y=\"" + Number(top + rowHeight * 0.7) + "\" text-anchor=\"end\">" +
           EscapeHtml(ShortenText(bars[i].label, kLabelCharacters)) + "</text>";
    out += "<rect class=\"mark bar\" x=\"" + Number(from) + "\" y=\"" + Number(top + rowHeight * 0.15) +
           "\" width=\"" + Number(std::max(to - from, 0.5)) + "\" height=\"" + Number(rowHeight * 0.7) + "\"><title>" +
           EscapeHtml(bars[i].label) + ": " + Number(bars[i].value) + "</title></rect>";
  }
  return out + "</svg>";
}

}  // namespace creditsim::analysis
