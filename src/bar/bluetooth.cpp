/*
 * Works out the Bluetooth icon of a statistics collection. bt_status probes only when the probe
 * counter advances and stores the result in a cache, which the calls in between return.
 * probe_bluetooth checks rfkill first and queries BlueZ only when a radio is on. The BlueZ query
 * keeps one system-bus connection across probes and opens a new one once it is closed.
 */
#include "bar/bluetooth.hpp"

#include <utility>

#include "platform/files.hpp"
#include "platform/bus.hpp"
#include "runtime/await.hpp"

namespace bar {

BluetoothProbe::BluetoothProbe(std::string rfkill_dir, std::chrono::milliseconds query_limit)
    : rfkill_dir_(std::move(rfkill_dir)), query_limit_(query_limit) {}

runtime::Async<assets::IconAsset> BluetoothProbe::bt_status() {
  if (probe_count_.advance()) {
    assets::IconAsset icon = co_await probe_bluetooth();
    {
      std::lock_guard lock(cache_mutex_);
      cache_ = icon;
    }
    co_return icon;
  }
  std::lock_guard lock(cache_mutex_);
  co_return cache_;
}

runtime::Async<assets::IconAsset> BluetoothProbe::probe_bluetooth() {
  // With no radio on, the probe sends nothing on the bus.
  if (!bluetooth_radio_on()) co_return assets::kBluetoothOff;
  const std::optional<bool> connected = co_await bluez_device_connected();
  // A failed or timed-out query counts as not connected, so the icon is plain Bluetooth, never
  // Off.
  co_return connected.value_or(false) ? assets::kBluetoothConnected : assets::kBluetooth;
}

bool BluetoothProbe::bluetooth_radio_on() const {
  const auto entries = platform::files::list_folder(rfkill_dir_);
  // An unreadable rfkill folder counts as the radio being off.
  if (!entries) return false;
  for (const auto& name : *entries) {
    const std::string entry = rfkill_dir_ + "/" + name;
    if (platform::files::read_trimmed_file(entry + "/type") != "bluetooth") continue;
    if (platform::files::read_trimmed_file(entry + "/state") == "1") return true;
  }
  return false;
}

runtime::Async<std::optional<bool>> BluetoothProbe::bluez_device_connected() {
  // One limit over connect and call together: either may stall.
  runtime::Deadline deadline{query_limit_};
  // A connection the bus daemon has closed (it restarted) never works again:
  // make a new one rather than report "no device" for the rest of the run.
  if (system_bus_ && g_dbus_connection_is_closed(system_bus_.get())) system_bus_.reset();
  if (!system_bus_) {
    auto opened = co_await platform::bus::open_system_connection(deadline.cancellable());
    // A failed connect leaves system_bus_ empty, so the next probe tries again.
    if (!opened.connection) co_return std::nullopt;
    system_bus_ = std::move(opened.connection);
  }

  auto reply = co_await platform::bus::call(system_bus_.get(), "org.bluez", "/", "org.freedesktop.DBus.ObjectManager",
                                            "GetManagedObjects", nullptr, G_VARIANT_TYPE("(a{oa{sa{sv}}})"),
                                            deadline.cancellable());
  if (!reply.body) co_return std::nullopt;
  co_return bluez_any_connected(reply.body.get());
}

}  // namespace bar
