// The input format of the portfolio fuzz target: one text that holds a whole
// portfolio directory, so that seeds stay readable and a mutation can touch
// any file. The text up to the first separator line is portfolio.toml; a
// separator line
//
//   === issuers.csv
//
// starts the file named after "=== ". Names are plain file names (letters,
// digits, '.', '_', '-'; at most 64 characters; not "." or ".."), so no input
// can write outside its directory; a section under any other name is dropped.
// A later section of the same name replaces an earlier one.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace creditsim::fuzz {

using PortfolioFile = std::pair<std::string, std::string>;  // name, content

inline constexpr std::string_view kSectionSeparator = "=== ";
inline constexpr std::size_t kMaxPortfolioFiles = 16;

std::vector<PortfolioFile> SplitPortfolioInput(std::string_view text);

}  // namespace creditsim::fuzz
