// Backlight files ("brightness", then after a NUL "max_brightness") as the OSD
// reads them. The UTF-8 check must agree with GLib's; the percentage is the
// truncated share, at most 100.
#include <cstdint>

#include "platform/text.hpp"
#include "check.hpp"
#include "osd/parse.hpp"
#include "utf8_oracle.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  FUZZ_CHECK(platform::text::is_valid_utf8(text) == fuzz::glib_valid_utf8(text));

  const auto [current_file, max_file] = fuzz::split_at_nul(text);
  const auto current = platform::text::parse_u64(platform::text::trim(current_file));
  const auto max = platform::text::parse_u64(platform::text::trim(max_file));
  if (!current || !max || *max == 0) return 0;
  const std::uint8_t percent = osd::brightness_percent(*current, *max);
  FUZZ_CHECK(percent <= 100);
  using U = unsigned __int128;
  if (*current >= *max) {
    FUZZ_CHECK(percent == 100);
  } else {
    // Truncated: percent * max <= current * 100 < (percent + 1) * max.
    FUZZ_CHECK(U{percent} * *max <= U{*current} * 100 && U{*current} * 100 < U{percent + 1u} * *max);
  }
  return 0;
}
