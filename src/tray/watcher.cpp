#include "tray/watcher.hpp"

#include <utility>

#include "platform/bus.hpp"
#include "runtime/fault.hpp"
#include "tray/items.hpp"
#include "tray/owners.hpp"

namespace tray {

namespace bus = platform::bus;

namespace {

constexpr char kIntrospection[] = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem">
      <arg name="service" type="s" direction="in"/>
    </method>
    <method name="RegisterStatusNotifierHost">
      <arg name="_service" type="s" direction="in"/>
    </method>
    <signal name="StatusNotifierItemRegistered">
      <arg name="service" type="s"/>
    </signal>
    <signal name="StatusNotifierItemUnregistered">
      <arg name="service" type="s"/>
    </signal>
    <signal name="StatusNotifierHostRegistered">
    </signal>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
  </interface>
</node>)";

GDBusInterfaceInfo* interface_info() {
  static GDBusInterfaceInfo* const info = bus::parse_interface(kIntrospection);
  return info;
}

// GDBus has checked the member and the argument types against the
// introspection data before these run: a wrong call never gets here.
void method_call(GDBusConnection* connection, const gchar*, const gchar*, const gchar*, const gchar* method,
                 GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  runtime::guard_callback([&] {
    auto* watcher = static_cast<StatusNotifierWatcher*>(data);
    if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
      const char* service = nullptr;
      g_variant_get(parameters, "(&s)", &service);
      watcher->register_status_notifier_item(connection, invocation, service);
    } else if (g_strcmp0(method, "RegisterStatusNotifierHost") == 0) {
      watcher->register_status_notifier_host(connection, invocation);
    } else {
      g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD,
                                            "No such method %s", method);
    }
  });
}

GVariant* get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                       GError** error, gpointer data) {
  GVariant* value = nullptr;
  runtime::guard_callback([&] {
    const auto* watcher = static_cast<const StatusNotifierWatcher*>(data);
    if (g_strcmp0(property, "IsStatusNotifierHostRegistered") == 0) {
      value = g_variant_new_boolean(TRUE);
    } else if (g_strcmp0(property, "ProtocolVersion") == 0) {
      value = g_variant_new_int32(0);
    } else if (g_strcmp0(property, "RegisteredStatusNotifierItems") == 0) {
      const auto ids = watcher->registered_status_notifier_items();
      GVariantBuilder builder;
      g_variant_builder_init(&builder, G_VARIANT_TYPE_STRING_ARRAY);
      for (const auto& id : ids) g_variant_builder_add(&builder, "s", id.c_str());
      value = g_variant_builder_end(&builder);
    } else {
      g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "No such property %s", property);
    }
  });
  return value;
}

const GDBusInterfaceVTable kVTable = {method_call, get_property, nullptr, {}};

void destroy_watcher(gpointer data) { delete static_cast<StatusNotifierWatcher*>(data); }

// The watcher object on the task's connection. When the connection is lost
// the object is released at once, which closes the registration queue and
// so ends the task's loop; otherwise it goes when the task ends.
class ServedWatcher {
 public:
  ServedWatcher(GDBusConnection* connection, std::unique_ptr<StatusNotifierWatcher> watcher,
                runtime::GErrorPtr& error)
      : connection_(connection),
        served_(std::make_unique<bus::Served>(connection,
                                              StatusNotifierWatcher::serve(connection, std::move(watcher), error))) {
    if (!served()) return;
    closed_handler_ = g_signal_connect_data(connection, "closed", G_CALLBACK(on_closed), served_.get(), nullptr,
                                            static_cast<GConnectFlags>(0));
  }
  ServedWatcher(const ServedWatcher&) = delete;
  ServedWatcher& operator=(const ServedWatcher&) = delete;
  ~ServedWatcher() {
    if (closed_handler_ != 0) g_signal_handler_disconnect(connection_, closed_handler_);
    served_->unserve();
    g_dbus_connection_close(connection_, nullptr, nullptr, nullptr);
  }
  bool served() const { return served_->serving(); }

 private:
  static void on_closed(GDBusConnection*, gboolean, GError*, gpointer data) {
    static_cast<bus::Served*>(data)->unserve();
  }

  GDBusConnection* connection_;  // owned by the task's frame, which outlives this
  std::unique_ptr<bus::Served> served_;  // on the heap: the "closed" handler holds its address
  gulong closed_handler_ = 0;
};

