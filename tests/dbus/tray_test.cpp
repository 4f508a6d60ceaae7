// The tray against a private session bus: the watcher as peers see it, item
// reading, removal of vanished items and activation, with the bar's side
// read from a real App input queue on the test thread.
#include <fcntl.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "bar/messages.hpp"
#include "bar/sender.hpp"
#include "env_var.hpp"
#include "main_loop.hpp"
#include "private_bus.hpp"
#include "runtime/channel.hpp"
#include "runtime/handles.hpp"
#include "runtime/runtime.hpp"
#include "runtime/task.hpp"
#include "tray/items.hpp"
#include "tray/tray.hpp"

using namespace std::chrono_literals;
using quorlane::test::run_main_context_for;
using quorlane::test::run_main_context_until;
using runtime::GVariantPtr;

namespace {

// The watcher's bus name also serves as its interface name in every call below.
constexpr char kWatcher[] = "org.kde.StatusNotifierWatcher";
constexpr char kWatcherPath[] = "/StatusNotifierWatcher";

// An icon as text, so that cases compare in one line and print readably.
std::string describe(const std::optional<bar::TrayIcon>& icon) {
  if (!icon) return "none";
  if (const auto* n = std::get_if<bar::TrayIconName>(&*icon)) return "name " + n->name;
  const auto& p = std::get<bar::TrayIconPixels>(*icon);
  std::string out = "pixels " + std::to_string(p.width) + "x" + std::to_string(p.height) + ":";
  for (auto b : p.data) out += std::to_string(b) + ",";
  return out;
}

// This takes ownership of a floating value (or adds a reference to a non-floating one), so the
// GVariantPtr's single unref balances it.
GVariantPtr sunk(GVariant* v) { return GVariantPtr{g_variant_ref_sink(v)}; }

// Returns the remote D-Bus error name, or "" when there is no error or the error did not come from
// a remote peer.
std::string error_name(GError* error) {
  runtime::GCharPtr name{error ? g_dbus_error_get_remote_error(error) : nullptr};
  return name ? name.get() : "";
}

// A connection of the test's own, dispatching on the test thread's context.
runtime::GObjectPtr<GDBusConnection> connect(const quorlane::test::PrivateBus& bus) {
  // With these flags the connection authenticates and says Hello to the bus, so it gets a unique
  // name. A failure is recorded and an empty pointer is returned.
  GError* error = nullptr;
  auto* c = g_dbus_connection_new_for_address_sync(
      bus.address().c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  EXPECT_NE(c, nullptr) << runtime::error_message(error);
  g_clear_error(&error);
  return runtime::GObjectPtr<GDBusConnection>{c};
}

// Any floating params are consumed by the call. The result is null on failure or after the 10 s
// timeout, with details in *error when one is passed.
GVariantPtr call(GDBusConnection* c, const char* dest, const char* path, const char* iface, const char* method,
                 GVariant* params, GError** error = nullptr) {
  return GVariantPtr{g_dbus_connection_call_sync(c, dest, path, iface, method, params, nullptr,
                                                 G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, error)};
}

// Returns the RequestName reply code, or 0 if the call failed. The tests pass the standard flags 1
// (allow replacement), 2 (replace existing) and 4 (do not queue), and expect 1, meaning primary
// owner.
guint32 request_name(GDBusConnection* c, const char* name, guint32 flags) {
  auto reply = call(c, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                    g_variant_new("(su)", name, flags));
  guint32 result = 0;
  if (reply) g_variant_get(reply.get(), "(u)", &result);
  return result;
}

// A failed call counts as no owner.
bool has_owner(GDBusConnection* c, const char* name) {
  auto reply = call(c, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                    g_variant_new("(s)", name));
  gboolean owned = FALSE;
  if (reply) g_variant_get(reply.get(), "(b)", &owned);
  return owned;
}

// A tray item served by the test itself. It answers the properties
// interface on its own (not through GDBus's property machinery) so a test
// decides exactly what GetAll and Get return, or that they never answer.
class FakeItem {
 public:
  struct Config {
    std::map<std::string, GVariant*> all = {};  // GetAll's answer (floating values)
    std::map<std::string, GVariant*> get = {};  // only through Get
    // When getall_fails is set, GetAll answers with a D-Bus error. When hang is set, GetAll is
    // never answered at all.
    bool getall_fails = false;
    bool hang = false;
  };

  // The constructor sinks the floating config values into owned maps, then registers both
  // interfaces at each given path. The node info is static, so it is parsed once and shared by
  // every FakeItem.
  FakeItem(const quorlane::test::PrivateBus& bus, Config config, std::vector<std::string> paths = {"/StatusNotifierItem"})
      : connection_(connect(bus)), hang_(config.hang), getall_fails_(config.getall_fails) {
    for (auto& [k, v] : config.all) all_[k] = sunk(v);
    for (auto& [k, v] : config.get) get_[k] = sunk(v);
    static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(R"(<node>
      <interface name="org.freedesktop.DBus.Properties">
        <method name="GetAll"><arg type="s" direction="in"/><arg type="a{sv}" direction="out"/></method>
        <method name="Get"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
      </interface>
      <interface name="org.kde.StatusNotifierItem">
        <method name="Activate"><arg type="i" direction="in"/><arg type="i" direction="in"/></method>
      </interface></node>)",
                                                              nullptr);
    static const GDBusInterfaceVTable vtable = {&FakeItem::on_call, nullptr, nullptr, {}};
    for (const auto& path : paths) {
      // The bound of 2 matches the two interfaces in the XML above: Properties first, then the
      // item interface.
      for (int i = 0; i < 2; ++i) {
        g_dbus_connection_register_object(connection_.get(), path.c_str(), node->interfaces[i], &vtable, this,
                                          nullptr, nullptr);
      }
    }
  }
  // Held invocations are released unanswered. Closing then makes the bus see this peer leave.
  ~FakeItem() {
    for (auto* inv : held_) g_object_unref(inv);
    close();
  }

  GDBusConnection* connection() const { return connection_.get(); }
  std::string unique_name() const { return g_dbus_connection_get_unique_name(connection_.get()); }
  const std::vector<std::string>& calls() const { return calls_; }

  /// Registers with the watcher; the reply (or error name) comes back.
  std::string register_as(const std::string& service) {
    GError* error = nullptr;
    auto reply = call(connection_.get(), kWatcher, kWatcherPath, kWatcher, "RegisterStatusNotifierItem",
                      g_variant_new("(s)", service.c_str()), &error);
    std::string outcome = reply ? "ok" : error_name(error);
    g_clear_error(&error);
    return outcome;
  }

  // Tests call this to make the bus report the connection gone. The is_closed check lets the
  // destructor call it again harmlessly.
  void close() {
    if (connection_ && !g_dbus_connection_is_closed(connection_.get())) {
      g_dbus_connection_close_sync(connection_.get(), nullptr, nullptr);
    }
  }

 private:
  // Calls are dispatched on the test thread's context, where the connection was made. Activate is
  // recorded as "Activate x y path", GetAll answers from all_, and any other method is treated as
  // Get.
  static void on_call(GDBusConnection*, const gchar*, const gchar* path, const gchar*, const gchar* method,
                      GVariant* params, GDBusMethodInvocation* inv, gpointer data) {
    auto* self = static_cast<FakeItem*>(data);
    if (g_strcmp0(method, "Activate") == 0) {
      gint32 x = -1, y = -1;
      g_variant_get(params, "(ii)", &x, &y);
      self->calls_.push_back("Activate " + std::to_string(x) + " " + std::to_string(y) + " " + path);
      g_dbus_method_invocation_return_value(inv, nullptr);
      return;
    }
    if (g_strcmp0(method, "GetAll") == 0) {
      self->calls_.push_back("GetAll");
      // A held invocation leaves the caller waiting until its own limit runs out.
      if (self->hang_) {
        self->held_.push_back(inv);  // the handler owns it until it answers
        return;
      }
      if (self->getall_fails_) {
        g_dbus_method_invocation_return_dbus_error(inv, "org.example.Error.Broken", "broken");
        return;
      }
      GVariantBuilder b;
      g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
      // The builder takes its own reference to each stored value, which stays owned by all_.
      // g_variant_new then consumes the builder's contents.
      for (const auto& [k, v] : self->all_) g_variant_builder_add(&b, "{sv}", k.c_str(), v.get());
      g_dbus_method_invocation_return_value(inv, g_variant_new("(a{sv})", &b));
      return;
    }
    const char* iface = nullptr;
    const char* name = nullptr;
    // Get's arguments are the interface and the property name, borrowed from params without
    // copying.
    g_variant_get(params, "(&s&s)", &iface, &name);
    self->calls_.push_back(std::string("Get ") + name);
    auto it = self->get_.find(name);
    // A property absent from get_ is refused, but it is still recorded in calls_, so tests see
    // every property that was asked for.
    if (it == self->get_.end()) {
      g_dbus_method_invocation_return_dbus_error(inv, "org.freedesktop.DBus.Error.UnknownProperty", name);
    } else {
      g_dbus_method_invocation_return_value(inv, g_variant_new("(v)", it->second.get()));
    }
  }

  runtime::GObjectPtr<GDBusConnection> connection_;
  bool hang_;
  bool getall_fails_;
  std::map<std::string, GVariantPtr> all_;
  std::map<std::string, GVariantPtr> get_;
  // Entries are appended in arrival order, and tests compare them with an exact expected sequence.
  std::vector<std::string> calls_;  // test thread only
  // These are GetAll calls left unanswered while hang is set.
  std::vector<GDBusMethodInvocation*> held_;
};

// Every message on the bus, as a monitor sees it (BecomeMonitor).
class BusMonitor {
 public:
  // Only header fields are copied, since the message itself is dropped inside the filter.
  struct Seen {
    GDBusMessageType type;
    std::string member;
    guint32 serial;
    guint32 reply_serial;
    std::string sender;
  };

