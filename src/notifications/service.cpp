#include "notifications/service.hpp"

#include <gio/gio.h>

#include <coroutine>
#include <string>
#include <string_view>
#include <utility>

#include "notifications/choice.hpp"
#include "platform/bus.hpp"
#include "platform/text.hpp"
#include "runtime/fault.hpp"
#include "runtime/handles.hpp"
#include "runtime/runtime.hpp"

namespace notifications {

namespace {

using runtime::Fault;
using runtime::GErrorPtr;
using runtime::GObjectPtr;
using runtime::GVariantPtr;

constexpr const char* kBusName = "org.freedesktop.Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
constexpr const char* kNotifySignature = "susssasa{sv}i";
constexpr const char* kObjectPath = "/org/freedesktop/Notifications";
constexpr const char* kClaimFault = "failed to claim org.freedesktop.Notifications on D-Bus session bus";

// Out arguments carry no name. GDBus renders the introspection document
// from this, and checks every call's arguments against it before our
// handler runs.
constexpr const char* kIntrospection = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg name="app_name" type="s" direction="in"/>
      <arg name="replaces_id" type="u" direction="in"/>
      <arg name="_app_icon" type="s" direction="in"/>
      <arg name="summary" type="s" direction="in"/>
      <arg name="body" type="s" direction="in"/>
      <arg name="_actions" type="as" direction="in"/>
      <arg name="_hints" type="a{sv}" direction="in"/>
      <arg name="expire_timeout" type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification">
      <arg name="id" type="u" direction="in"/>
    </method>
    <method name="GetCapabilities">
      <arg type="as" direction="out"/>
    </method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/>
      <arg type="s" direction="out"/>
      <arg type="s" direction="out"/>
      <arg type="s" direction="out"/>
    </method>
  </interface>
</node>
)";

GDBusInterfaceInfo* interface_info() {
  static GDBusInterfaceInfo* const info = platform::bus::parse_interface(kIntrospection);
  return info;
}

[[noreturn]] void claim_fault(const std::string& why) { throw Fault(std::string(kClaimFault) + ": " + why); }

// Starts a method-call task right here, inside the GDBus callback on the
// worker, rather than one main-loop turn later: it runs until its first wait.
void start_now(runtime::Task task) { task.release().resume(); }

// Only what a card can show of the text is copied out of the message: a
// megabyte body is never copied, queued or kept.
std::string shown_arg(GVariant* params, gsize index) {
  GVariantPtr child{g_variant_get_child_value(params, index)};
  gsize length = 0;
  const gchar* text = g_variant_get_string(child.get(), &length);
  return platform::text::shown_text(std::string_view(text, length));
}

// Marks a call that the connection filter counted in `handed_on`; the
// method task that queues it counts it out again.
GQuark handed_on_quark() {
  static const GQuark quark = g_quark_from_static_string("quorlane-notification-handed-on");
  return quark;
}

void mark_handed_on(GDBusMessage* message, NotificationServer& server) {
  server.handed_on.fetch_add(1);
  g_object_set_qdata(G_OBJECT(message), handed_on_quark(), GINT_TO_POINTER(1));
}

void count_out(GDBusMethodInvocation* invocation, NotificationServer& server) {
  if (g_object_get_qdata(G_OBJECT(g_dbus_method_invocation_get_message(invocation)), handed_on_quark())) {
    server.handed_on.fetch_sub(1);
  }
}

// Show for a Notify whose arguments are `params` ("(susssasa{sv}i)"); the id
// is left for the caller to choose.
Show show_for(GVariant* params) {
  gint32 expire_timeout = 0;
  g_variant_get_child(params, 7, "i", &expire_timeout);
  return Show{0, shown_arg(params, 0), shown_arg(params, 3), shown_arg(params, 4),
              choose_timeout_ms(expire_timeout)};
}

guint32 replaces_id_of(GVariant* params) {
  guint32 replaces_id = 0;
  g_variant_get_child(params, 1, "u", &replaces_id);
  return replaces_id;
}

// `invocation` is ours until a return_* call consumes it.
runtime::Task notify(std::shared_ptr<NotificationServer> server, GDBusMethodInvocation* invocation) {
  GVariant* params = g_dbus_method_invocation_get_parameters(invocation);
  Show show = show_for(params);
  // The id is fixed before any wait, so a call that waits for room still
  // owns the id it will answer.
  const std::uint32_t id = choose_id(server->next_id, replaces_id_of(params));
  show.id = id;
  // A closed queue drops the card; the client still gets its id.
  (void)co_await server->tx.send(PopupMsg{std::move(show)});
  count_out(invocation, *server);
  // Returns nothing on the wire when the caller asked for no reply.
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
}

runtime::Task close_notification(std::shared_ptr<NotificationServer> server, GDBusMethodInvocation* invocation) {
  guint32 id = 0;
  g_variant_get(g_dbus_method_invocation_get_parameters(invocation), "(u)", &id);
  (void)co_await server->tx.send(PopupMsg{Close{id}});
  count_out(invocation, *server);
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

// Queues the card of a well-typed Notify `call` and answers it, if the queue
// has room right now; false leaves the call untouched (no id taken).
bool notify_at_once(GDBusConnection* connection, GDBusMessage* call, NotificationServer& server) {
  GVariant* params = g_dbus_message_get_body(call);
  const guint32 replaces_id = replaces_id_of(params);
  PopupMsg msg{show_for(params)};
  std::uint32_t id = 0;
  const auto sent = server.tx.try_send(msg, [&](PopupMsg& queued) {
    id = choose_id(server.next_id, replaces_id);
    std::get<Show>(queued).id = id;
  });
  if (sent != runtime::TrySend::Sent) return false;
  if (!(g_dbus_message_get_flags(call) & G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED)) {
    GObjectPtr<GDBusMessage> reply{g_dbus_message_new_method_reply(call)};
    g_dbus_message_set_body(reply.get(), g_variant_new("(u)", id));
    // Fails only once the connection is closed, when nobody is left to answer.
    (void)g_dbus_connection_send_message(connection, reply.get(), G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
  }
  return true;
}

// Runs on GDBus's own thread for every message, before the method dispatch.
// A Notify that finds room in the queue is answered right here: a card costs
// no trip through the runtime worker and back, so it is answered about as
// fast as the bus's own Peer.Ping. Everything else goes on to the object,
// where GDBus checks it and the method tasks carry it out in arrival order.
GDBusMessage* on_incoming(GDBusConnection* connection, GDBusMessage* message, gboolean incoming,
                          gpointer user_data) {
  if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL ||
      g_strcmp0(g_dbus_message_get_path(message), kObjectPath) != 0 ||
      g_strcmp0(g_dbus_message_get_interface(message), kInterface) != 0) {
    return message;
  }
  runtime::guard_callback([&] {
    auto& server = **static_cast<std::shared_ptr<NotificationServer>*>(user_data);
    // GDBus refuses method calls without a member, and a call without
    // arguments has an empty signature; a null is still read as empty.
    const char* member_text = g_dbus_message_get_member(message);
    const char* signature_text = g_dbus_message_get_signature(message);
    const std::string_view member{member_text ? member_text : ""};
    const std::string_view signature{signature_text ? signature_text : ""};
    if (member == "Notify" && signature == kNotifySignature) {
      // Only this thread adds to handed_on, so a zero seen here stays zero
      // until this call is done: no earlier call is waiting to be queued.
      if (server.handed_on.load() == 0 && notify_at_once(connection, message, server)) {
        g_clear_object(&message);
      } else {
        mark_handed_on(message, server);
      }
    } else if (member == "CloseNotification" && signature == "u") {
      mark_handed_on(message, server);
    }
  });
  return message;
}

void get_capabilities(GDBusMethodInvocation* invocation) {
  const gchar* capabilities[] = {"body"};
  g_dbus_method_invocation_return_value(invocation,
                                        g_variant_new("(@as)", g_variant_new_strv(capabilities, 1)));
}

void get_server_information(GDBusMethodInvocation* invocation) {
  g_dbus_method_invocation_return_value(invocation,
                                        g_variant_new("(ssss)", "quorlane", "vintorse", "0.1.2", "1.2"));
}

// Runs on the worker: the connection was made there. GDBus has already
// answered unknown members and arguments of the wrong types with its own
// errors, so only well-typed calls of the four methods arrive here.
void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant*,
                    GDBusMethodInvocation* invocation, gpointer user_data) {
  runtime::guard_callback([&] {
    auto* server = static_cast<NotificationServer*>(user_data);
    const std::string_view name{method};
    if (name == "Notify") {
      start_now(notify(server->shared_from_this(), invocation));
    } else if (name == "CloseNotification") {
      start_now(close_notification(server->shared_from_this(), invocation));
    } else if (name == "GetCapabilities") {
      get_capabilities(invocation);
    } else if (name == "GetServerInformation") {
      get_server_information(invocation);
    } else {
      g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD,
                                            "No such method \xe2\x80\x9c%s\xe2\x80\x9d", method);
    }
  });
}

