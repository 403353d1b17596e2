// Messages quote the input they refuse, but never more than a short,
// printable excerpt of it: an input value may be megabytes long, deeply
// nested or hold bytes a terminal cannot show.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace creditsim::cases {

// At most `limit` bytes of `text`, bytes outside printable ASCII written as
// \xHH; a longer text ends in "... (N bytes in all)".
std::string Excerpt(std::string_view text, std::size_t limit = 40);

// A JSON value for a message: numbers, booleans and null as written, a
// string as an excerpt in quotes, an array or object by its size.
std::string DescribeJsonValue(const nlohmann::json& value);

}  // namespace creditsim::cases
