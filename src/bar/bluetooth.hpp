#pragma once

#include <gio/gio.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <string>

#include "bar/assets.hpp"
#include "bar/stats_text.hpp"
#include "runtime/handles.hpp"
#include "runtime/task.hpp"

namespace bar {

/// BlueZ may never answer (a hung daemon, a bus that stalls): past this the
/// query, connect included, counts as failed and the bar shows "Bluetooth".
inline constexpr std::chrono::milliseconds kBluezQueryLimit{3000};

/// The Bluetooth step of a collection: rfkill says whether a radio is on,
/// BlueZ whether a device is connected. Probes on every eighth call and
/// repeats its last icon in between.
///
/// Thread: owned by the statistics task and used only on that task's context,
/// one call at a time; the lock around the cache is never contended.
class BluetoothProbe {
 public:
  explicit BluetoothProbe(std::string rfkill_dir = "/sys/class/rfkill",
                          std::chrono::milliseconds query_limit = kBluezQueryLimit);
  BluetoothProbe(const BluetoothProbe&) = delete;
  BluetoothProbe& operator=(const BluetoothProbe&) = delete;

  /// The `bt_icon` of this collection. Never fails.
  runtime::Async<assets::IconAsset> bt_status();

  /// rfkill, then BlueZ: "Bluetooth Off", "Bluetooth" or "Bluetooth Connected".
  runtime::Async<assets::IconAsset> probe_bluetooth();

  /// Whether an rfkill entry of type "bluetooth" is in state "1". Blocking.
  bool bluetooth_radio_on() const;

  /// Whether BlueZ reports a connected device; nullopt when any step of the
  /// query fails or runs past the time limit. Connects to the system bus on
  /// first success and keeps that connection for good.
  runtime::Async<std::optional<bool>> bluez_device_connected();

  /// Whether a system-bus connection has been made (for tests).
  bool has_system_bus() const { return static_cast<bool>(system_bus_); }

 private:
  const std::string rfkill_dir_;
  const std::chrono::milliseconds query_limit_;
  // Collections since start: every PROBE_EVERY-th one asks rfkill and BlueZ.
  ProbeCounter probe_count_;
  std::mutex cache_mutex_;
  // The icon of the last probe, repeated by the collections in between;
  // guarded by cache_mutex_.
  assets::IconAsset cache_ = assets::kBluetoothOff;
  // A system-bus connection of our own rather than GIO's shared one, whose
  // exit-on-close would SIGTERM the whole shell when the system bus restarts.
  runtime::GObjectPtr<GDBusConnection> system_bus_;
};

}  // namespace bar
