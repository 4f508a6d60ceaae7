#include "osd/parse.hpp"

#include <algorithm>
#include <limits>

namespace osd {

namespace {

struct Decoded {
  char32_t code_point;
  std::size_t length;  // 0: not a well-formed sequence
};

// The code point starting at `at`, by the strict rules (no overlong forms, no
// surrogates, nothing above U+10FFFF).
Decoded decode_at(std::string_view s, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char b0 = byte(at);
  if (b0 < 0x80) return {b0, 1};

  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  char32_t cp = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) low = 0xA0;
    if (b0 == 0xED) high = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    cp = b0 & 0x07;
    if (b0 == 0xF0) low = 0x90;
    if (b0 == 0xF4) high = 0x8F;
  } else {
    return {0, 0};
  }
  if (s.size() - at < length) return {0, 0};
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char b = byte(at + i);
    if (b < (i == 1 ? low : 0x80) || b > (i == 1 ? high : 0xBF)) return {0, 0};
    cp = (cp << 6) | (b & 0x3F);
  }
  return {cp, length};
}

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// An optional "+" and one or more ASCII digits, at most `max`.
std::optional<std::uint64_t> parse_unsigned(std::string_view text, std::uint64_t max) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (max - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace

std::string_view trim_unicode_space(std::string_view text) {
  std::size_t first = text.size();
  std::size_t end = 0;
  for (std::size_t at = 0; at < text.size();) {
    const Decoded d = decode_at(text, at);
    const std::size_t length = d.length ? d.length : 1;
    if (d.length == 0 || !is_unicode_space(d.code_point)) {
      first = std::min(first, at);
      end = at + length;
    }
    at += length;
  }
  return first < end ? text.substr(first, end - first) : std::string_view{};
}

bool is_valid_utf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const Decoded d = decode_at(text, at);
    if (d.length == 0) return false;
    at += d.length;
  }
  return true;
}

std::optional<std::uint64_t> parse_u64_trimmed(std::string_view text) {
  return parse_unsigned(trim_unicode_space(text), std::numeric_limits<std::uint64_t>::max());
}

bool is_sink_change_line(std::string_view line) { return line.find("'change' on sink") != std::string_view::npos; }

std::optional<std::uint8_t> parse_volume_percent(std::string_view volume_text) {
  const std::size_t slash = volume_text.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::string_view piece = volume_text.substr(slash + 1);
  piece = piece.substr(0, piece.find('/'));
  piece = trim_unicode_space(piece);
  while (!piece.empty() && piece.back() == '%') piece.remove_suffix(1);
  piece = trim_unicode_space(piece);
  const auto value = parse_unsigned(piece, std::numeric_limits<std::uint8_t>::max());
  if (!value) return std::nullopt;
  return static_cast<std::uint8_t>(*value);
}

bool parse_muted(std::string_view mute_text) { return mute_text.find(": yes") != std::string_view::npos; }

std::uint8_t brightness_percent(std::uint64_t current, std::uint64_t max) {
  if (max == 0) return 100;  // callers never pass 0; a full bar is the harmless answer
  // 128 bits: a raw value above 2^64 / 100 must not wrap around into a small
  // percentage.
  const unsigned __int128 scaled = static_cast<unsigned __int128>(current) * 100 / max;
  return static_cast<std::uint8_t>(std::min<unsigned __int128>(scaled, 100));
}

}  // namespace osd
