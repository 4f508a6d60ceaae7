#include "osd/parse.hpp"

#include "platform/text.hpp"

#include <algorithm>

namespace osd {

std::string_view trim_unicode_space(std::string_view text) { return platform::text::trim(text); }

bool is_valid_utf8(std::string_view text) { return platform::text::is_valid_utf8(text); }

std::optional<std::uint64_t> parse_u64_trimmed(std::string_view text) {
  return platform::text::parse_u64(platform::text::trim(text));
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
  return platform::text::parse_u8(piece);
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
