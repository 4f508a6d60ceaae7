/*
 * Wraps GDBus as coroutines: opening a session or system connection, calling methods, closing,
 * registering objects and claiming a well-known name. Each async step hands a GIO start function
 * to `runtime::gio`, then passes the result to the matching finish function. Failures are stored
 * as a `GError` in the returned struct rather than thrown. Only `parse_interface` throws
 * `runtime::Fault`.
 */
#include "platform/bus.hpp"

#include "runtime/await.hpp"
#include "runtime/fault.hpp"

namespace platform::bus {

namespace {

// D-Bus RequestName flags 1, 2 and 4 combined.
constexpr guint32 kNameFlags = 7;  // allow replacement | replace existing | do not queue
// RequestName reply codes; 2 (queued) and 3 (exists) mean the name was not obtained.
constexpr guint32 kPrimaryOwner = 1;
constexpr guint32 kAlreadyOwner = 4;

runtime::Async<Opened> open_connection(GBusType type, GCancellable* cancellable) {
  Opened out;
  GError* error = nullptr;
  runtime::GCharPtr address{g_dbus_address_get_for_bus_sync(type, nullptr, &error)};
  // Whichever call failed left its error in `error`; `no_address` tells the caller that no
  // connection attempt was made.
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
  // On failure the connection is null and `error` says why.
  out.connection.reset(g_dbus_connection_new_for_address_finish(result.get(), &error));
  out.error.reset(error);
  co_return out;
}

}  // namespace

runtime::Async<Opened> open_session_connection(GCancellable* cancellable) {
  return open_connection(G_BUS_TYPE_SESSION, cancellable);
}

runtime::Async<Opened> open_system_connection(GCancellable* cancellable) {
  return open_connection(G_BUS_TYPE_SYSTEM, cancellable);
}

runtime::Async<Reply> call(GDBusConnection* connection, const char* destination, const char* path,
                           const char* interface, const char* method, GVariant* params,
                           const GVariantType* reply_type, GCancellable* cancellable) {
  // Takes ownership of a floating `params`, such as the one from `g_variant_new` in `claim_name`,
  // so it stays alive across the await and is released afterwards.
  runtime::GVariantPtr body{params ? g_variant_ref_sink(params) : nullptr};
  auto result = co_await runtime::gio(
      [&](GCancellable* c, GAsyncReadyCallback cb, gpointer data) {
        g_dbus_connection_call(connection, destination, path, interface, method, body.get(), reply_type,
                               G_DBUS_CALL_FLAGS_NONE, -1, c, cb, data);
      },
      cancellable);
  Reply out;
  GError* error = nullptr;
  // Null when the call fails, including a reply that does not match `reply_type`.
  out.body.reset(g_dbus_connection_call_finish(connection, result.get(), &error));
  out.error.reset(error);
  co_return out;
}

runtime::Async<void> close(GDBusConnection* connection) {
  // Errors while closing are discarded; nothing is reported.
  auto result = co_await runtime::gio([&](GCancellable* c, GAsyncReadyCallback cb, gpointer data) {
    g_dbus_connection_close(connection, c, cb, data);
  });
  (void)g_dbus_connection_close_finish(connection, result.get(), nullptr);
}

GDBusInterfaceInfo* parse_interface(const char* xml) {
  GError* raw = nullptr;
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml, &raw);
  runtime::GErrorPtr error{raw};
  if (!node) throw runtime::Fault("introspection text: " + runtime::error_message(error.get()));
  // Only the first interface is used; the node is freed before the throw so it does not leak.
  if (!node->interfaces || !node->interfaces[0]) {
    g_dbus_node_info_unref(node);
    throw runtime::Fault("introspection text declares no interface");
  }
  for (GDBusMethodInfo** method = node->interfaces[0]->methods; method && *method; ++method) {
    for (GDBusArgInfo** arg = (*method)->out_args; arg && *arg; ++arg) {
      g_free((*arg)->name);
      (*arg)->name = nullptr;
    }
  }
  // The interface outlives its node: the caller keeps it for good.
  GDBusInterfaceInfo* interface = g_dbus_interface_info_ref(node->interfaces[0]);
  g_dbus_node_info_unref(node);
  return interface;
}

guint serve(GDBusConnection* connection, const char* path, GDBusInterfaceInfo* interface,
            const GDBusInterfaceVTable& vtable, gpointer data, GDestroyNotify free_data, runtime::GErrorPtr& error) {
  GError* raw = nullptr;
  // Returns 0 with `error` set on failure; a nonzero id is what `unserve` later removes.
  const guint id = g_dbus_connection_register_object(connection, path, interface, &vtable, data, free_data, &raw);
  error.reset(raw);
  return id;
}

void Served::unserve() {
  // An id of 0 means nothing is registered, so a second call does nothing.
  if (id_ != 0) g_dbus_connection_unregister_object(connection_, id_);
  id_ = 0;
}

runtime::Async<std::optional<std::string>> claim_name(GDBusConnection* connection, const char* name) {
  auto reply = co_await call(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                             "RequestName", g_variant_new("(su)", name, kNameFlags), G_VARIANT_TYPE("(u)"), nullptr);
  // The error text means the call itself failed; a returned `nullopt` means the name is ours.
  if (!reply.body) co_return runtime::error_message(reply.error.get());
  guint32 answer = 0;
  g_variant_get(reply.body.get(), "(u)", &answer);
  if (answer == kPrimaryOwner || answer == kAlreadyOwner) co_return std::nullopt;
  // For example, answer 3 yields "... (RequestName answered 3)".
  co_return "the name is owned by another connection that does not allow replacement (RequestName answered " +
      std::to_string(answer) + ")";
}

}  // namespace platform::bus
