// Backlight files ("brightness", then after a NUL "max_brightness") as the OSD
// reads them. The OSD's own trimming and UTF-8 check must agree with the bar's
// and GLib's; the percentage is the truncated share, at most 100.
#include <cstdint>

#include "bar/stats_text.hpp"
#include "check.hpp"
#include "osd/parse.hpp"
#include "utf8_oracle.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  FUZZ_CHECK(osd::is_valid_utf8(text) == fuzz::glib_valid_utf8(text));

  const auto [current_file, max_file] = fuzz::split_at_nul(text);
  for (const std::string_view file : {text, current_file, max_file}) {
    const std::string_view trimmed = osd::trim_unicode_space(file);
    FUZZ_CHECK(trimmed == bar::trim(file) && trimmed.data() == bar::trim(file).data());
    FUZZ_CHECK(osd::parse_u64_trimmed(file) == bar::parse_u64(bar::trim(file)));
  }

  const auto current = osd::parse_u64_trimmed(current_file);
  const auto max = osd::parse_u64_trimmed(max_file);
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
