/*
 * Builds one statistics sample per call from procfs and sysfs reads, plus the Bluetooth and Wi-Fi
 * probes. collect_stats runs the file readers synchronously, then awaits each probe in turn and
 * formats the numbers into texts. Between calls it carries the previous CPU counters and the
 * cached battery and AC folder lookups.
 */
#include "bar/stats_collector.hpp"

#include "platform/files.hpp"
#include "platform/text.hpp"
#include "ulmot/text_file.hpp"

namespace bar {

// The probes are built from sources_, which is declared before them, so it has already been moved
// in when they read it.
StatsCollector::StatsCollector(StatsSources sources)
    : sources_(std::move(sources)),
      bluetooth_(sources_.rfkill, sources_.bluez_limit),
      wifi_(sources_.net, sources_.iw_limit) {}

runtime::Async<Stats> StatsCollector::collect_stats() {
  const float cpu = read_cpu_usage();
  const std::uint64_t mem = read_memory_used();
  std::string power = read_power();
  auto [bat, bat_icon] = read_battery();
  const bool ac_connected = read_ac_online();
  // The probes are awaited one after the other, so a slow Bluetooth answer also delays the Wi-Fi
  // probe.
  assets::IconAsset bt_icon = co_await bluetooth_.bt_status();
  WifiResult wifi = co_await wifi_.wifi_status();
  Stats stats;
  stats.cpu = format_cpu(cpu);
  stats.mem = format_memory(mem);
  stats.power = std::move(power);
  stats.bat = std::move(bat);
  stats.bat_icon = std::move(bat_icon);
  stats.ac_connected = ac_connected;
  stats.bt_icon = std::move(bt_icon);
  stats.wifi_ssid = std::move(wifi.ssid);
  stats.wifi_icon = std::move(wifi.icon);
  co_return stats;
}

float StatsCollector::read_cpu_usage() {
  const auto sample = parse_cpu_sample(ulmot::read_utf8_file(sources_.proc_stat).value_or(""));
  // An unreadable or unparsable stat file returns 0 here and leaves cpu_prev_ untouched, so the
  // next good reading is measured against the last good one.
  if (!sample) return 0.0f;
  CpuSample previous;
  {
    std::lock_guard lock(cpu_mutex_);
    previous = cpu_prev_.value_or(*sample);  // the first sample is compared with itself
    cpu_prev_ = *sample;
  }
  return cpu_usage(previous, *sample);
}

std::uint64_t StatsCollector::read_memory_used() {
  return parse_memory_used(ulmot::read_utf8_file(sources_.proc_meminfo).value_or(""));
}

std::string StatsCollector::read_power() {
  const auto& dir = find_battery();
  if (!dir) return std::string(kPowerFallback);
  // power_now, in microwatts, is preferred. When it is missing or does not parse, the watts come
  // from current_now and voltage_now, and a failure of either gives the fallback text.
  if (const auto power_now = platform::files::read_trimmed_file(*dir + "/power_now")) {
    if (const auto microwatts = platform::text::parse_u64(*power_now)) return format_power(watts_from_power_now(*microwatts));
  }
  const auto current_text = platform::files::read_trimmed_file(*dir + "/current_now");
  const auto current = current_text ? platform::text::parse_u64(*current_text) : std::nullopt;
  if (!current) return std::string(kPowerFallback);
  const auto voltage_text = platform::files::read_trimmed_file(*dir + "/voltage_now");
  const auto voltage = voltage_text ? platform::text::parse_u64(*voltage_text) : std::nullopt;
  if (!voltage) return std::string(kPowerFallback);
  return format_power(watts_from_current_voltage(*current, *voltage));
}

std::pair<std::string, assets::IconAsset> StatsCollector::read_battery() {
  const auto& dir = find_battery();
  const auto text = dir ? platform::files::read_trimmed_file(*dir + "/capacity") : std::nullopt;
  const auto capacity = text ? platform::text::parse_u8(*text) : std::nullopt;
  // A missing battery, an unreadable capacity file or text that does not parse as a u8 all give
  // the fallback text with the two-bar icon.
  if (!capacity) return {std::string(kBatteryFallback), assets::kBattery2Bars};
  return {format_battery(*capacity), battery_icon(*capacity)};
}

bool StatsCollector::read_ac_online() {
  const auto& dir = find_ac_adapter();
  // Only the exact trimmed text "1" counts as online; no adapter, or an unreadable file, counts as
  // offline.
  return dir && platform::files::read_trimmed_file(*dir + "/online") == "1";
}

const std::optional<std::string>& StatsCollector::find_battery() {
  if (battery_dir_) return *battery_dir_;
  // Setting an empty inner optional before searching records "looked, not found", so a failed
  // search is not repeated.
  battery_dir_.emplace();
  if (const auto entries = platform::files::list_folder(sources_.power_supply)) {
    for (const auto& name : *entries) {
      // "BAT" is ASCII, so the byte test equals the test on the name made
      // valid UTF-8.
      if (name.starts_with("BAT")) {
        battery_dir_->emplace(sources_.power_supply + "/" + name);
        break;
      }
    }
  }
  return *battery_dir_;
}

const std::optional<std::string>& StatsCollector::find_ac_adapter() {
  if (ac_dir_) return *ac_dir_;
  ac_dir_.emplace();
  if (const auto entries = platform::files::list_folder(sources_.power_supply)) {
    for (const auto& name : *entries) {
      const std::string entry = sources_.power_supply + "/" + name;
      // The first entry, in listing order, whose type file reads Mains is taken.
      if (platform::files::read_trimmed_file(entry + "/type") == "Mains") {
        ac_dir_->emplace(entry);
        break;
      }
    }
  }
  return *ac_dir_;
}

}  // namespace bar
