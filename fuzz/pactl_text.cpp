// `pactl` output: the volume text, the mute text and `pactl subscribe` lines.
// The volume must be the figure between the first two "/" as the bar's own
// text rules read it (trimmed, "%" dropped from its end, a byte).
#include <cstdint>
#include <string>

#include "platform/text.hpp"
#include "check.hpp"
#include "osd/parse.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(data, size);

  std::optional<std::uint8_t> expected;
  if (const auto slash = text.find('/'); slash != std::string_view::npos) {
    std::string_view piece = text.substr(slash + 1);
    piece = platform::text::trim(piece.substr(0, piece.find('/')));
    while (!piece.empty() && piece.back() == '%') piece.remove_suffix(1);
    expected = platform::text::parse_u8(platform::text::trim(piece));
  }
  const auto percent = osd::parse_volume_percent(text);
  FUZZ_CHECK(percent == expected);

  const bool muted = osd::parse_muted(text);
  FUZZ_CHECK(!muted || text.find("yes") != std::string_view::npos);
  const bool change = osd::is_sink_change_line(text);
  FUZZ_CHECK(!change || text.find("sink") != std::string_view::npos);
  return 0;
}
