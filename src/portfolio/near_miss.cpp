#include "portfolio/near_miss.hpp"

#include <algorithm>
#include <cctype>

namespace creditsim::analysis {
namespace {

char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// Edits between two names (optimal string alignment: each character takes
// part in at most one swap), ignoring case.
std::size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t cost = Lower(a[i - 1]) == Lower(b[j - 1]) ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      if (i > 1 && j > 1 && Lower(a[i - 1]) == Lower(b[j - 2]) && Lower(a[i - 2]) == Lower(b[j - 1])) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

}  // namespace

std::optional<std::string> NearMiss(std::string_view given, const std::vector<std::string>& known) {
  constexpr std::size_t kMostEdits = 2;
  // Names far longer than any known one are not slips; this also bounds
  // the table above.
  if (given.size() > 64) return std::nullopt;
  std::optional<std::string> best;
  std::size_t bestDistance = kMostEdits + 1;
  for (const std::string& name : known) {
    const std::size_t distance = EditDistance(given, name);
    if (distance < bestDistance && 2 * distance < name.size()) {
      best = name;
      bestDistance = distance;
    }
  }
  return best;
}

}  // namespace creditsim::analysis
