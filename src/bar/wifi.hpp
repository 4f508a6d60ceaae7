#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>

#include "bar/assets.hpp"
#include "bar/stats_text.hpp"
#include "runtime/task.hpp"

namespace bar {

/// `iw` may hang (a driver stuck in the kernel): past this the run counts as
/// failed, the child is killed and the bar shows "WiFi Disconnect".
inline constexpr std::chrono::milliseconds kIwRunLimit{3000};

/// The Wi-Fi step of a collection: `iw dev IFACE link` on the first wireless
/// interface. Probes on every eighth call and repeats its last result in
/// between.
///
/// Thread: owned by the statistics task and used only on that task's context,
/// one call at a time; the lock around the cache is never contended.
class WifiProbe {
 public:
  explicit WifiProbe(std::string net_dir = "/sys/class/net", std::chrono::milliseconds run_limit = kIwRunLimit);
  WifiProbe(const WifiProbe&) = delete;
  WifiProbe& operator=(const WifiProbe&) = delete;

  /// The `wifi_ssid` and `wifi_icon` of this collection. Never fails.
  runtime::Async<WifiResult> wifi_status();

  /// Runs `iw` on the wireless interface and reads its answer.
  runtime::Async<WifiResult> probe_wifi();

  /// The first entry of the net folder with a "wireless" folder; looked for
  /// once, the answer (found or not) kept for good. Blocking.
  const std::optional<std::string>& find_wifi_interface();

 private:
  /// `iw`'s standard output when it started and exited with status 0 in time.
  runtime::Async<std::optional<std::string>> run_iw(const std::string& iface);

  const std::string net_dir_;
  const std::chrono::milliseconds run_limit_;
  // Collections since start: every PROBE_EVERY-th one runs `iw`.
  ProbeCounter probe_count_;
  std::mutex cache_mutex_;
  // What the last probe found, repeated by the collections in between;
  // guarded by cache_mutex_.
  WifiResult cache_{std::string(kNoNetwork), assets::kWifiDisconnect};
  // The wireless interface: unset until first looked for, then the answer
  // (found or not) for good, since interfaces are not expected to come later.
  std::optional<std::optional<std::string>> iface_;
};

}  // namespace bar