// An item that leaves while it is being read loses its owner before its id
// is recorded, and the name-owner task, finding nothing under the name then,
// had nothing to remove: the button would stay for good (unique names never
// come back), and so would the listed id. Asked after the record, the bus
// answers "no owner" only once it has sent that task the name's
// NameOwnerChanged, so whichever of the two takes the entry first removes it
// and the other finds nothing.
runtime::Async<void> drop_if_owner_gone(GDBusConnection* connection, const std::string& bus_name,
                                        TrayItemMap& map, RegisteredItems& items, bar::BarSender& app_tx) {
  if (!g_dbus_is_name(bus_name.c_str())) co_return;
  auto reply = co_await bus::call(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                  "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", bus_name.c_str()),
                                  G_VARIANT_TYPE("(b)"), nullptr);
  gboolean has_owner = TRUE;
  if (reply.body) g_variant_get(reply.body.get(), "(b)", &has_owner);
  if (has_owner) co_return;
  remove_vanished(map, items, bus_name, app_tx);
}

}  // namespace

StatusNotifierWatcher::StatusNotifierWatcher(std::shared_ptr<RegisteredItems> items,
                                             runtime::Sender<ItemAddress> item_tx)
    : items_(std::move(items)), item_tx_(std::move(item_tx)) {}

guint StatusNotifierWatcher::serve(GDBusConnection* connection, std::unique_ptr<StatusNotifierWatcher> watcher,
                                   runtime::GErrorPtr& error) {
  return bus::serve(connection, WATCHER_PATH, interface_info(), kVTable, watcher.release(), destroy_watcher, error);
}

std::vector<std::string> StatusNotifierWatcher::registered_status_notifier_items() const { return items_->ids(); }

void StatusNotifierWatcher::register_status_notifier_item(GDBusConnection* connection,
                                                          GDBusMethodInvocation* invocation, const char* service) {
  const char* sender = g_dbus_method_invocation_get_sender(invocation);
  auto address = split_service(service, sender ? sender : "");
  // The signal is queued on the connection before the method return below,
  // so peers always see it first.
  items_->add(connection, address.first + address.second);
  // Unbounded: never waits. A closed queue drops the pair.
  (void)item_tx_.try_send(address);
  // GDBus sends nothing when the caller asked for no reply.
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

void StatusNotifierWatcher::register_status_notifier_host(GDBusConnection* connection,
                                                          GDBusMethodInvocation* invocation) {
  (void)g_dbus_connection_emit_signal(connection, nullptr, WATCHER_PATH, WATCHER_BUS_NAME,
                                      "StatusNotifierHostRegistered", nullptr, nullptr);
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

runtime::Task run_watcher(runtime::Sender<ItemAddress> item_tx, runtime::Receiver<ItemAddress> item_rx,
                          std::shared_ptr<TrayItemMap> map, std::shared_ptr<RegisteredItems> items,
                          bar::BarSender app_tx) {
  const std::string failed = std::string("failed to register ") + WATCHER_BUS_NAME + ": ";
  auto opened = co_await bus::open_session_connection();
  if (opened.no_address) throw runtime::Fault(runtime::error_message(opened.error.get()));
  if (!opened.connection) throw runtime::Fault(failed + runtime::error_message(opened.error.get()));
  GDBusConnection* connection = opened.connection.get();

  items->attach(connection);
  runtime::GErrorPtr serve_error;
  ServedWatcher served(connection, std::make_unique<StatusNotifierWatcher>(items, std::move(item_tx)), serve_error);
  if (!served.served()) throw runtime::Fault(failed + runtime::error_message(serve_error.get()));
  if (auto refused = co_await bus::claim_name(connection, WATCHER_BUS_NAME)) throw runtime::Fault(failed + *refused);

  while (auto registration = co_await item_rx.recv()) {
    auto& [bus_name, path] = *registration;
    auto look = co_await fetch_item(connection, bus_name, path);
    std::string id = bus_name + path;
    map->with_lock([&](TrayItemMap::Map& entries) { entries[bus_name].push_back(id); });
    app_tx.send(bar::TrayUpdate{bar::TrayAdd{std::move(id), std::move(look.icon), std::move(look.title)}});
    co_await drop_if_owner_gone(connection, bus_name, *map, *items, app_tx);
  }
}

}  // namespace tray
