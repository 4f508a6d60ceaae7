#include "osd/parse.hpp"

#include "platform/text.hpp"

#include <algorithm>

namespace osd {

bool is_sink_change_line(std::string_view line) { return line.find("'change' on sink") != std::string_view::npos; }

std::optional<std::uint8_t> parse_volume_percent(std::string_view volume_text) {
  const std::size_t slash = volume_text.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::string_view piece = volume_text.substr(slash + 1);
  piece = piece.substr(0, piece.find('/'));
  piece = platform::text::trim(piece);
  while (!piece.empty() && piece.back() == '%') piece.remove_suffix(1);
  piece = platform::text::trim(piece);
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
