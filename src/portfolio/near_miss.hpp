// Suggestions for names that were almost right: a misspelt setting or
// column is most often one typing slip away from the name meant, and
// saying which saves the analyst a look into the documentation.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace creditsim::analysis {

// The name among `known` closest to `given` when it is a near miss: at most
// two edits (insertions, deletions, substitutions or swaps of neighbours,
// ignoring case) and fewer than half of the name's letters, so that short
// names are not matched to anything. Ties go to the first name listed.
std::optional<std::string> NearMiss(std::string_view given, const std::vector<std::string>& known);

}  // namespace creditsim::analysis