  explicit BusMonitor(const quorlane::test::PrivateBus& bus) : connection_(connect(bus)) {
    // The filter is installed before BecomeMonitor, but monitoring_ stays false until its reply
    // arrives. That keeps the filter from swallowing the reply the synchronous call is waiting
    // for.
    g_dbus_connection_add_filter(connection_.get(), &BusMonitor::filter, this, nullptr);
    auto reply = call(connection_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                      "org.freedesktop.DBus.Monitoring", "BecomeMonitor", g_variant_new("(asu)", nullptr, 0u));
    EXPECT_TRUE(reply);
    monitoring_ = true;
  }
  ~BusMonitor() { g_dbus_connection_close_sync(connection_.get(), nullptr, nullptr); }

  // Returns a copy made under the lock, because the filter keeps appending from GDBus's thread.
  std::vector<Seen> seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  // Runs on GDBus's own thread. Seen messages are swallowed: GDBus would
  // answer the method calls it sees, and a monitor that sends is cut off.
  static GDBusMessage* filter(GDBusConnection*, GDBusMessage* m, gboolean incoming, gpointer data) {
    // Outgoing messages pass through untouched. Returning nullptr means the filter owns the
    // incoming message, so it drops the reference itself.
    if (incoming && self_monitoring(data)) {
      auto* self = static_cast<BusMonitor*>(data);
      const char* member = g_dbus_message_get_member(m);
      const char* sender = g_dbus_message_get_sender(m);
      std::lock_guard lock(self->mutex_);
      self->seen_.push_back({g_dbus_message_get_message_type(m), member ? member : "", g_dbus_message_get_serial(m),
                             g_dbus_message_get_reply_serial(m), sender ? sender : ""});
      g_object_unref(m);
      return nullptr;
    }
    return m;
  }
  // An atomic load is used because this runs on GDBus's thread while the constructor sets the flag
  // on the test thread.
  static bool self_monitoring(gpointer data) { return static_cast<BusMonitor*>(data)->monitoring_.load(); }
  runtime::GObjectPtr<GDBusConnection> connection_;
  std::atomic<bool> monitoring_{false};  // set once BecomeMonitor has answered
  mutable std::mutex mutex_;
  std::vector<Seen> seen_;
};

// Standard error, redirected into a file that the test can read while the
// worker writes to it.
class StderrFile {
 public:
  // Buffered output is flushed so it goes to the real stderr. Descriptor 2 is saved, pointed at a
  // fresh unique temp file, and the extra descriptor is closed since fd 2 now holds the file.
  StderrFile() {
    std::fflush(stderr);
    saved_ = dup(2);
    char path[] = "/tmp/tray-stderr.XXXXXX";
    const int fd = mkstemp(path);
    path_ = path;
    dup2(fd, 2);
    ::close(fd);
  }
  // Flushing before dup2 sends any pending output to the file rather than to the restored stderr.
  // The temp file is then removed.
  ~StderrFile() {
    std::fflush(stderr);
    dup2(saved_, 2);
    ::close(saved_);
    std::remove(path_.c_str());
  }
  // Reopens the file by path on each call, so repeated calls see everything written so far.
  std::string text() const {
    std::ifstream in(path_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

 private:
  int saved_;
  std::string path_;
};

// The App side of the queue: a task on the test thread collects messages.
struct Inbox {
  runtime::Receiver<bar::BarMsg> rx;
  std::vector<bar::BarMsg> msgs;
};

// Appends each message until recv yields nothing, which happens once the channel closes and every
// sender has gone.
runtime::Task collect(std::shared_ptr<Inbox> inbox) {
  while (auto m = co_await inbox->rx.recv()) inbox->msgs.push_back(std::move(*m));
}

class Tray : public testing::Test {
 protected:
  // The receiver goes into the Inbox shared with the collector task on the default context. The
  // sender is kept so start_tray can be handed it, or a test can start the tray itself.
  Tray() {
    auto [tx, rx] = runtime::channel<bar::BarMsg>();
    inbox_ = std::make_shared<Inbox>(Inbox{std::move(rx), {}});
    sender_.emplace(std::move(tx));
    runtime::spawn_on(g_main_context_default(), collect(inbox_));
  }
  // The collector outlives the test: it ends once the tray tasks, whose
  // connections die with this test's bus, let go of their senders.

  void start() {
    // Waits until the watcher name has an owner as client_ sees it, so registrations made
    // afterwards reach the watcher.
    tray::start_tray(*sender_);
    ASSERT_TRUE(run_main_context_until([&] { return has_owner(client_.get(), kWatcher); }));
  }

  // Collects the Add events in arrival order, skipping other messages and other update kinds.
  std::vector<bar::TrayAdd> adds() const {
    std::vector<bar::TrayAdd> out;
    for (const auto& m : inbox_->msgs) {
      if (const auto* u = std::get_if<bar::TrayUpdate>(&m)) {
        if (const auto* a = std::get_if<bar::TrayAdd>(&u->event)) out.push_back(*a);
      }
    }
    return out;
  }
  // Collects the ids of Remove events in arrival order.
  std::vector<std::string> removes() const {
    std::vector<std::string> out;
    for (const auto& m : inbox_->msgs) {
      if (const auto* u = std::get_if<bar::TrayUpdate>(&m)) {
        if (const auto* r = std::get_if<bar::TrayRemove>(&u->event)) out.push_back(r->id);
      }
    }
    return out;
  }
  bool wait_adds(std::size_t n) {
    return run_main_context_until([&] { return adds().size() >= n; }, 30s);
  }

  GVariantPtr watcher_property(const char* name, GError** error = nullptr) {
    return call(client_.get(), kWatcher, kWatcherPath, "org.freedesktop.DBus.Properties", "Get",
                g_variant_new("(ss)", kWatcher, name), error);
  }
  // The Get reply is a tuple holding a variant that holds an array of strings, so it is unwrapped
  // twice. A failed call gives an empty list.
  std::vector<std::string> registered_items() {
    std::vector<std::string> out;
    auto reply = watcher_property("RegisteredStatusNotifierItems");
    if (!reply) return out;
    GVariantPtr boxed{g_variant_get_child_value(reply.get(), 0)};
    GVariantPtr list{g_variant_get_variant(boxed.get())};
    for (gsize i = 0; i < g_variant_n_children(list.get()); ++i) {
      GVariantPtr s{g_variant_get_child_value(list.get(), i)};
      out.emplace_back(g_variant_get_string(s.get(), nullptr));
    }
    return out;
  }

  // Members are destroyed in reverse order of declaration. client_'s initializer also relies on
  // bus_ having been constructed first.
  quorlane::test::PrivateBus bus_;  // first: outlives every connection below
  runtime::GObjectPtr<GDBusConnection> client_ = connect(bus_);
  std::shared_ptr<Inbox> inbox_;
  std::optional<bar::BarSender> sender_;
};

// Signals of the watcher that reach `c`, as "member arg".
class WatcherSignals {
 public:
  // Subscribes to every member sent by the watcher's name at its path. The callback records
  // "member", or "member arg" when the signal has exactly one argument, which it reads as a
  // string.
  explicit WatcherSignals(GDBusConnection* c) : c_(c) {
    id_ = g_dbus_connection_signal_subscribe(
        c, nullptr, kWatcher, nullptr, kWatcherPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* member, GVariant* params,
           gpointer data) {
          std::string text = member;
          if (g_variant_n_children(params) == 1) {
            GVariantPtr arg{g_variant_get_child_value(params, 0)};
            text += std::string(" ") + g_variant_get_string(arg.get(), nullptr);
          }
          static_cast<WatcherSignals*>(data)->seen.push_back(text);
        },
        this, nullptr);
  }
  ~WatcherSignals() { g_dbus_connection_signal_unsubscribe(c_, id_); }
  /// The arguments of the signals called `member`, in order.
  std::vector<std::string> of(const std::string& member) const {
    std::vector<std::string> out;
    for (const auto& text : seen) {
      if (text.rfind(member + " ", 0) == 0) out.push_back(text.substr(member.size() + 1));
    }
    return out;
  }
  // Entries are kept in arrival order; tests index into this vector directly.
  std::vector<std::string> seen;

 private:
  GDBusConnection* c_;
  guint id_;
};

// Four registration forms are tested: a unique name (its path becomes /StatusNotifierItem), a
// well-known name, a path alone (combined with the sender's unique name), and a name plus a path.
TEST_F(Tray, EachRegistrationFormGivesItsIdSignalPropertyAndAdd) {
  WatcherSignals signals(client_.get());
  start();
  EXPECT_EQ(registered_items(), std::vector<std::string>{});

  FakeItem by_unique(bus_, {.all = {{"Title", g_variant_new_string("unique")}}});
  FakeItem by_name(bus_, {.all = {{"Title", g_variant_new_string("name")}}});
  // Flag 4 means do not queue; a reply of 1 means this connection is now the primary owner.
  ASSERT_EQ(request_name(by_name.connection(), "org.example.ByName", 4), 1u);
  FakeItem by_path(bus_, {.all = {{"Title", g_variant_new_string("path")}}}, {"/org/example/Item"});
  FakeItem by_name_path(bus_, {.all = {{"Title", g_variant_new_string("name+path")}}}, {"/StatusNotifierItem/1"});
  ASSERT_EQ(request_name(by_name_path.connection(), "org.example.Two", 4), 1u);

  // These are the expected ids, in registration order.
  const std::vector<std::string> ids = {
      by_unique.unique_name() + "/StatusNotifierItem",
      "org.example.ByName/StatusNotifierItem",
      by_path.unique_name() + "/org/example/Item",
      "org.example.Two/StatusNotifierItem/1",
  };
  EXPECT_EQ(by_unique.register_as(by_unique.unique_name()), "ok");
  // Waiting after each registration fixes the order of the Adds that the loop below compares.
  ASSERT_TRUE(wait_adds(1));
  EXPECT_EQ(by_name.register_as("org.example.ByName"), "ok");
  ASSERT_TRUE(wait_adds(2));
  EXPECT_EQ(by_path.register_as("/org/example/Item"), "ok");
  ASSERT_TRUE(wait_adds(3));
  EXPECT_EQ(by_name_path.register_as("org.example.Two/StatusNotifierItem/1"), "ok");
  ASSERT_TRUE(wait_adds(4));
  // The same item again, and the same id reached through another text.
  EXPECT_EQ(by_unique.register_as(by_unique.unique_name()), "ok");
  // A bare path from by_unique resolves to the same id as its unique name.
  EXPECT_EQ(by_unique.register_as("/StatusNotifierItem"), "ok");
  ASSERT_TRUE(wait_adds(6));
  ASSERT_TRUE(run_main_context_until([&] { return signals.seen.size() >= 6; }));

  const std::vector<std::string> titles = {"unique", "name", "path", "name+path", "unique", "unique"};
  const auto got = adds();
  for (std::size_t i = 0; i < got.size(); ++i) {
    // Adds 5 and 6 both carry ids[0]: repeats still yield an Add and a signal, yet the list below
    // holds each id once.
    const auto& id = ids[i < 4 ? i : 0];
    EXPECT_EQ(got[i].id, id);
    EXPECT_EQ(got[i].title, titles[i]);
    EXPECT_EQ(signals.seen[i], "StatusNotifierItemRegistered " + id);
  }
  EXPECT_EQ(registered_items(), ids);

  // An item registered by path alone goes with its sender's connection,
  // from the bar and from the list, which keeps the others' order.
  const std::string gone = ids[2];
  by_path.close();
  ASSERT_TRUE(run_main_context_until([&] { return removes().size() == 1; }));
  EXPECT_EQ(removes()[0], gone);
  ASSERT_TRUE(run_main_context_until([&] { return signals.seen.size() >= 7; }));
  EXPECT_EQ(signals.seen[6], "StatusNotifierItemUnregistered " + gone);
  EXPECT_EQ(registered_items(), (std::vector<std::string>{ids[0], ids[1], ids[3]}));
}

// Introspection must show both methods, all three signals, and three properties that are readable
// only.
TEST_F(Tray, WatcherInterfaceAnswersAsTheLibraryDoes) {
  WatcherSignals signals(client_.get());
  start();
  GError* error = nullptr;

  auto xml = call(client_.get(), kWatcher, kWatcherPath, "org.freedesktop.DBus.Introspectable", "Introspect",
                  nullptr);
  ASSERT_TRUE(xml);
  const char* text = nullptr;
  g_variant_get(xml.get(), "(&s)", &text);
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(text, nullptr);
  ASSERT_NE(node, nullptr);
  GDBusInterfaceInfo* iface = g_dbus_node_info_lookup_interface(node, kWatcher);
  ASSERT_NE(iface, nullptr);
  EXPECT_NE(g_dbus_interface_info_lookup_method(iface, "RegisterStatusNotifierItem"), nullptr);
  EXPECT_NE(g_dbus_interface_info_lookup_method(iface, "RegisterStatusNotifierHost"), nullptr);
  for (const char* s : {"StatusNotifierItemRegistered", "StatusNotifierItemUnregistered", "StatusNotifierHostRegistered"}) {
    EXPECT_NE(g_dbus_interface_info_lookup_signal(iface, s), nullptr) << s;
  }
  for (const char* p : {"IsStatusNotifierHostRegistered", "ProtocolVersion", "RegisteredStatusNotifierItems"}) {
    auto* info = g_dbus_interface_info_lookup_property(iface, p);
    ASSERT_NE(info, nullptr) << p;
    EXPECT_EQ(info->flags, G_DBUS_PROPERTY_INFO_FLAGS_READABLE) << p;
  }
  g_dbus_node_info_unref(node);

  auto host = watcher_property("IsStatusNotifierHostRegistered");
  ASSERT_TRUE(host);
  runtime::GCharPtr host_text{g_variant_print(host.get(), TRUE)};
  // Printed with types, the host flag is true and the version is 0, each boxed in a variant.
  EXPECT_STREQ(host_text.get(), "(<true>,)");
  auto version = watcher_property("ProtocolVersion");
  ASSERT_TRUE(version);
  runtime::GCharPtr version_text{g_variant_print(version.get(), TRUE)};
  EXPECT_STREQ(version_text.get(), "(<0>,)");
  auto all = call(client_.get(), kWatcher, kWatcherPath, "org.freedesktop.DBus.Properties", "GetAll",
                  g_variant_new("(s)", kWatcher));
  ASSERT_TRUE(all);
  GVariantPtr entries{g_variant_get_child_value(all.get(), 0)};
  // GetAll returns exactly the three properties.
  EXPECT_EQ(g_variant_n_children(entries.get()), 3u);

  // Host registration: a signal and a plain return, whatever the argument.
  EXPECT_TRUE(call(client_.get(), kWatcher, kWatcherPath, kWatcher, "RegisterStatusNotifierHost",
                   g_variant_new("(s)", "anything at all")));
  ASSERT_TRUE(run_main_context_until([&] { return !signals.seen.empty(); }));
  EXPECT_EQ(signals.seen[0], "StatusNotifierHostRegistered");

  // Each call must fail with a standard D-Bus error. The cases are: a wrong argument type, no
  // arguments, an extra argument, an unknown method, a property name in the wrong case, and Set on
  // a read-only property.
  struct Bad {
    const char* iface;
    const char* method;
    GVariant* params;
  };
  const std::vector<Bad> bad = {
      {kWatcher, "RegisterStatusNotifierItem", g_variant_new("(i)", 5)},
      {kWatcher, "RegisterStatusNotifierItem", nullptr},
      {kWatcher, "RegisterStatusNotifierHost", g_variant_new("(ss)", "a", "b")},
      {kWatcher, "UnregisterStatusNotifierItem", g_variant_new("(s)", "x")},
      {"org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", kWatcher, "protocolversion")},
      {"org.freedesktop.DBus.Properties", "Set",
       g_variant_new("(ssv)", kWatcher, "ProtocolVersion", g_variant_new_int32(1))},
  };
  for (const auto& b : bad) {
    // The floating params are consumed here, one call per case.
    EXPECT_FALSE(call(client_.get(), kWatcher, kWatcherPath, b.iface, b.method, b.params, &error)) << b.method;
    // Held here: newer GLib makes g_str_has_prefix a macro that keeps the
    // pointer past the end of a temporary string.
    const std::string name = error_name(error);
    EXPECT_TRUE(g_str_has_prefix(name.c_str(), "org.freedesktop.DBus.Error.")) << b.method << ": " << name;
    g_clear_error(&error);
  }
  // This gives any wrongly sent signal or Add time to arrive before the counts below are checked.
  run_main_context_for(200ms);
  EXPECT_EQ(signals.seen.size(), 1u) << "a refused call must not be announced";
  EXPECT_TRUE(adds().empty());
  EXPECT_EQ(registered_items(), std::vector<std::string>{});
}

TEST_F(Tray, SignalLeavesBeforeTheReturnAndNoReplyCallsGetNone) {
  start();
  // Owned, so that the item stays listed after its read.
  ASSERT_EQ(request_name(client_.get(), "org.example.NoReply", 4), 1u);
  // The monitor starts before the two calls, so it records both of them, the watcher's signals and
  // any replies.
  BusMonitor monitor(bus_);
  // The message is built by hand so its flags can be set. The serial assigned on sending is
  // returned and later matched against reply serials.
  auto message = [&](guint32 flags) {
    runtime::GObjectPtr<GDBusMessage> m{
        g_dbus_message_new_method_call(kWatcher, kWatcherPath, kWatcher, "RegisterStatusNotifierItem")};
    g_dbus_message_set_body(m.get(), g_variant_new("(s)", "org.example.NoReply"));
    g_dbus_message_set_flags(m.get(), static_cast<GDBusMessageFlags>(flags));
    guint32 serial = 0;
    EXPECT_TRUE(g_dbus_connection_send_message(client_.get(), m.get(), G_DBUS_SEND_MESSAGE_FLAGS_NONE, &serial,
                                               nullptr));
    return serial;
  };
  // With NO_REPLY_EXPECTED set, the watcher must still register the item but must send no return.
  const guint32 quiet = message(G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED);
  ASSERT_TRUE(wait_adds(1));
  EXPECT_EQ(adds()[0].id, "org.example.NoReply/StatusNotifierItem");
  EXPECT_EQ(registered_items(), std::vector<std::string>{"org.example.NoReply/StatusNotifierItem"});

  const guint32 loud = message(G_DBUS_MESSAGE_FLAGS_NONE);
  const std::string client_name = g_dbus_connection_get_unique_name(client_.get());
  // Returns the index of the first method return for this serial that did not come from the bus
  // daemon, or -1 if there is none.
  auto reply_to = [&](const std::vector<BusMonitor::Seen>& seen, guint32 serial) {
    for (std::size_t i = 0; i < seen.size(); ++i) {
      // Serials are per connection: the bus daemon's own returns (to the
      // watcher's NameHasOwner) may carry the same reply serial.
      if (seen[i].type == G_DBUS_MESSAGE_TYPE_METHOD_RETURN && seen[i].reply_serial == serial &&
          seen[i].sender != "org.freedesktop.DBus") {
        return int(i);
      }
    }
    return -1;
  };
  // On failure this prints every recorded message as "type member serial/reply-serial sender",
  // followed by both serials.
  ASSERT_TRUE(run_main_context_until([&] { return reply_to(monitor.seen(), loud) >= 0; })) << [&] {
    std::string all;
    for (const auto& m : monitor.seen())
      all += std::to_string(m.type) + " " + m.member + " " + std::to_string(m.serial) + "/" +
             std::to_string(m.reply_serial) + " " + m.sender + "\n";
    return all + "loud " + std::to_string(loud) + " quiet " + std::to_string(quiet);
  }();
  ASSERT_TRUE(wait_adds(2));
  const auto seen = monitor.seen();
  // The quiet call must have no return anywhere in the log.
  EXPECT_EQ(reply_to(seen, quiet), -1);
  int signals_before_return = 0;
  // This counts Registered signals that appear before the loud call's return. Both calls' signals
  // must come first, so the watcher emits the signal before it replies.
  for (int i = 0; i < reply_to(seen, loud); ++i) {
    if (seen[static_cast<std::size_t>(i)].member == "StatusNotifierItemRegistered") ++signals_before_return;
  }
  EXPECT_EQ(signals_before_return, 2) << "both calls' signals precede the second call's return";
}

TEST_F(Tray, ItemReadsChooseIconAndTitle) {
  start();
  struct Pixmap {
    int w;
    int h;
    std::vector<std::uint8_t> bytes;
  };
  // Builds an a(iiay) value with one (width, height, bytes) entry per given pixmap.
  auto pixmaps = [](std::initializer_list<Pixmap> entries) {
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("a(iiay)"));
    for (const auto& [w, h, bytes] : entries) {
      g_variant_builder_add(&b, "(ii@ay)", w, h,
                            g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, bytes.data(), bytes.size(), 1));
    }
    return g_variant_builder_end(&b);
  };
  // This is 24x24 at 4 bytes per pixel: 2304 bytes.
  const std::vector<std::uint8_t> px24(24 * 24 * 4, 0x24);
  const std::vector<std::uint8_t> odd = {1, 2, 3};

  struct Case {
    const char* what;
    FakeItem::Config config;
    std::optional<bar::TrayIcon> icon;
    std::string title;
    std::vector<std::string> calls;
  };
  std::vector<Case> cases;
  // Of three sizes, the 24x24 pixmap is chosen and its bytes are passed on unchanged. IconName is
  // present but unused, and everything comes from GetAll alone.
  cases.push_back({"nearest pixmap, bytes unchanged",
                   {.all = {{"IconPixmap", pixmaps({{16, 16, {1}}, {24, 24, px24}, {32, 32, {3}}})},
                            {"IconName", g_variant_new_string("unused")},
                            {"Title", g_variant_new_string("Pixels")}}},
                   bar::TrayIcon{bar::TrayIconPixels{24, 24, px24}},
                   "Pixels",
                   {"GetAll"}});
  // Every pixmap has a zero or negative side, so none is usable. IconName is offered only through
  // Get and is never asked for, while Title is missing from GetAll and fetched with Get.
  cases.push_back({"no usable pixmap: no icon, IconName never read",
                   {.all = {{"IconPixmap", pixmaps({{0, 0, {}}, {-1, 22, odd}, {22, 0, odd}})}},
                    .get = {{"IconName", g_variant_new_string("unused")}, {"Title", g_variant_new_string("T")}}},
                   std::nullopt,
                   "T",
                   {"GetAll", "Get Title"}});
  // A string IconPixmap is skipped in favour of IconName. An int32 Title gives "" without a Get,
  // because the key was present.
  cases.push_back({"pixmap of another type, then the icon name",
                   {.all = {{"IconPixmap", g_variant_new_string("nope")},
                            {"IconName", g_variant_new_string("audio-volume-high")},
                            {"Title", g_variant_new_int32(7)}}},
                   bar::TrayIcon{bar::TrayIconName{"audio-volume-high"}},
                   "",
                   {"GetAll"}});
  // An empty pixmap array and an absent IconName each lead to a Get, which fails. Title follows
  // the same way.
  cases.push_back({"empty pixmaps and a missing name: Get for each, no icon",
                   {.all = {{"IconPixmap", pixmaps({})}}},
                   std::nullopt,
                   "",
                   {"GetAll", "Get IconName", "Get Title"}});
  cases.push_back({"empty icon name is no icon", {.all = {{"IconName", g_variant_new_string("")}}},
                   std::nullopt, "", {"GetAll", "Get IconPixmap", "Get Title"}});
  cases.push_back({"GetAll fails: nothing else is asked", {.getall_fails = true}, std::nullopt, "", {"GetAll"}});

  std::vector<std::unique_ptr<FakeItem>> items;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // Each item is checked before the next is made, so adds()[i] belongs to case i.
    items.push_back(std::make_unique<FakeItem>(bus_, std::move(cases[i].config)));
    EXPECT_EQ(items.back()->register_as(items.back()->unique_name()), "ok");
    ASSERT_TRUE(wait_adds(i + 1)) << cases[i].what;
    const auto add = adds()[i];
    EXPECT_EQ(add.id, items.back()->unique_name() + "/StatusNotifierItem") << cases[i].what;
    EXPECT_EQ(describe(add.icon), describe(cases[i].icon)) << cases[i].what;
    EXPECT_EQ(add.title, cases[i].title) << cases[i].what;
    EXPECT_EQ(items.back()->calls(), cases[i].calls) << cases[i].what;
  }

  // Names that are no D-Bus names are added without a word on the bus.
  EXPECT_EQ(items[0]->register_as(""), "ok");
  EXPECT_EQ(items[0]->register_as("not a name/x"), "ok");
  // "" becomes "/StatusNotifierItem" and "not a name/x" is kept as given. Neither registration led
  // to a call on the item, whose calls stay at one.
  ASSERT_TRUE(wait_adds(cases.size() + 2));
  EXPECT_EQ(adds()[cases.size()].id, "/StatusNotifierItem");
  EXPECT_EQ(adds()[cases.size() + 1].id, "not a name/x");
  EXPECT_FALSE(adds()[cases.size() + 1].icon);
  EXPECT_EQ(items[0]->calls().size(), 1u);
}