const GDBusInterfaceVTable kVtable{on_method_call, nullptr, nullptr, {}};

// Keeps the connection filter installed while it lives. The filter holds its
// own reference to the server: GDBus may still be running it on its thread
// after removal, and drops the reference only once it is done.
class Filter {
 public:
  Filter(GDBusConnection* connection, std::shared_ptr<NotificationServer> server)
      : connection_(connection),
        id_(g_dbus_connection_add_filter(connection, on_incoming, new std::shared_ptr<NotificationServer>(std::move(server)),
                                         [](gpointer data) { delete static_cast<std::shared_ptr<NotificationServer>*>(data); })) {}
  Filter(const Filter&) = delete;
  Filter& operator=(const Filter&) = delete;
  ~Filter() { g_dbus_connection_remove_filter(connection_, id_); }

 private:
  GDBusConnection* connection_;
  guint id_;
};

// `co_await connection_closed(c)`: resumes, on the awaiting task's context,
// once the bus has closed `c` (GDBus emits "closed" on the context that made
// the connection).
class ClosedAwaiter {
 public:
  explicit ClosedAwaiter(GDBusConnection* connection) : connection_(connection) {}
  bool await_ready() const noexcept { return g_dbus_connection_is_closed(connection_); }
  void await_suspend(std::coroutine_handle<> handle) {
    handle_ = handle;
    handler_ = g_signal_connect(connection_, "closed", G_CALLBACK(&ClosedAwaiter::on_closed), this);
  }
  void await_resume() noexcept {
    if (handler_) g_signal_handler_disconnect(connection_, handler_);
  }

