#pragma once

#include <glib.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bar/assets.hpp"

/// Pure text rules of the statistics collector: reading numbers and lines out
/// of procfs/sysfs texts and `iw` output, and the fixed-width forms the bar
/// shows. No I/O here; the collector hands in what it read.
namespace bar {

/// Shown instead of a power figure when the battery gives none.
inline constexpr std::string_view kPowerFallback = "  \u2014W";
/// Shown instead of a battery charge when none can be read.
inline constexpr std::string_view kBatteryFallback = " \u2014";
/// The Wi-Fi name when there is no network.
inline constexpr std::string_view kNoNetwork = "\u2014";

inline constexpr std::uint64_t kMemoryMibLimitKb = 1048575;  // 2^20 - 1: above it memory shows in G
inline constexpr std::uint8_t kBatteryTwoBarsMin = 34;
inline constexpr std::uint8_t kBatteryThreeBarsMin = 67;
inline constexpr std::int32_t WIFI_STRONG_MIN_DBM = -55;
inline constexpr std::int32_t WIFI_MEDIUM_MIN_DBM = -70;
inline constexpr std::uint8_t PROBE_EVERY = 8;

// ---- CPU and memory ---------------------------------------------------------

/// Cumulative CPU counters of one sample: the sum of all and of idle+iowait.
struct CpuSample {
  std::uint64_t total = 0;
  std::uint64_t idle = 0;
  bool operator==(const CpuSample&) const = default;
};

/// The sample on the first line of a /proc/stat text; nullopt when that line
/// has fewer than five parsable counters. A token that does not parse keeps
/// its position, so idle (position 3) and iowait (4) stay where they are.
std::optional<CpuSample> parse_cpu_sample(std::string_view stat_text);

/// Busy share between two samples in percent, 0 to 100; 0 when the total did
/// not grow. 32-bit float arithmetic throughout.
float cpu_usage(CpuSample previous, CpuSample current);

/// MemTotal minus MemAvailable of a /proc/meminfo text, in kB; 0 when
/// available is the larger. A missing key counts as 0.
std::uint64_t parse_memory_used(std::string_view meminfo_text);

// ---- Power and battery -------------------------------------------------------

/// Watts from power_now in microwatts.
float watts_from_power_now(std::uint64_t microwatts);
/// Watts from current_now (microamperes) and voltage_now (microvolts).
float watts_from_current_voltage(std::uint64_t microamperes, std::uint64_t microvolts);

/// The Wi-Fi name and icon that one probe yields.
struct WifiResult {
  std::string ssid;
  assets::IconAsset icon;
  bool operator==(const WifiResult&) const = default;
};

// ---- Text forms ----------------------------------------------------------------

/// "  7%": whole percent, at least three columns.
std::string format_cpu(float percent);
/// "812M" up to 1048575 kB, "3.4G" above it.
std::string format_memory(std::uint64_t used_kb);
/// " 7.2W": one decimal, at least four columns.
std::string format_power(float watts);
/// "  5%": at least three columns.
std::string format_battery(std::uint8_t capacity);
const assets::IconAsset& battery_icon(std::uint8_t capacity);

// ---- Wi-Fi and Bluetooth ----------------------------------------------------------

/// What one `iw dev IFACE link` output says.
struct IwLink {
  std::optional<std::string> ssid;
  std::optional<std::int32_t> signal_dbm;
};

/// Reads the "SSID: " and "signal: " lines of `iw ... link` output (already
/// valid UTF-8); later lines of a kind replace earlier ones.
IwLink parse_iw_link(std::string_view output);

/// The bar's view of a link: no name means no network.
WifiResult wifi_result(const IwLink& link);

/// Whether a GetManagedObjects reply holds an "org.bluez.Device1" whose
/// "Connected" is a plain boolean true. nullopt when the reply does not have
/// the method's type "(a{oa{sa{sv}}})".
std::optional<bool> bluez_any_connected(GVariant* reply);

/// A wrapping 8-bit collection counter: `advance` says whether this
/// collection probes (the value before the step is a multiple of PROBE_EVERY),
/// so probes fall on collections 1, 9, 17, ... for ever.
class ProbeCounter {
 public:
  bool advance() { return count_.fetch_add(1, std::memory_order_relaxed) % PROBE_EVERY == 0; }

 private:
  std::atomic<std::uint8_t> count_{0};
};

}  // namespace bar
