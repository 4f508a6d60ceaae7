/*
 * Tests the notification service on a private session bus, mostly through real command-line
 * clients (notify-send, gdbus, dbus-send) spawned with `run`, and otherwise through GDBus
 * connections the test opens itself. Each fixture test starts the server task with `start`, waits
 * for the name with `wait_for_server`, and then checks two things: the replies the clients print,
 * and the `Show` and `Close` messages the service puts on its queue. The test reads that queue
 * through `Inbox` on the default main context. `StderrFile` captures the single fault line that
 * the runtime writes when the service task ends early, as it does when a name claim is refused or
 * the bus address is unusable.
 */
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <cstdint>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "env_var.hpp"
#include "main_loop.hpp"
#include "notifications/popup_msg.hpp"
#include "notifications/service.hpp"
#include "private_bus.hpp"
#include "runtime/handles.hpp"
#include "runtime/runtime.hpp"
#include "runtime/task.hpp"

using namespace std::chrono_literals;
using notifications::Close;
using notifications::PopupMsg;
using notifications::Show;
using quorlane::test::PrivateBus;
using quorlane::test::run_main_context_for;
using quorlane::test::run_main_context_until;
using runtime::GErrorPtr;
using runtime::GObjectPtr;
using runtime::GVariantPtr;

namespace {

// The well-known name and object path of the service, as every client call here addresses them.
constexpr const char* kName = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
// Prefix of the fault line for a refused name claim; the refusal test requires the captured stderr
// to start with it.
constexpr const char* kClaimFault = "failed to claim org.freedesktop.Notifications on D-Bus session bus: ";

// `status` is the raw wait status from g_spawn_sync, so 0 means a clean exit; when spawning itself
// fails, `err` holds the GError text.
struct Ran {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs a real client to completion; the service answers on the runtime
// worker meanwhile.
Ran run(const std::vector<std::string>& args) {
  // g_spawn_sync wants a null-terminated gchar* array; the strings stay owned by `args` for the
  // whole call.
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  gchar* out = nullptr;
  gchar* err = nullptr;
  Ran ran;
  GError* raw = nullptr;
  // A null envp lets the child inherit this process's environment, and G_SPAWN_SEARCH_PATH finds
  // "gdbus" and the others on PATH. The call blocks until the child exits.
  if (!g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out, &err, &ran.status,
                    &raw)) {
    GErrorPtr error{raw};
    ran.err = runtime::error_message(error.get());
    return ran;
  }
  ran.out = out ? out : "";
  ran.err = err ? err : "";
  g_free(out);
  g_free(err);
  // A status that fails the wait check must stay nonzero, so a zero there becomes -1 and any
  // ASSERT_EQ(status, 0) still fails.
  if (!g_spawn_check_wait_status(ran.status, nullptr)) ran.status = ran.status ? ran.status : -1;
  // Drops trailing newlines: "1\n" becomes "1". With an empty or all-newline output, npos + 1
  // wraps to 0 and erases everything.
  ran.out.erase(ran.out.find_last_not_of('\n') + 1);
  return ran;
}

// Argument vector for one `gdbus call` on the service's object; `args` are appended after the
// method name.
std::vector<std::string> gdbus_call(const std::string& method, std::vector<std::string> args = {}) {
  std::vector<std::string> argv{"gdbus", "call", "--session", "--dest", kName, "--object-path", kPath, "--method",
                                method};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

// notify(app, replaces, summary, body, expire) as gdbus call arguments.
std::vector<std::string> notify_args(const std::string& app, std::uint32_t replaces, const std::string& summary,
                                     const std::string& body, std::int32_t expire) {
  // Writes a string in GVariant text syntax with quotes and escapes, e.g. mail becomes 'mail',
  // which is how gdbus parses arguments. The ref_sink takes ownership of the floating value.
  auto quoted = [](const std::string& s) {
    GVariantPtr v{g_variant_ref_sink(g_variant_new_string(s.c_str()))};
    runtime::GCharPtr text{g_variant_print(v.get(), FALSE)};
    return std::string(text.get());
  };
  // The positional arguments are app name, replaces id, empty icon, summary, body, no actions and
  // no hints. "--" stops gdbus from reading a negative expire timeout such as -1 as an option.
  return gdbus_call("org.freedesktop.Notifications.Notify",
                    {quoted(app), std::to_string(replaces), "''", quoted(summary), quoted(body), "[]", "{}",
                     "--", std::to_string(expire)});
}

// Receives from the queue on the test thread's default context.
class Inbox {
 public:
  // The receiver sits behind a shared_ptr so a receive task left running after a timed-out `take`
  // still has a live receiver.
  explicit Inbox(runtime::Receiver<PopupMsg> rx) : rx_(std::make_shared<runtime::Receiver<PopupMsg>>(std::move(rx))) {}

  /// The next message; nullopt when the queue is closed. Fails the test when
  /// nothing comes within the wait.
  std::optional<PopupMsg> take() {
    // Outer optional empty means nothing has arrived yet; an inner nullopt means the queue was
    // closed. It is shared with the task because the task can outlive this call.
    auto slot = std::make_shared<std::optional<std::optional<PopupMsg>>>();
    runtime::spawn_on(g_main_context_default(), receive(rx_, slot));
    // The receive task runs on the default context, so it only progresses while this wait iterates
    // that context.
    EXPECT_TRUE(run_main_context_until([&] { return slot->has_value(); })) << "no message on the queue";
    return slot->has_value() ? **slot : std::nullopt;
  }

  Show take_show() {
    auto msg = take();
    EXPECT_TRUE(msg && std::holds_alternative<Show>(*msg));
    // On a missing or non-Show message the expectation above has already failed, and an empty Show
    // keeps the callers' field checks from touching a bad variant.
    return msg && std::holds_alternative<Show>(*msg) ? std::get<Show>(*msg) : Show{};
  }

  // Closes the receiving end, so the service's later sends find a closed queue.
  void drop() { rx_->close(); }

 private:
  static runtime::Task receive(std::shared_ptr<runtime::Receiver<PopupMsg>> rx,
                               std::shared_ptr<std::optional<std::optional<PopupMsg>>> slot) {
    *slot = co_await rx->recv();
  }
  std::shared_ptr<runtime::Receiver<PopupMsg>> rx_;
};

// Sends this process's standard error to a file while it lives. The fault
// message is written by the runtime worker after the task has already let go
// of the queue, so tests poll for it.
class StderrFile {
 public:
  // Flushing first keeps earlier buffered output on the real stderr. mkstemp fills in the XXXXXX
  // of `path_` in place, and dup2 then points fd 2 at the new file.
  StderrFile() {
    std::fflush(stderr);
    saved_ = dup(2);
    const int fd = mkstemp(path_.data());
    dup2(fd, 2);
    close(fd);
  }
  // Restores the saved descriptor and deletes the file; flushing first keeps captured output from
  // reaching the real stderr afterwards.
  ~StderrFile() {
    std::fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
    unlink(path_.c_str());
  }
  StderrFile(const StderrFile&) = delete;
  StderrFile& operator=(const StderrFile&) = delete;

  // Rereads the whole file on each call, so polling always sees everything written so far.
  std::string text() const {
    std::ifstream in(path_);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  /// Waits for a whole line of output, then returns everything so far.
  std::string wait_line() const {
    EXPECT_TRUE(run_main_context_until([&] { return text().find('\n') != std::string::npos; }));
    return text();
  }

 private:
  // mkstemp needs the template to end in exactly six X characters.
  std::string path_ = "/tmp/quorlane-stderr-XXXXXX";
  int saved_ = -1;
};

// Each test gets a fresh private session bus, so names, ids and owners never carry over between
// tests.
class NotificationService : public ::testing::Test {
 protected:
  // A client connection of the test's own (not the process-wide one), for
  // calls that command-line clients cannot make.
  GObjectPtr<GDBusConnection> connect() {
    GError* raw = nullptr;
    // The message-bus flag makes GDBus perform the Hello handshake, giving the connection a unique
    // name with which it can call the bus and own names.
    GObjectPtr<GDBusConnection> c{g_dbus_connection_new_for_address_sync(
        bus_.address().c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &raw)};
    GErrorPtr error{raw};
    EXPECT_TRUE(c) << runtime::error_message(error.get());
    return c;
  }

  // Starts the service; returns the receiving end of its queue.
  Inbox start() {
    auto [tx, rx] = notifications::make_notification_queue();
    runtime::spawn(notifications::run_notification_server(std::move(tx)));
    return Inbox{std::move(rx)};
  }

  // "" when GetNameOwner fails, which is what happens while nobody owns the name.
  std::string owner(GDBusConnection* c) {
    GVariantPtr reply{g_dbus_connection_call_sync(c, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "GetNameOwner", g_variant_new("(s)", kName),
                                                  G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr)};
    if (!reply) return "";
    const gchar* name = nullptr;
    g_variant_get(reply.get(), "(&s)", &name);
    return name;
  }

  void wait_for_server() {
    // Blocks until the service owns its name or 20 seconds pass; earlier client calls could race
    // the claim.
    ASSERT_EQ(run({"gdbus", "wait", "--session", "--timeout", "20", kName}).status, 0);
  }

  // Calls with explicit argument types; returns the error's D-Bus name, or
  // "" and the reply.
  std::pair<std::string, std::string> call(GDBusConnection* c, const char* interface, const char* method,
                                           GVariant* params) {
    // A null reply type skips reply checking, so error cases and any reply shape both come back. A
    // floating `params` is consumed by the call.
    GError* raw = nullptr;
    GVariantPtr reply{g_dbus_connection_call_sync(c, kName, kPath, interface, method, params, nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &raw)};
    GErrorPtr error{raw};
    if (!reply) {
      runtime::GCharPtr remote{g_dbus_error_get_remote_error(error.get())};
      // Errors raised by the service carry a D-Bus error name. Others, such as a timeout or a lost
      // connection, are marked "(local)" so they never match an expected remote name.
      return {remote ? remote.get() : "(local) " + runtime::error_message(error.get()), ""};
    }
    runtime::GCharPtr text{g_variant_print(reply.get(), FALSE)};
    return {"", text.get()};
  }

  PrivateBus bus_{PrivateBus::Kind::Session};
};

void expect_show(const Show& s, std::uint32_t id, const std::string& app, const std::string& summary,
                 const std::string& body, std::int32_t timeout) {
  EXPECT_EQ(s.id, id);
  EXPECT_EQ(s.app_name, app);
  EXPECT_EQ(s.summary, summary);
  EXPECT_EQ(s.body, body);
  EXPECT_EQ(s.timeout_ms, timeout);
}

// The sequence 1, 2, replace 5, then 3 shows that a replacement returns and shows the id it was
// given without moving the counter. The body is passed through with its markup and ampersand
// untouched.
TEST_F(NotificationService, IdsCountUpAndAReplacedIdLeavesTheCounterAlone) {
  Inbox inbox = start();
  wait_for_server();

  auto sent = run({"notify-send", "-p", "first", "<b>body</b> & more"});
  ASSERT_EQ(sent.status, 0) << sent.err;
  EXPECT_EQ(sent.out, "1");
  expect_show(inbox.take_show(), 1, "notify-send", "first", "<b>body</b> & more", 5000);

  EXPECT_EQ(run({"notify-send", "-p", "-a", "mail", "-t", "1500", "second"}).out, "2");
  expect_show(inbox.take_show(), 2, "mail", "second", "", 1500);

  EXPECT_EQ(run({"notify-send", "-p", "-r", "5", "replacing"}).out, "5");
  expect_show(inbox.take_show(), 5, "notify-send", "replacing", "", 5000);

  EXPECT_EQ(run({"notify-send", "-p", "third"}).out, "3");
  EXPECT_EQ(inbox.take_show().id, 3u);

  // The largest uint32 as a replaces id comes back unchanged; expire 0 falls back to the 5000 ms
  // lifetime.
  EXPECT_EQ(run(notify_args("", 4294967295u, "", "", 0)).out, "(uint32 4294967295,)");
  expect_show(inbox.take_show(), 4294967295u, "", "", "", 5000);
}

// Pairs of expire timeout and expected lifetime in ms: only positive values are kept, while zero
// and any negative value, down to INT32_MIN, give 5000.
TEST_F(NotificationService, LifetimeComesFromPositiveExpireTimeoutsOnly) {
  Inbox inbox = start();
  wait_for_server();
  const std::pair<std::int32_t, std::int32_t> cases[] = {
      {1, 1}, {0, 5000}, {-1, 5000}, {-2147483647 - 1, 5000}, {2147483647, 2147483647}};
  std::uint32_t id = 1;
  for (auto [expire, lifetime] : cases) {
    auto ran = run(notify_args("app", 0, "s", "b", expire));
    ASSERT_EQ(ran.status, 0) << ran.err;
    // A replaces id of 0 means a new id each time, so the five calls get 1 through 5.
    EXPECT_EQ(ran.out, "(uint32 " + std::to_string(id) + ",)");
    expect_show(inbox.take_show(), id, "app", "s", "b", lifetime);
    ++id;
  }
}

TEST_F(NotificationService, FixedAnswersAndCloseOfAnyId) {
  Inbox inbox = start();
  wait_for_server();
  EXPECT_EQ(run(gdbus_call("org.freedesktop.Notifications.GetCapabilities")).out, "(['body'],)");
  // Four separate strings, not one structure.
  EXPECT_EQ(run(gdbus_call("org.freedesktop.Notifications.GetServerInformation")).out,
            "('quorlane', 'vintorse', '0.1.2', '1.2')");

  // A close for an id that was never shown is still answered with an empty tuple and queued as
  // Close{77}.
  EXPECT_EQ(run(gdbus_call("org.freedesktop.Notifications.CloseNotification", {"77"})).out, "()");
  auto msg = inbox.take();
  ASSERT_TRUE(msg && std::holds_alternative<Close>(*msg));
  EXPECT_EQ(std::get<Close>(*msg).id, 77u);

  // Our interface as GDBus renders it: no signals, no properties, no
  // made-up names for the out arguments.
  const auto document = run(gdbus_call("org.freedesktop.DBus.Introspectable.Introspect")).out;
  // Only the service's own interface block is examined, since the standard interfaces in the same
  // document do contain signals and properties.
  const auto start = document.find("<interface name=\"org.freedesktop.Notifications\">");
  ASSERT_NE(start, std::string::npos) << document;
  const auto block = document.substr(start, document.find("</interface>", start) - start);
  EXPECT_NE(block.find("name=\"_hints\""), std::string::npos) << block;
  EXPECT_NE(block.find("<method name=\"GetServerInformation\">"), std::string::npos) << block;
  for (const char* absent : {"<signal", "<property", "arg_", "<annotation"}) {
    EXPECT_EQ(block.find(absent), std::string::npos) << absent << "\n" << block;
  }
}

// A table of malformed calls, each with the D-Bus error name it must produce; a notify-send
// afterwards still gets id 1.
TEST_F(NotificationService, BadCallsGetTheStandardErrorsAndTakeNoId) {
  Inbox inbox = start();
  wait_for_server();
  auto client = connect();
  ASSERT_TRUE(client);

  const char* kIface = "org.freedesktop.Notifications";
  const char* kProps = "org.freedesktop.DBus.Properties";
  struct Case {
    const char* what;
    const char* interface;
    const char* method;
    const char* params;  // GVariant text, or null for none
    const char* error;
  };
  const Case cases[] = {
      {"expire_timeout as uint32", kIface, "Notify", "('a', uint32 0, '', 's', 'b', @as [], @a{sv} {}, uint32 5)",
       "org.freedesktop.DBus.Error.InvalidArgs"},
      {"an argument missing", kIface, "Notify", "('a', uint32 0, '', 's', 'b', @as [], @a{sv} {})",
       "org.freedesktop.DBus.Error.InvalidArgs"},
      {"close with a string id", kIface, "CloseNotification", "('7',)", "org.freedesktop.DBus.Error.InvalidArgs"},
      // GDBus checks every call against the declared arguments, also for
      // methods that take none.
      {"capabilities with an argument", kIface, "GetCapabilities", "('extra',)",
       "org.freedesktop.DBus.Error.InvalidArgs"},
      {"letter case differs", kIface, "notify", nullptr, "org.freedesktop.DBus.Error.UnknownMethod"},
      {"unknown method", kIface, "Frobnicate", nullptr, "org.freedesktop.DBus.Error.UnknownMethod"},
      {"property read", kProps, "Get", "('org.freedesktop.Notifications', 'Anything')",
       "org.freedesktop.DBus.Error.InvalidArgs"},
      {"property write", kProps, "Set", "('org.freedesktop.Notifications', 'Anything', <1>)",
       "org.freedesktop.DBus.Error.InvalidArgs"},
  };
  for (const auto& c : cases) {
    // g_variant_parse gives a full reference, which the call does not take.
    GVariantPtr params{c.params ? g_variant_parse(nullptr, c.params, nullptr, nullptr, nullptr) : nullptr};
    ASSERT_TRUE(!c.params || params) << c.what;
    EXPECT_EQ(call(client.get(), c.interface, c.method, params.get()).first, c.error) << c.what;
  }
  // GetAll succeeds with an empty property dictionary, while Get and Set fail as the table
  // requires.
  EXPECT_EQ(call(client.get(), kProps, "GetAll", g_variant_new("(s)", kIface)), std::make_pair(std::string(), std::string("({},)")));

  // None of them took an id or queued anything.
  EXPECT_EQ(run({"notify-send", "-p", "after"}).out, "1");
  expect_show(inbox.take_show(), 1, "notify-send", "after", "", 5000);
}

// Calls that ask for no reply: the Notify still takes id 1 and queues its Show, the close still
// queues Close{9}, and the next notify-send gets 2.
TEST_F(NotificationService, ANoReplyCallIsCarriedOutInFull) {
  Inbox inbox = start();
  wait_for_server();
  auto client = connect();
  ASSERT_TRUE(client);

  GObjectPtr<GDBusMessage> message{g_dbus_message_new_method_call(kName, kPath, kName, "Notify")};
  GVariantPtr body{g_variant_parse(nullptr, "('quiet', uint32 0, '', 'hush', '', @as [], @a{sv} {}, 0)", nullptr,
                                   nullptr, nullptr)};
  g_dbus_message_set_body(message.get(), body.get());
  g_dbus_message_set_flags(message.get(), G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED);
  ASSERT_TRUE(g_dbus_connection_send_message(client.get(), message.get(), G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr,
                                             nullptr));
  expect_show(inbox.take_show(), 1, "quiet", "hush", "", 5000);

  // dbus-send without --print-reply sets the same flag.
  ASSERT_EQ(run({"dbus-send", "--session", "--type=method_call", "--dest=org.freedesktop.Notifications", kPath,
                 "org.freedesktop.Notifications.CloseNotification", "uint32:9"})
                .status,
            0);
  auto closed = inbox.take();
  ASSERT_TRUE(closed && std::holds_alternative<Close>(*closed));
  EXPECT_EQ(std::get<Close>(*closed).id, 9u);

  EXPECT_EQ(run({"notify-send", "-p", "next"}).out, "2");
}

// With nothing taken, the test expects exactly 32 of 40 Notify calls to be answered. The rest wait
// until the test takes messages from the queue, and other methods are answered meanwhile.
TEST_F(NotificationService, AFullQueueHoldsOnlyTheWaitingCallsReplies) {
  Inbox inbox = start();
  wait_for_server();
  auto client = connect();
  ASSERT_TRUE(client);

  struct Pending {
    std::optional<std::uint32_t> id;
  };
  std::vector<std::shared_ptr<Pending>> pending;
  auto notify = [&](int i) {
    auto p = std::make_shared<Pending>();
    pending.push_back(p);
    // The timeout of G_MAXINT keeps waiting calls from timing out. Each callback receives its own
    // heap copy of the shared_ptr and deletes it, and it runs on the default context, so answers
    // are only recorded while that context is iterated.
    g_dbus_connection_call(
        client.get(), kName, kPath, kName, "Notify",
        g_variant_new("(susssasa{sv}i)", "load", 0u, "", std::to_string(i).c_str(), "", nullptr, nullptr, 0),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, G_MAXINT, nullptr,
        [](GObject* source, GAsyncResult* res, gpointer data) {
          auto* slot = static_cast<std::shared_ptr<Pending>*>(data);
          GVariantPtr reply{g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, nullptr)};
          if (reply) {
            guint32 id = 0;
            g_variant_get(reply.get(), "(u)", &id);
            (*slot)->id = id;
          }
          delete slot;
        },
        new std::shared_ptr<Pending>(p));
  };
  auto answered = [&] {
    int n = 0;
    for (auto& p : pending) n += p->id.has_value();
    return n;
  };

  // 40 calls at once; nothing is taken off the queue yet.
  for (int i = 0; i < 40; ++i) notify(i);
  // The 300 ms wait confirms the count stays at 32 rather than climbing slowly.
  ASSERT_TRUE(run_main_context_until([&] { return answered() == 32; })) << answered();
  run_main_context_for(300ms);
  EXPECT_EQ(answered(), 32);

  // The waiting Notify calls hold nothing else up.
  EXPECT_EQ(run(gdbus_call("org.freedesktop.Notifications.GetServerInformation")).out,
            "('quorlane', 'vintorse', '0.1.2', '1.2')");
  EXPECT_EQ(run(gdbus_call("org.freedesktop.Notifications.GetCapabilities")).out, "(['body'],)");

  // One taken: the next waiting call gets in and is answered. Calls that
  // come while others still wait queue up behind them, even once there is
  // room again.
  auto first = inbox.take_show();
  // Calls 40 to 44 arrive while 6 older calls still wait; taking the second message must answer
  // call 33, not one of the newcomers.
  ASSERT_TRUE(run_main_context_until([&] { return answered() == 33; }));
  for (int i = 40; i < 45; ++i) notify(i);
  auto second = inbox.take_show();
  ASSERT_TRUE(run_main_context_until([&] { return answered() == 34; }));

  // Cards come in call order, each with the id its call was answered with,
  // and the ids follow each other.
  std::vector<Show> shows{first, second};
  // 43 more takes give all 45 shows; after that every call is answered.
  for (int i = 2; i < 45; ++i) shows.push_back(inbox.take_show());
  ASSERT_TRUE(run_main_context_until([&] { return answered() == 45; }));
  // The answer order matches the card order: call i gets summary i and id i + 1, e.g. call 0 gets
  // id 1.
  for (int i = 0; i < 45; ++i) {
    EXPECT_EQ(shows[static_cast<std::size_t>(i)].summary, std::to_string(i));
    EXPECT_EQ(shows[static_cast<std::size_t>(i)].id, static_cast<std::uint32_t>(i + 1));
    EXPECT_EQ(pending[static_cast<std::size_t>(i)]->id, static_cast<std::uint32_t>(i + 1)) << i;
  }

  // Once nothing waits, a call is answered at once again.
  EXPECT_EQ(run({"notify-send", "-p", "after"}).out, "46");
  EXPECT_EQ(inbox.take_show().summary, "after");
}

TEST_F(NotificationService, AClosedQueueStillAnswersEveryCall) {
  Inbox inbox = start();
  wait_for_server();
  inbox.drop();
  // With the queue closed, ids keep counting (1, then 2) and the close is still answered.
  EXPECT_EQ(run({"notify-send", "-p", "nobody sees this"}).out, "1");
  EXPECT_EQ(run({"notify-send", "-p", "nor this"}).out, "2");
  EXPECT_EQ(run(gdbus_call("org.freedesktop.Notifications.CloseNotification", {"1"})).out, "()");
}

TEST_F(NotificationService, TakesTheNameOverFromAnOwnerThatAllowsIt) {
  auto previous = connect();
  ASSERT_TRUE(previous);
  // Request flag 1 is the standard allow-replacement flag, so the service's later claim may take
  // the name.
  GVariantPtr reply{g_dbus_connection_call_sync(previous.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "RequestName", g_variant_new("(su)", kName, 1u),
                                                G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr)};
  ASSERT_TRUE(reply);
  const std::string previous_name = g_dbus_connection_get_unique_name(previous.get());
  ASSERT_EQ(owner(previous.get()), previous_name);

  Inbox inbox = start();
  ASSERT_TRUE(run_main_context_until([&] {
    auto now = owner(previous.get());
    return !now.empty() && now != previous_name;
  }));
  EXPECT_EQ(run({"notify-send", "-p", "here"}).out, "1");
  EXPECT_EQ(inbox.take_show().summary, "here");
}

// A trivial task showing that the runtime still runs new work after the service task has ended.
runtime::Task set_flag(std::shared_ptr<bool> flag) {
  *flag = true;
  co_return;
}

TEST_F(NotificationService, AnOwnerThatRefusesReplacementEndsOnlyTheService) {
  auto holder = connect();
  ASSERT_TRUE(holder);
  // Do not queue, and no allow-replacement: the name cannot be taken.
  GVariantPtr reply{g_dbus_connection_call_sync(holder.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "RequestName", g_variant_new("(su)", kName, 4u),
                                                G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr)};
  ASSERT_TRUE(reply);

  StderrFile stderr_file;
  Inbox inbox = start();
  // The task's end releases the queue's only sending end.
  EXPECT_EQ(inbox.take(), std::nullopt);
  const std::string err = stderr_file.wait_line();
  // The line must start with the claim prefix, and exactly one newline shows that one fault line
  // was written.
  EXPECT_EQ(err.rfind(kClaimFault, 0), 0u) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;

  // The refused claim leaves the holder as owner.
  EXPECT_EQ(owner(holder.get()), g_dbus_connection_get_unique_name(holder.get()));
  // The rest of the runtime carries on.
  auto ran = std::make_shared<bool>(false);
  runtime::spawn(set_flag(ran));
  EXPECT_TRUE(run_main_context_until([&] { return *ran; }));
}

// No fixture, so no private bus: ScopedEnv sets the variable for this test's scope, and an address
// without a colon cannot be used.
TEST(NotificationServiceAddress, AnUnusableBusAddressEndsTheServiceWithTheError) {
  quorlane::test::ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", "nonsense-without-a-colon");
  StderrFile stderr_file;
  auto [tx, rx] = notifications::make_notification_queue();
  runtime::spawn(notifications::run_notification_server(std::move(tx)));
  Inbox inbox{std::move(rx)};
  EXPECT_EQ(inbox.take(), std::nullopt);
  const std::string err = stderr_file.wait_line();
  // More than one character, so not just a newline, and not the claim message: the fault comes
  // from the unusable address, before any claim is attempted.
  EXPECT_GT(err.size(), 1u);
  EXPECT_EQ(err.find("failed to claim"), std::string::npos) << err;
}

}  // namespace
