#include "number_option.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <system_error>

#include "testing/input_excerpt.hpp"

namespace creditsim::cli {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A decimal number's parts as written: sign, digits (those before and after
// the point, together) and the power of ten of the last digit.
struct DecimalText {
  bool negative = false;
  std::string digits;
  std::int64_t lastDigitExponent = 0;
};

// The parts of `text` when it is a decimal number (sign, digits with an
// optional point, optional exponent), else nothing.
std::optional<DecimalText> ParseDecimal(std::string_view text) {
  DecimalText decimal;
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) decimal.negative = text[i++] == '-';
  std::size_t fractionDigits = 0;
  bool point = false;
  for (; i < text.size(); ++i) {
    if (IsDigit(text[i])) {
      decimal.digits += text[i];
      fractionDigits += point;
    } else if (text[i] == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (decimal.digits.empty()) return std::nullopt;
  std::int64_t exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool negativeExponent = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negativeExponent = text[i++] == '-';
    if (i == text.size()) return std::nullopt;
    for (; i < text.size() && IsDigit(text[i]); ++i) {
      // Far beyond any double's exponent the value is decided; the cap keeps
      // the sum from overflowing.
      exponent = std::min<std::int64_t>(exponent * 10 + (text[i] - '0'), 1'000'000'000);
    }
    if (negativeExponent) exponent = -exponent;
  }
  if (i != text.size()) return std::nullopt;
  decimal.lastDigitExponent = exponent - static_cast<std::int64_t>(fractionDigits);
  return decimal;
}

std::string WholeRange(std::int64_t low, std::int64_t high) {
  return "a whole number from " + std::to_string(low) + " to " + std::to_string(high);
}

}  // namespace

std::int64_t ReadWholeNumber(std::string_view text, std::int64_t low, std::int64_t high) {
  const std::optional<DecimalText> decimal = ParseDecimal(text);
  if (!decimal) throw NumberTextError("not a number; expected " + WholeRange(low, high));
  // Significant digits only: without leading zeros, and trailing zeros moved
  // into the exponent.
  std::string_view digits = decimal->digits;
  std::int64_t exponent = decimal->lastDigitExponent;
  digits.remove_prefix(std::min(digits.find_first_not_of('0'), digits.size()));
  while (!digits.empty() && digits.back() == '0') {
    digits.remove_suffix(1);
    ++exponent;
  }
  std::int64_t value = 0;
  if (!digits.empty()) {
    if (exponent < 0) throw NumberTextError("not a whole number; expected " + WholeRange(low, high));
    // 18 digits stay below 2^63, and every range here is far narrower.
    if (static_cast<std::int64_t>(digits.size()) + exponent > 18) {
      throw NumberTextError("out of range; expected " + WholeRange(low, high));
    }
    for (const char c : digits) value = value * 10 + (c - '0');
    for (std::int64_t k = 0; k < exponent; ++k) value *= 10;
    if (decimal->negative) value = -value;
  }
  if (value < low || value > high) throw NumberTextError("out of range; expected " + WholeRange(low, high));
  return value;
}

double ReadRealNumber(std::string_view text) {
  // from_chars reads neither a leading '+' nor spaces, and spells out
  // infinities and NaN, which ParseDecimal refuses first.
  if (!ParseDecimal(text)) throw NumberTextError("not a number");
  std::string_view unsigned_text = text;
  if (unsigned_text.front() == '+') unsigned_text.remove_prefix(1);
  double value = 0;
  const auto [end, error] = std::from_chars(unsigned_text.data(), unsigned_text.data() + unsigned_text.size(), value);
  if (end != unsigned_text.data() + unsigned_text.size()) throw NumberTextError("not a number");
  if (error == std::errc::result_out_of_range) {
    // Beyond the doubles or below them: strtod tells which.
    const double rounded = std::strtod(std::string(unsigned_text).c_str(), nullptr);
    throw NumberTextError(std::isinf(rounded) ? "too large for a double" : "too close to 0 for a normal double");
  }
  if (!std::isfinite(value)) throw NumberTextError("not a finite number");
  if (value != 0 && !std::isnormal(value)) throw NumberTextError("too close to 0 for a normal double");
  return value;
}

std::string NumberOptionMessage(const std::string& flag, std::string_view text, const std::string& why) {
  return flag + " \"" + cases::Excerpt(text) + "\": " + why;
}

CLI::Option* AddRealOption(CLI::App& command, const std::string& flag, std::optional<double>& target,
                           const std::string& help) {
  return command
      .add_option_function<std::string>(
          flag,
          [&target, flag](const std::string& text) {
            target = detail::ReadOptionText(flag, text, [](const std::string& t) { return ReadRealNumber(t); });
          },
          help)
      ->type_name("NUMBER");
}

}  // namespace creditsim::cli
