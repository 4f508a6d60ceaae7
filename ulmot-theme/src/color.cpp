#include "ulmot/color.hpp"

#include <charconv>
#include <optional>

namespace ulmot {

namespace {

std::optional<int> hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return std::nullopt;
}

// One colour channel from bytes [at, at + 2) of `hex`: two hexadecimal
// digits, or "+" and one digit; 0 for a pair that is short or malformed.
int channel(std::string_view hex, std::size_t at) {
  if (hex.size() < at + 2) return 0;
  const char first = hex[at];
  const auto low = hex_digit(hex[at + 1]);
  if (!low) return 0;
  if (first == '+') return *low;
  const auto high = hex_digit(first);
  return high ? *high * 16 + *low : 0;
}

}  // namespace

std::string hex_to_rgba(std::string_view color, float alpha) {
  const auto start = color.find_first_not_of('#');
  const std::string_view hex = start == std::string_view::npos ? std::string_view{} : color.substr(start);

  // Shortest text that reads back as the same float, without an exponent.
  char buffer[64];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, alpha, std::chars_format::fixed);
  const std::string alpha_text = ec == std::errc{} ? std::string(buffer, end) : std::string("0");

  return "rgba(" + std::to_string(channel(hex, 0)) + ", " + std::to_string(channel(hex, 2)) + ", " +
         std::to_string(channel(hex, 4)) + ", " + alpha_text + ")";
}

}  // namespace ulmot
