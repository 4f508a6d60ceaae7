// Power-supply and rfkill values as the collector reads them: a file's text
// trimmed, then a strict decimal (power_now, current_now and voltage_now in
// micro-units, capacity in percent) or a fixed word ("1", "Mains",
// "bluetooth"). The input is one file, or two (current, voltage) cut at a NUL.
#include <cmath>
#include <cstdint>
#include <string>

#include <glib.h>

#include "bar/stats_text.hpp"
#include "platform/text.hpp"
#include "check.hpp"

namespace {

void check_power_text(float watts) {
  FUZZ_CHECK(std::isfinite(watts) && watts >= 0.0f);
  const std::string shown = bar::format_power(watts);
  FUZZ_CHECK(shown.size() >= 5 && shown.back() == 'W' && shown[shown.size() - 3] == '.');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view file = fuzz::as_text(data, size);
  // The collector reads only valid UTF-8 files.
  if (!g_utf8_validate_len(file.data(), file.size(), nullptr)) return 0;
  const std::string_view value = platform::text::trim(file);

  if (const auto microwatts = platform::text::parse_u64(value)) check_power_text(bar::watts_from_power_now(*microwatts));

  if (const auto capacity = platform::text::parse_u8(value)) {
    const std::string shown = bar::format_battery(*capacity);
    FUZZ_CHECK(shown.size() == 4 && shown.back() == '%' && std::stoi(shown) == *capacity);
    const auto& icon = bar::battery_icon(*capacity);
    FUZZ_CHECK(icon == (*capacity < bar::kBatteryTwoBarsMin     ? assets::kBattery1Bar
                        : *capacity < bar::kBatteryThreeBarsMin ? assets::kBattery2Bars
                                                                : assets::kBattery3Bars));
  }

  // A word matches only when the file held exactly it, give or take white space.
  for (const std::string_view word : {"1", "Mains", "bluetooth"}) {
    if (value == word) FUZZ_CHECK(platform::text::split_whitespace(file).size() == 1 && file.find(word) != std::string_view::npos);
  }

  const auto [current_file, voltage_file] = fuzz::split_at_nul(file);
  const auto current = platform::text::parse_u64(platform::text::trim(current_file));
  const auto voltage = platform::text::parse_u64(platform::text::trim(voltage_file));
  if (current && voltage) check_power_text(bar::watts_from_current_voltage(*current, *voltage));
  return 0;
}
