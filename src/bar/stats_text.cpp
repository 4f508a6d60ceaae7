/*
 * Turns already-read procfs text, `iw` output and a BlueZ object-manager reply into the counters,
 * strings and icons the bar shows, with no I/O of its own. CPU use comes from two calls:
 * parse_cpu_sample on two readings of the stat text, then cpu_usage on the pair. Wi-Fi comes from
 * parse_iw_link followed by wifi_result. Every format_* function goes through the local
 * printf_string helper, which returns a std::string.
 */
#include "bar/stats_text.hpp"

#include <cstdarg>
#include <cstdio>

#include "platform/text.hpp"

namespace bar {

namespace {

std::string printf_string(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Formats into a 64-byte stack buffer first. vsnprintf returns the full length it wanted, so
// output of 64 bytes or more is formatted again into a string of needed+1 bytes, leaving room for
// the terminator, and then cut to needed. The va_list is restarted for that second pass because
// the first pass used it up. A negative return gives an empty string.
std::string printf_string(const char* format, ...) {
  char small[64];
  va_list args;
  va_start(args, format);
  const int needed = std::vsnprintf(small, sizeof(small), format, args);
  va_end(args);
  if (needed < 0) return {};
  if (static_cast<std::size_t>(needed) < sizeof(small)) return std::string(small, static_cast<std::size_t>(needed));
  std::string big(static_cast<std::size_t>(needed) + 1, '\0');
  va_start(args, format);
  std::vsnprintf(big.data(), big.size(), format, args);
  va_end(args);
  big.resize(static_cast<std::size_t>(needed));
  return big;
}

}  // namespace

std::optional<CpuSample> parse_cpu_sample(std::string_view stat_text) {
  const auto lines = platform::text::split_lines(stat_text);
  // Only the first line, the aggregate "cpu" line, is read. An empty text gives no tokens and so
  // returns nullopt below.
  const auto tokens = platform::text::split_whitespace(lines.empty() ? std::string_view{} : lines.front());
  CpuSample sample;
  std::size_t parsed = 0;
  // Position 0 is the "cpu" label, never looked at.
  for (std::size_t i = 1; i < tokens.size(); ++i) {
    const auto value = platform::text::parse_u64(tokens[i]);
    if (!value) continue;
    ++parsed;
    sample.total += *value;  // wraps modulo 2^64 like the kernel's counters
    // Positions count from the first counter, so 3 is idle and 4 is iowait. For example, "cpu 10 0
    // 5 100 2" gives total 117, idle 102 and five parsed counters.
    const std::size_t position = i - 1;
    if (position == 3 || position == 4) sample.idle += *value;
  }
  if (parsed < 5) return std::nullopt;
  return sample;
}

float cpu_usage(CpuSample previous, CpuSample current) {
  // A total that did not grow returns 0, which also keeps the division below off zero. The idle
  // and busy deltas are clamped at 0 so unsigned subtraction cannot wrap. For example, totals 1000
  // to 1200 and idle 800 to 850 give 150 busy of 200, which is 75%.
  if (current.total <= previous.total) return 0.0f;
  const std::uint64_t total_delta = current.total - previous.total;
  const std::uint64_t idle_delta = current.idle >= previous.idle ? current.idle - previous.idle : 0;
  const std::uint64_t busy_delta = total_delta >= idle_delta ? total_delta - idle_delta : 0;
  return static_cast<float>(busy_delta) / static_cast<float>(total_delta) * 100.0f;
}

std::uint64_t parse_memory_used(std::string_view meminfo_text) {
  std::uint64_t total = 0;
  std::uint64_t available = 0;
  int matched = 0;
  for (const auto line : platform::text::split_lines(meminfo_text)) {
    const auto tokens = platform::text::split_whitespace(line);
    if (tokens.empty()) continue;
    std::uint64_t* target = nullptr;
    if (tokens[0] == "MemTotal:") target = &total;
    else if (tokens[0] == "MemAvailable:") target = &available;
    if (!target) continue;
    *target = tokens.size() > 1 ? platform::text::parse_u64(tokens[1]).value_or(0) : 0;
    // Stops scanning at the second match, so the rest of the text is not split.
    if (++matched == 2) break;
  }
  // For example, MemTotal 16000000 and MemAvailable 12000000 give 4000000 kB.
  return total > available ? total - available : 0;
}

// For example, 7200000 µW gives 7.2 W.
float watts_from_power_now(std::uint64_t microwatts) { return static_cast<float>(microwatts) / 1000000.0f; }

float watts_from_current_voltage(std::uint64_t microamperes, std::uint64_t microvolts) {
  // The product is formed in double before scaling by 1e12, so that large readings keep their
  // precision. For example, 500000 µA at 12000000 µV gives 6 W.
  return static_cast<float>(static_cast<double>(microamperes) * static_cast<double>(microvolts) / 1e12);
}

// glibc's printf rounds the exact binary value to nearest, ties to even, which
// is the rounding the bar's forms want (7.25 -> 7.2, 2.5 -> 2, 99.5 -> 100).
std::string format_cpu(float percent) { return printf_string("%3.0f%%", static_cast<double>(percent)); }

std::string format_memory(std::uint64_t used_kb) {
  // Up to the limit, truncating division gives whole MiB, so 831488 kB shows as "812M". Above the
  // limit, multiplying by 2^-20 gives GiB, so 3565158 kB shows as "3.4G".
  if (used_kb <= kMemoryMibLimitKb) {
    return printf_string("%lluM", static_cast<unsigned long long>(used_kb / 1024));
  }
  const float gib = static_cast<float>(used_kb) * 0x1p-20f;
  return printf_string("%.1fG", static_cast<double>(gib));
}

std::string format_power(float watts) { return printf_string("%4.1fW", static_cast<double>(watts)); }

std::string format_battery(std::uint8_t capacity) { return printf_string("%3u%%", static_cast<unsigned>(capacity)); }

const assets::IconAsset& battery_icon(std::uint8_t capacity) {
  // 0 to 33 shows one bar, 34 to 66 two bars, and 67 and up three bars.
  if (capacity < kBatteryTwoBarsMin) return assets::kBattery1Bar;
  if (capacity < kBatteryThreeBarsMin) return assets::kBattery2Bars;
  return assets::kBattery3Bars;
}

IwLink parse_iw_link(std::string_view output) {
  constexpr std::string_view kSsidPrefix = "SSID: ";
  constexpr std::string_view kSignalPrefix = "signal: ";
  IwLink link;
  for (const auto raw : platform::text::split_lines(output)) {
    // Lines are trimmed first, so indented lines still match the prefixes.
    const auto line = platform::text::trim(raw);
    if (line.starts_with(kSsidPrefix)) {
      link.ssid = std::string(line.substr(kSsidPrefix.size()));
    } else if (line.starts_with(kSignalPrefix)) {
      const auto tokens = platform::text::split_whitespace(line.substr(kSignalPrefix.size()));
      // Only the first token is parsed, so "-61 dBm" gives -61. A missing or unparsable number
      // leaves signal_dbm empty.
      link.signal_dbm = tokens.empty() ? std::nullopt : platform::text::parse_i32(tokens.front());
    }
  }
  return link;
}

WifiResult wifi_result(const IwLink& link) {
  if (!link.ssid) return {std::string(kNoNetwork), assets::kWifiDisconnect};
  // A link with a name but no signal reading shows the weak icon. For example, -61 dBm is below
  // -55 but at least -70, so it shows medium.
  const auto& icon = !link.signal_dbm                          ? assets::kWifiWeak
                     : *link.signal_dbm >= WIFI_STRONG_MIN_DBM ? assets::kWifiStrong
                     : *link.signal_dbm >= WIFI_MEDIUM_MIN_DBM ? assets::kWifiMedium
                                                               : assets::kWifiWeak;
  return {*link.ssid, icon};
}

std::optional<bool> bluez_any_connected(GVariant* reply) {
  if (!reply || !g_variant_is_of_type(reply, G_VARIANT_TYPE("(a{oa{sa{sv}}})"))) return std::nullopt;
  // The child is a new reference, released after the loop.
  GVariant* objects = g_variant_get_child_value(reply, 0);
  GVariantIter iter;
  g_variant_iter_init(&iter, objects);
  bool connected = false;
  const gchar* path = nullptr;
  GVariant* interfaces = nullptr;
  // Each round's "@" value is a new reference; the loop frees it itself only
  // when it runs to the end, so an early stop unrefs by hand.
  while (!connected && g_variant_iter_next(&iter, "{&o@a{sa{sv}}}", &path, &interfaces)) {
    // Objects without the Device1 interface are skipped.
    if (GVariant* device = g_variant_lookup_value(interfaces, "org.bluez.Device1", G_VARIANT_TYPE("a{sv}"))) {
      // Looked up by any type, so that "Connected" carried as a string, a
      // number or a nested variant is found and then fails the type check.
      if (GVariant* value = g_variant_lookup_value(device, "Connected", nullptr)) {
        connected = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
        g_variant_unref(value);
      }
      g_variant_unref(device);
    }
    g_variant_unref(interfaces);
  }
  g_variant_unref(objects);
  // Stays false when no device reports true, including when the object list is empty.
  return connected;
}

}  // namespace bar
