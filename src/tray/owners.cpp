#include "tray/owners.hpp"

#include <gio/gio.h>

#include <optional>
#include <string>
#include <utility>

#include "platform/bus.hpp"
#include "runtime/channel.hpp"

namespace tray {

namespace bus = platform::bus;

namespace {

// One event of the signal stream: a name that was left without an owner, or
// the end of the stream (the connection is gone).
struct OwnerEvent {
  std::string lost_name;
  bool end = false;
};

using EventSender = runtime::Sender<OwnerEvent>;

// The name whose owner went away, or nothing for a signal that reports a new
// owner or does not decode as three strings naming valid names.
std::optional<std::string> lost_name(GVariant* parameters) {
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sss)"))) return std::nullopt;
  const char* name = nullptr;
  const char* old_owner = nullptr;
  const char* new_owner = nullptr;
  g_variant_get(parameters, "(&s&s&s)", &name, &old_owner, &new_owner);
  if (!g_dbus_is_name(name)) return std::nullopt;
  if (*old_owner != '\0' && !g_dbus_is_unique_name(old_owner)) return std::nullopt;
  if (*new_owner != '\0') return std::nullopt;  // valid or not: not a lost owner
  return std::string(name);
}

void on_name_owner_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                           GVariant* parameters, gpointer data) {
  if (auto name = lost_name(parameters)) {
    OwnerEvent event{std::move(*name), false};
    (void)static_cast<EventSender*>(data)->try_send(event);
  }
}

void on_closed(GDBusConnection*, gboolean, GError*, gpointer data) {
  OwnerEvent event{{}, true};
  (void)static_cast<EventSender*>(data)->try_send(event);
}

void delete_sender(gpointer data) { delete static_cast<EventSender*>(data); }
void delete_sender_closure(gpointer data, GClosure*) { delete_sender(data); }

// The subscription and the connection-lost handler, each feeding the task's
// event stream through a sender of its own; both go with this object.
class Subscription {
 public:
  Subscription(GDBusConnection* connection, const EventSender& tx) : connection_(connection) {
    subscription_ = g_dbus_connection_signal_subscribe(
        connection, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged", "/org/freedesktop/DBus",
        nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_name_owner_changed, new EventSender(tx), delete_sender);
    closed_handler_ = g_signal_connect_data(connection, "closed", G_CALLBACK(on_closed), new EventSender(tx),
                                            delete_sender_closure, static_cast<GConnectFlags>(0));
  }
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;
  ~Subscription() {
    g_signal_handler_disconnect(connection_, closed_handler_);
    g_dbus_connection_signal_unsubscribe(connection_, subscription_);
  }

 private:
  GDBusConnection* connection_;  // owned by the task's frame, which outlives this
  guint subscription_ = 0;
  gulong closed_handler_ = 0;
};

}  // namespace

void remove_vanished(TrayItemMap& map, RegisteredItems& items, const std::string& bus_name,
                     const bar::BarSender& app_tx) {
  map.with_lock([&](TrayItemMap::Map& entries) {
    auto entry = entries.extract(bus_name);
    if (entry.empty()) return;
    // Under the map's lock, so that no id can be recorded under this name
    // between the removal and the last of its messages, and so that the
    // list loses the name's ids together with the map: a removal that finds
    // the entry gone (the other task took it) leaves the list alone too.
    items.remove(entry.mapped());
    for (auto& id : entry.mapped()) app_tx.send(bar::TrayUpdate{bar::TrayRemove{std::move(id)}});
  });
}

runtime::Task watch_name_owners(std::shared_ptr<TrayItemMap> map, std::shared_ptr<RegisteredItems> items,
                                bar::BarSender app_tx) {
  auto opened = co_await bus::open_session_connection();
  if (!opened.connection) co_return;
  GDBusConnection* connection = opened.connection.get();

  auto [tx, rx] = runtime::channel<OwnerEvent>();
  Subscription subscription(connection, tx);
  {
    // Only the subscription's senders may keep the stream open.
    EventSender drop = std::move(tx);
  }

  while (auto event = co_await rx.recv()) {
    if (event->end) break;
    remove_vanished(*map, *items, event->lost_name, app_tx);
  }
  g_dbus_connection_close(connection, nullptr, nullptr, nullptr);
}

}  // namespace tray
