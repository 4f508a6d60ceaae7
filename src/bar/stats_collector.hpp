#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "bar/messages.hpp"
#include "bar/bluetooth.hpp"
#include "bar/stats_text.hpp"
#include "bar/wifi.hpp"
#include "runtime/task.hpp"

namespace bar {

/// Wait after each sample has been sent, before the next collection.
inline constexpr std::chrono::seconds STATS_INTERVAL_SECS{2};

/// Where the collector reads. The defaults are the real files; tests point
/// them at fixture trees and shorten the limits on silent peers.
struct StatsSources {
  std::string proc_stat = "/proc/stat";
  std::string proc_meminfo = "/proc/meminfo";
  std::string power_supply = "/sys/class/power_supply";
  std::string net = "/sys/class/net";
  std::string rfkill = "/sys/class/rfkill";
  std::chrono::milliseconds bluez_limit = kBluezQueryLimit;
  std::chrono::milliseconds iw_limit = kIwRunLimit;
};

/// Builds the statistics samples. Holds the process-wide state of the
/// statistics: the previous CPU sample, the battery and AC folders found at
/// first need, and the Bluetooth and Wi-Fi probes with their counters, caches,
/// interface and system-bus connection.
///
/// Thread: owned by the statistics task and used only on that task's context,
/// one collection at a time. File reads block that context, by design: they
/// are small procfs/sysfs reads that answer at once. The locks around the
/// values are never contended.
class StatsCollector {
 public:
  explicit StatsCollector(StatsSources sources = {});
  StatsCollector(const StatsCollector&) = delete;
  StatsCollector& operator=(const StatsCollector&) = delete;

  /// One complete sample. Never fails: each unreadable input gives its
  /// field's fallback.
  runtime::Async<Stats> collect_stats();

  /// CPU usage in percent since the previous sample; 0 on the first one.
  float read_cpu_usage();
  /// Used memory in kB.
  std::uint64_t read_memory_used();
  /// The finished `power` text.
  std::string read_power();
  /// The finished `bat` text and `bat_icon`.
  std::pair<std::string, assets::IconAsset> read_battery();
  /// Whether the AC adapter is online.
  bool read_ac_online();

  /// The first power-supply entry named "BAT…"; found once and kept.
  const std::optional<std::string>& find_battery();
  /// The first power-supply entry whose type is "Mains"; found once and kept.
  const std::optional<std::string>& find_ac_adapter();

  BluetoothProbe& bluetooth() { return bluetooth_; }
  WifiProbe& wifi() { return wifi_; }

 private:
  const StatsSources sources_;
  std::mutex cpu_mutex_;
  // The previous collection's counters, which the next usage figure is
  // measured against; guarded by cpu_mutex_.
  std::optional<CpuSample> cpu_prev_;
  // The battery and AC adapter folders: unset until first looked for, then
  // the answer (found or not) for good, so a machine without a battery is
  // not searched every two seconds.
  std::optional<std::optional<std::string>> battery_dir_;
  std::optional<std::optional<std::string>> ac_dir_;
  BluetoothProbe bluetooth_;
  WifiProbe wifi_;
};

}  // namespace bar