// The silent item's GetAll is never answered, and the next item's Add waits behind it. The silent
// item is added with no icon and an empty title once the read limit passes.
TEST_F(Tray, AnItemThatNeverAnswersHoldsUpTheNextOnlyUntilTheLimit) {
  start();
  FakeItem silent(bus_, {.hang = true});
  FakeItem next(bus_, {.all = {{"Title", g_variant_new_string("next")}}});
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(silent.register_as(silent.unique_name()), "ok");
  EXPECT_EQ(next.register_as(next.unique_name()), "ok");
  ASSERT_TRUE(wait_adds(2));
  const auto waited = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(adds()[0].id, silent.unique_name() + "/StatusNotifierItem");
  EXPECT_FALSE(adds()[0].icon);
  EXPECT_EQ(adds()[0].title, "");
  EXPECT_EQ(adds()[1].title, "next");
  // Not a timing check: only that the silent item was given up on, which
  // cannot happen before its limit.
  EXPECT_GE(waited, tray::kItemReadLimit);
}

TEST_F(Tray, VanishedNamesRemoveTheirItemsFromBarAndListInOrder) {
  WatcherSignals signals(client_.get());
  start();
  auto unregistered = [&] { return signals.of("StatusNotifierItemUnregistered"); };
  // One connection serves /a and /b. Registering /a, /b, /a gives three Adds but only two listed
  // ids.
  FakeItem app(bus_, {}, {"/a", "/b"});
  for (const char* path : {"/a", "/b", "/a"}) EXPECT_EQ(app.register_as(path), "ok");
  FakeItem first_owner(bus_, {});
  // Flag 1 lets a later owner take the name over.
  ASSERT_EQ(request_name(first_owner.connection(), "org.example.Passed", 1 /* allow replacement */), 1u);
  EXPECT_EQ(first_owner.register_as("org.example.Passed"), "ok");
  FakeItem pair(bus_, {}, {"/one", "/two"});
  ASSERT_EQ(request_name(pair.connection(), "org.example.Pair", 4), 1u);
  EXPECT_EQ(pair.register_as("org.example.Pair/one"), "ok");
  EXPECT_EQ(pair.register_as("org.example.Pair/two"), "ok");
  // Six Adds are expected: three from app, one for the passed name, and two from pair.
  ASSERT_TRUE(wait_adds(6));
  const std::string u = app.unique_name();
  const std::string passed = "org.example.Passed/StatusNotifierItem";
  EXPECT_EQ(registered_items(), (std::vector<std::string>{u + "/a", u + "/b", passed, "org.example.Pair/one",
                                                          "org.example.Pair/two"}));

  // The name passes straight to another owner: nothing goes.
  FakeItem second_owner(bus_, {});
  // Flag 2 replaces the first owner, which had allowed it. When the first owner then closes, the
  // name never lacks an owner.
  ASSERT_EQ(request_name(second_owner.connection(), "org.example.Passed", 2 /* replace */), 1u);
  first_owner.close();
  run_main_context_for(300ms);
  EXPECT_TRUE(removes().empty());
  EXPECT_TRUE(unregistered().empty());
  EXPECT_EQ(registered_items().size(), 5u);

  // Both items of a well-known name go when it is released, though its
  // owner stays connected; the others keep their order.
  auto released = call(pair.connection(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                       "ReleaseName", g_variant_new("(s)", "org.example.Pair"));
  ASSERT_TRUE(released);
  ASSERT_TRUE(run_main_context_until([&] { return unregistered().size() >= 2; }));
  EXPECT_EQ(unregistered(), (std::vector<std::string>{"org.example.Pair/one", "org.example.Pair/two"}));
  EXPECT_EQ(registered_items(), (std::vector<std::string>{u + "/a", u + "/b", passed}));
  ASSERT_TRUE(run_main_context_until([&] { return removes().size() >= 2; }));
  EXPECT_EQ(removes(), (std::vector<std::string>{"org.example.Pair/one", "org.example.Pair/two"}));

  // An item registered twice has two buttons' worth of Removes but is
  // listed once, so it is announced once.
  app.close();
  ASSERT_TRUE(run_main_context_until([&] { return removes().size() >= 5; }));
  const auto removed = removes();
  // Skipping the first two pair removes, app's three Removes follow in registration order.
  EXPECT_EQ(std::vector<std::string>(removed.begin() + 2, removed.end()),
            (std::vector<std::string>{u + "/a", u + "/b", u + "/a"}));
  ASSERT_TRUE(run_main_context_until([&] { return unregistered().size() >= 4; }));
  const auto announced = unregistered();
  EXPECT_EQ(std::vector<std::string>(announced.begin() + 2, announced.end()),
            (std::vector<std::string>{u + "/a", u + "/b"}));
  EXPECT_EQ(registered_items(), std::vector<std::string>{passed});

  // Closing second_owner leaves the passed name with no owner at all.
  second_owner.close();
  ASSERT_TRUE(run_main_context_until([&] { return removes().size() >= 6; }));
  EXPECT_EQ(removes().back(), passed);
  ASSERT_TRUE(run_main_context_until([&] { return unregistered().size() >= 5; }));
  EXPECT_EQ(unregistered().back(), passed);
  EXPECT_EQ(registered_items(), std::vector<std::string>{});

  // A new registration under a removed name starts afresh.
  FakeItem again(bus_, {});
  ASSERT_EQ(request_name(again.connection(), "org.example.Passed", 4), 1u);
  EXPECT_EQ(again.register_as("org.example.Passed"), "ok");
  ASSERT_TRUE(wait_adds(7));
  EXPECT_EQ(registered_items(), std::vector<std::string>{passed});
  again.close();
  ASSERT_TRUE(run_main_context_until([&] { return removes().size() >= 7; }));
  EXPECT_EQ(removes().back(), passed);
  ASSERT_TRUE(run_main_context_until([&] { return unregistered().size() >= 6; }));
  EXPECT_EQ(registered_items(), std::vector<std::string>{});
  // That is 7 Registered signals (three from app, passed, two from pair, and again) against 6
  // Unregistered (two pair, two app, passed twice).
  EXPECT_EQ(signals.of("StatusNotifierItemRegistered").size(), 7u);
  EXPECT_EQ(unregistered().size(), 6u);
}

// Names with no owner when they register: the item is recorded, read (in
// vain) and announced like any other, then taken away at once, button and
// listed id alike, and the hosts are told.
TEST_F(Tray, AnItemWhoseNameHasNoOwnerIsListedOnlyUntilItIsRead) {
  WatcherSignals signals(client_.get());
  start();
  // The call is folded into "ok" or "error" so a failure prints readably. Neither name is expected
  // to have an owner on this bus.
  for (const char* service : {"org.example.Nobody", ":1.9999/StatusNotifierItem"}) {
    EXPECT_EQ(call(client_.get(), kWatcher, kWatcherPath, kWatcher, "RegisterStatusNotifierItem",
                   g_variant_new("(s)", service))
                  ? "ok"
                  : "error",
              "ok");
  }
  const std::vector<std::string> ids = {"org.example.Nobody/StatusNotifierItem", ":1.9999/StatusNotifierItem"};
  // Both ids are removed, in registration order.
  ASSERT_TRUE(run_main_context_until([&] { return removes().size() >= 2; }));
  EXPECT_EQ(removes(), ids);
  ASSERT_TRUE(run_main_context_until([&] { return signals.seen.size() >= 4; }));
  // Each id's Unregistered comes after its Registered.
  for (const auto& id : ids) {
    const auto registered = std::find(signals.seen.begin(), signals.seen.end(), "StatusNotifierItemRegistered " + id);
    const auto unregistered =
        std::find(signals.seen.begin(), signals.seen.end(), "StatusNotifierItemUnregistered " + id);
    ASSERT_NE(registered, signals.seen.end()) << id;
    ASSERT_NE(unregistered, signals.seen.end()) << id;
    EXPECT_LT(registered, unregistered) << id;
  }
  EXPECT_EQ(registered_items(), std::vector<std::string>{});
  run_main_context_for(200ms);
  // No further signals come after the four: one Registered and one Unregistered per id.
  EXPECT_EQ(signals.seen.size(), 4u);
}

// Items that come and go faster than they are read: whether an item leaves
// before, during or after its read, the list ends with exactly the live items
// in registration order, each gone one announced once, and the bar agrees.
TEST_F(Tray, UnderChurnTheListHoldsExactlyTheLiveItems) {
  WatcherSignals signals(client_.get());
  start();
  // Item i closes at once when i % 3 == 0. When i % 3 == 1 and i >= 7, item i - 6 (also ≡ 1 mod 3)
  // closes; for example, i = 7 closes item 1. Items 295 and 298 and all items ≡ 2 mod 3 stay.
  constexpr std::size_t kItems = 300;
  std::vector<std::unique_ptr<FakeItem>> items;
  std::vector<std::string> ids;
  std::vector<bool> closed(kItems, false);
  for (std::size_t i = 0; i < kItems; ++i) {
    items.push_back(std::make_unique<FakeItem>(bus_, FakeItem::Config{}));
    ids.push_back(items.back()->unique_name() + "/StatusNotifierItem");
    ASSERT_EQ(items.back()->register_as(items.back()->unique_name()), "ok") << i;
    // Some leave at once (often before or while they are read), some a few
    // registrations later, a third stay.
    if (i % 3 == 0) {
      items[i]->close();
      closed[i] = true;
    } else if (i % 3 == 1 && i >= 7) {
      items[i - 6]->close();
      closed[i - 6] = true;
    }
    // Every 20th registration, the loop runs for 10 ms so some reads finish while registrations
    // continue.
    if (i % 20 == 0) run_main_context_for(10ms);  // let some reads through meanwhile
  }
  std::vector<std::string> live;
  std::vector<std::string> gone;
  for (std::size_t i = 0; i < kItems; ++i) (closed[i] ? gone : live).push_back(ids[i]);
  ASSERT_FALSE(live.empty());
  ASSERT_FALSE(gone.empty());

  // Every registration yields an Add, including those of items already gone.
  ASSERT_TRUE(run_main_context_until([&] { return adds().size() >= kItems; }, 120s));
  ASSERT_TRUE(run_main_context_until(
      [&] { return signals.of("StatusNotifierItemUnregistered").size() >= gone.size(); }, 120s));
  // This settles any late signals or Removes before the comparisons.
  run_main_context_for(300ms);
  EXPECT_EQ(registered_items(), live);
  auto unregistered = signals.of("StatusNotifierItemUnregistered");
  // Sorting is needed because the order of departures depends on timing; only the live list keeps
  // registration order.
  std::sort(unregistered.begin(), unregistered.end());
  std::sort(gone.begin(), gone.end());
  EXPECT_EQ(unregistered, gone);
  auto removed = removes();
  std::sort(removed.begin(), removed.end());
  EXPECT_EQ(removed, gone);
}

TEST_F(Tray, ClicksActivateTheItemWithZeroZero) {
  start();
  FakeItem item(bus_, {}, {"/StatusNotifierItem", "/org/example/Item"});
  ASSERT_EQ(request_name(item.connection(), "org.example.Click", 4), 1u);
  // The first click names a unique name and a path, so that path is activated. The well-known name
  // alone goes to /StatusNotifierItem.
  tray::on_tray_clicked(item.unique_name() + "/org/example/Item");
  tray::on_tray_clicked("org.example.Click");
  tray::on_tray_clicked("/StatusNotifierItem");  // no bus name: nothing is sent
  ASSERT_TRUE(run_main_context_until([&] { return item.calls().size() >= 2; }));
  // The extra wait lets any unexpected third call arrive before the comparison.
  run_main_context_for(200ms);
  auto calls = item.calls();
  // Sorting is needed because the two Activate calls may arrive in either order.
  std::sort(calls.begin(), calls.end());
  EXPECT_EQ(calls, (std::vector<std::string>{"Activate 0 0 /StatusNotifierItem", "Activate 0 0 /org/example/Item"}));
}

TEST_F(Tray, TheNameIsTakenOnlyFromOwnersThatAllowIt) {
  StderrFile err;
  FakeItem holder(bus_, {});
  // start() is not used here: it would return at once, because the holder already owns the name.
  ASSERT_EQ(request_name(holder.connection(), kWatcher, 4), 1u);  // no replacement allowed
  tray::start_tray(*sender_);
  ASSERT_TRUE(run_main_context_until([&] {
    return err.text().find("failed to register org.kde.StatusNotifierWatcher: ") != std::string::npos;
  }));
  // The first newline is the last character, so exactly one line was written.
  EXPECT_EQ(err.text().find('\n'), err.text().size() - 1) << err.text();
  run_main_context_for(200ms);
  // The holder still has it, and registrations there reach nobody.
  auto owner = call(client_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                    "GetNameOwner", g_variant_new("(s)", kWatcher));
  ASSERT_TRUE(owner);
  const char* name = nullptr;
  g_variant_get(owner.get(), "(&s)", &name);
  EXPECT_EQ(name, holder.unique_name());
}

TEST_F(Tray, AReplaceableOwnerHandsTheNameOver) {
  FakeItem holder(bus_, {});
  // Flag 1 lets the tray take the name. The loop below waits until the owner is no longer the
  // holder.
  ASSERT_EQ(request_name(holder.connection(), kWatcher, 1), 1u);
  start();
  ASSERT_TRUE(run_main_context_until([&] {
    auto owner = call(client_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                      "GetNameOwner", g_variant_new("(s)", kWatcher));
    const char* name = nullptr;
    if (owner) g_variant_get(owner.get(), "(&s)", &name);
    return name && name != holder.unique_name();
  }));
  // The holder, now an ordinary client, registers with the new owner.
  EXPECT_EQ(holder.register_as("org.example.After"), "ok");
  ASSERT_TRUE(wait_adds(1));
}

TEST_F(Tray, AfterTheAppLoopEndsRemovalFaultsAndAbandonsTheMap) {
  StderrFile err;
  start();
  FakeItem item(bus_, {});
  EXPECT_EQ(item.register_as(item.unique_name()), "ok");
  ASSERT_TRUE(wait_adds(1));
  // The watcher takes registrations one at a time: once a second item is
  // added, it is done with the first (its owner check included), so only the
  // name-owner task can meet the ended loop below.
  FakeItem settle(bus_, {});
  EXPECT_EQ(settle.register_as(settle.unique_name()), "ok");
  ASSERT_TRUE(wait_adds(2));

  // Closing the receiver stands for the App loop having ended. Senders writing after this report
  // it on stderr.
  inbox_->rx.close();  // the App loop has ended
  // The item's departure makes the name-owner task send a Remove, which meets the closed receiver.
  item.close();
  ASSERT_TRUE(run_main_context_until(
      [&] { return err.text().find("send to App after its loop ended") != std::string::npos; }));

  // The name-owner task faulted while it held the map: the watcher's next
  // registration faults when it takes the lock.
  FakeItem later(bus_, {});
  // The registration still returns "ok"; the error appears only on stderr once the watcher tries
  // the lock.
  EXPECT_EQ(later.register_as(later.unique_name()), "ok");
  ASSERT_TRUE(run_main_context_until([&] { return err.text().find("lock abandoned") != std::string::npos; }));
}

// An address GDBus cannot use is no failure to register: the watcher ends
// with the address's own error, and the rest runs on.
TEST(TrayAddress, AnUnusableBusAddressEndsTheWatcherWithTheAddressError) {
  // The address is set before start_tray, and StderrFile captures what the tray writes.
  quorlane::test::ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", "nonsense-without-a-colon");
  StderrFile err;
  // Dropping rx here closes the receiving side before start_tray runs; the test checks only what
  // lands on stderr.
  auto [tx, rx] = runtime::channel<bar::BarMsg>();
  tray::start_tray(bar::BarSender{std::move(tx)});
  // Waits for the first complete line on stderr.
  ASSERT_TRUE(run_main_context_until([&] { return err.text().find('\n') != std::string::npos; }));
  run_main_context_for(200ms);
  EXPECT_NE(err.text().find("nonsense-without-a-colon"), std::string::npos) << err.text();
  // The line carries the address's own text, not the name-registration message, and it is the only
  // line.
  EXPECT_EQ(err.text().find("failed to register"), std::string::npos) << err.text();
  EXPECT_EQ(err.text().find('\n'), err.text().size() - 1) << err.text();
}

}  // namespace
