#include "platform/bus.hpp"

#include "runtime/await.hpp"

namespace platform::bus {

runtime::Async<Opened> open_session_connection(GCancellable* cancellable) {
  Opened out;
  GError* error = nullptr;
  runtime::GCharPtr address{g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error)};
  if (!address || !g_dbus_is_supported_address(address.get(), &error)) {
    out.error.reset(error);
    out.no_address = true;
    co_return out;
  }
  auto result = co_await runtime::gio(
      [&](GCancellable* c, GAsyncReadyCallback cb, gpointer data) {
        g_dbus_connection_new_for_address(
            address.get(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, c, cb, data);
      },
      cancellable);
  out.connection.reset(g_dbus_connection_new_for_address_finish(result.get(), &error));
  out.error.reset(error);
  co_return out;
}

runtime::Async<Reply> call(GDBusConnection* connection, const char* destination, const char* path,
                           const char* interface, const char* method, GVariant* params,
                           const GVariantType* reply_type, GCancellable* cancellable) {
  runtime::GVariantPtr body{params ? g_variant_ref_sink(params) : nullptr};
  auto result = co_await runtime::gio(
      [&](GCancellable* c, GAsyncReadyCallback cb, gpointer data) {
        g_dbus_connection_call(connection, destination, path, interface, method, body.get(), reply_type,
                               G_DBUS_CALL_FLAGS_NONE, -1, c, cb, data);
      },
      cancellable);
  Reply out;
  GError* error = nullptr;
  out.body.reset(g_dbus_connection_call_finish(connection, result.get(), &error));
  out.error.reset(error);
  co_return out;
}

runtime::Async<void> close(GDBusConnection* connection) {
  auto result = co_await runtime::gio([&](GCancellable* c, GAsyncReadyCallback cb, gpointer data) {
    g_dbus_connection_close(connection, c, cb, data);
  });
  (void)g_dbus_connection_close_finish(connection, result.get(), nullptr);
}

}  // namespace platform::bus