 private:
  static void on_closed(GDBusConnection*, gboolean, GError*, gpointer self) {
    auto* me = static_cast<ClosedAwaiter*>(self);
    // Resumed from the main loop, not from inside the signal emission.
    runtime::schedule(runtime::current_context(), me->handle_);
  }
  GDBusConnection* connection_;
  std::coroutine_handle<> handle_;
  gulong handler_ = 0;
};

}  // namespace

runtime::Task run_notification_server(runtime::Sender<PopupMsg> tx) {
  auto server = std::make_shared<NotificationServer>(std::move(tx));

  auto opened = co_await platform::bus::open_session_connection();
  if (opened.no_address) throw Fault(runtime::error_message(opened.error.get()));
  if (!opened.connection) claim_fault(runtime::error_message(opened.error.get()));
  GDBusConnection* connection = opened.connection.get();

  // Served before the name is requested, so a call that arrives as soon as
  // the name is ours finds the object. The object's data is a plain pointer
  // to the server, which this task keeps alive for as long as it is served;
  // calls already started hold their own reference.
  GErrorPtr serve_error;
  const guint served_id = platform::bus::serve(connection, kObjectPath, interface_info(), kVtable, server.get(),
                                               nullptr, serve_error);
  if (served_id == 0) claim_fault(runtime::error_message(serve_error.get()));
  platform::bus::Served served{connection, served_id};
  Filter filter{connection, server};

  if (auto refused = co_await platform::bus::claim_name(connection, kBusName)) claim_fault(*refused);

  // A later takeover of the name goes unnoticed: the object stays served on
  // this connection. Only the bus going away ends the service; the object
  // and with it the queue's sending end are then released.
  co_await ClosedAwaiter{connection};
}

}  // namespace notifications
