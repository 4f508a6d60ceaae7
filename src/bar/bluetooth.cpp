#include "bar/bluetooth.hpp"

#include <utility>

#include "bar/stats_files.hpp"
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
  if (!bluetooth_radio_on()) co_return assets::kBluetoothOff;
  const std::optional<bool> connected = co_await bluez_device_connected();
  co_return connected.value_or(false) ? assets::kBluetoothConnected : assets::kBluetooth;
}

bool BluetoothProbe::bluetooth_radio_on() const {
  const auto entries = list_folder(rfkill_dir_);
  if (!entries) return false;
  for (const auto& name : *entries) {
    const std::string entry = rfkill_dir_ + "/" + name;
    if (read_trimmed_file(entry + "/type") != "bluetooth") continue;
    if (read_trimmed_file(entry + "/state") == "1") return true;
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
    GError* raw_error = nullptr;
    runtime::GCharPtr address{g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, &raw_error)};
    runtime::GErrorPtr address_error{raw_error};
    if (!address) co_return std::nullopt;
    auto connected = co_await runtime::gio(
        [&address](GCancellable* cancellable, GAsyncReadyCallback done, gpointer data) {
          g_dbus_connection_new_for_address(
              address.get(),
              static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
              nullptr, cancellable, done, data);
        },
        deadline.cancellable());
    raw_error = nullptr;
    runtime::GObjectPtr<GDBusConnection> connection{g_dbus_connection_new_for_address_finish(connected.get(), &raw_error)};
    runtime::GErrorPtr connect_error{raw_error};
    if (!connection) co_return std::nullopt;
    system_bus_ = std::move(connection);
  }

  GDBusConnection* bus = system_bus_.get();
  auto called = co_await runtime::gio(
      [bus](GCancellable* cancellable, GAsyncReadyCallback done, gpointer data) {
        g_dbus_connection_call(bus, "org.bluez", "/", "org.freedesktop.DBus.ObjectManager", "GetManagedObjects",
                               nullptr, G_VARIANT_TYPE("(a{oa{sa{sv}}})"), G_DBUS_CALL_FLAGS_NONE, -1, cancellable,
                               done, data);
      },
      deadline.cancellable());
  GError* raw_error = nullptr;
  runtime::GVariantPtr reply{g_dbus_connection_call_finish(bus, called.get(), &raw_error)};
  runtime::GErrorPtr call_error{raw_error};
  if (!reply) co_return std::nullopt;
  co_return bluez_any_connected(reply.get());
}

}  // namespace bar
