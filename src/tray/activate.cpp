/*
 * Runs one tray activation as a detached task: a session connection of its own under one deadline,
 * an Activate(0, 0) sent only when the bus name and path are valid, and then the connection
 * closed.
 */
#include "tray/activate.hpp"

#include <gio/gio.h>

#include "platform/bus.hpp"
#include "runtime/await.hpp"
#include "tray/tray_logic.hpp"

namespace tray {

namespace bus = platform::bus;

runtime::Task activate_item(std::string item_id) {
  const auto [bus_name, path] = split_item_id(item_id);
  runtime::Deadline deadline(kActivateLimit);
  auto opened = co_await bus::open_session_connection(deadline.cancellable());
  if (!opened.connection) co_return;
  GDBusConnection* connection = opened.connection.get();
  if (g_dbus_is_name(bus_name.c_str()) && g_variant_is_object_path(path.c_str())) {
    (void)co_await bus::call(connection, bus_name.c_str(), path.c_str(), ITEM_INTERFACE, "Activate",
                             g_variant_new("(ii)", 0, 0), nullptr, deadline.cancellable());
  }
  // Reached also when the id fails validation, so the opened connection is closed on that path
  // too.
  co_await bus::close(connection);
}

}  // namespace tray
