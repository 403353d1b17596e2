/*
 * Turns input text and JSON values into short, printable quotes for error messages, so a refused
 * value never floods or garbles a message.
 */
#include "testing/input_excerpt.hpp"

#include <cstdio>

namespace creditsim::cases {

std::string Excerpt(std::string_view text, std::size_t limit) {
  std::string out;
  const std::size_t shown = std::min(text.size(), limit);
  for (std::size_t i = 0; i < shown; ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // Only printable ASCII passes as it is; a tab (0x09) becomes \x09 and a byte 0xC3 becomes
    // \xC3.
    if (byte >= 0x20 && byte < 0x7f) {
      out += static_cast<char>(byte);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      out += escaped;
    }
  }
  // The count given is of the whole text, not of the excerpt.
  if (text.size() > limit) out += "... (" + std::to_string(text.size()) + " bytes in all)";
  return out;
}

std::string DescribeJsonValue(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::string:
      return "the string \"" + Excerpt(value.get_ref<const std::string&>()) + "\"";
    case nlohmann::json::value_t::array:
      return "an array of " + std::to_string(value.size()) + " elements";
    case nlohmann::json::value_t::object:
      return "an object of " + std::to_string(value.size()) + " keys";
    default:
      return std::string(value.type_name()) + " " + Excerpt(value.dump());
  }
}

}  // namespace creditsim::cases
