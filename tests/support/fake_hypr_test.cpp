/*
 * Tests FakeHypr over real Unix sockets, through the small Client below and the one-shot ask()
 * helper, with no client library in between. FakeHypr answers one request per connection and then
 * closes, so each ask() opens a fresh connection. Event tests keep their Client open and read byte
 * counts, because that socket stays open. Most tests build their own FakeHypr, so replies, actions
 * and workspaces never carry from one case to the next.
 */
#include "fake_hypr.hpp"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "env_var.hpp"
#include "temp_dir.hpp"

namespace quorlane::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A blocking stream client whose constructor never throws: a failed socket or connect only leaves
// connected() false, which tests assert before using it.
class Client {
public:
  explicit Client(const std::string& path) {
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Copies at most sizeof(sun_path) - 1 bytes into a zeroed address, so the path stays
    // NUL-terminated; a longer path is cut short.
    path.copy(addr.sun_path, sizeof(addr.sun_path) - 1);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
  }
  ~Client() { close(fd_); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  bool connected() const { return connected_; }
  // Ends only the sending half: the server's read loop sees end of stream while this side can
  // still read the reply.
  void shutdown_write() { shutdown(fd_, SHUT_WR); }
  bool write(const std::string& bytes) {
    // MSG_NOSIGNAL turns a write to a closed peer into a failed send instead of SIGPIPE; a partial
    // send also counts as failure.
    return send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }
  /// Reads until EOF; nullopt if the peer is still silent after `timeout`.
  std::optional<std::string> read_to_end(std::chrono::milliseconds timeout = 10s) {
    std::string out;
    for (;;) {
      pollfd p{fd_, POLLIN, 0};
      // The timeout bounds each poll, not the whole read, so trickling data can take longer in
      // total; silence yields nullopt, which tests tell apart from an empty reply.
      if (poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return std::nullopt;
      char buf[4096];
      const ssize_t n = recv(fd_, buf, sizeof(buf), 0);
      if (n < 0) return std::nullopt;
      // End of stream: the server has closed, and what was gathered, possibly "", is the reply.
      if (n == 0) return out;
      out.append(buf, static_cast<std::size_t>(n));
    }
  }
  /// Reads exactly `n` bytes; nullopt on EOF or silence.
  std::optional<std::string> read_exactly(std::size_t n, std::chrono::milliseconds timeout = 10s) {
    std::string out;
    while (out.size() < n) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return std::nullopt;
      char buf[4096];
      // Never asks for more than is still missing, so bytes past n stay queued for a later read.
      const ssize_t got = recv(fd_, buf, std::min(sizeof(buf), n - out.size()), 0);
      if (got <= 0) return std::nullopt;
      out.append(buf, static_cast<std::size_t>(got));
    }
    return out;
  }

private:
  int fd_ = -1;
  bool connected_ = false;
};

// nullopt when connecting, writing or waiting for the reply fails, so a comparison with an
// expected string fails rather than crashing.
std::optional<std::string> ask(const FakeHypr& hypr, const std::string& request) {
  Client c(hypr.request_socket());
  if (!c.connected() || !c.write(request)) return std::nullopt;
  return c.read_to_end();
}

TEST(FakeHypr, AnswersEachRequestAndRecordsItInOrder) {
  FakeHypr hypr;
  hypr.set_reply("j/workspaces", R"([{"id":1,"name":"1"}])");
  hypr.set_reply("dispatch workspace 5", "ok");

  struct Case {
    std::string request;
    std::string reply;
  };
  // The last case differs from the first only by a newline, and gets no reply because replies are
  // matched on the exact bytes.
  const Case cases[] = {
      {"j/workspaces", R"([{"id":1,"name":"1"}])"},
      {"dispatch workspace 5", "ok"},
      {"j/monitors", "unknown request"},
      {"j/workspaces\n", "unknown request"},  // exact bytes, no trimming
  };
  std::vector<std::string> sent;
  for (const auto& c : cases) {
    EXPECT_EQ(ask(hypr, c.request), c.reply) << c.request;
    sent.push_back(c.request);
  }
  EXPECT_EQ(hypr.requests(), sent);
}

// The answers are Hyprland's own texts, as its users report them.
TEST(FakeHypr, ReadsDispatchesAsItsConfigurationSays) {
  // Hyprland adds this note only when the dispatch text has no "("; the second case has one, so
  // its error ends without it.
  const std::string note =
      "\n\n \u2192 Note: dispatch in lua is a shorthand for hl.dispatch(...), your syntax might need to be updated.";
  struct Case {
    HyprConfig config;
    std::string request;
    std::string reply;
    std::vector<std::string> actions;
  };
  const Case cases[] = {
      {HyprConfig::Lua, "j/dispatch workspace 5",
       "error: [string \"return hl.dispatch(workspace 5)\"]:1: ')' expected near '5'" + note, {}},
      {HyprConfig::Lua, "dispatch workspace f(x)",
       "error: [string \"return hl.dispatch(workspace f(x))\"]:1: ')' expected near 'f'", {}},
      {HyprConfig::Lua, "j/dispatch hl.dsp.focus({ workspace = 5 })", "ok", {"workspace 5"}},
      {HyprConfig::Lua, "j/dispatch hl.dsp.focus({ workspace = \"name:a\\\"b\\010\" })", "ok",
       {"workspace name:a\"b\n"}},
      {HyprConfig::Lua, "j/dispatch hl.dsp.workspace.toggle_special(\"scratch\")", "ok",
       {"togglespecialworkspace scratch"}},
      {HyprConfig::Lua, "j/dispatch os.execute(\"true\") or hl.dsp.focus({ workspace = 1 })", "ok",
       {"os.execute true", "workspace 1"}},
      {HyprConfig::Classic, "j/dispatch hl.dsp.focus({ workspace = 5 })", "Invalid dispatcher", {}},
      {HyprConfig::Classic, "j/dispatch workspace name:a, b", "ok", {"workspace name:a, b"}},
      {HyprConfig::Classic, "j/dispatch togglespecialworkspace scratch", "ok", {"togglespecialworkspace scratch"}},
      {HyprConfig::Classic, "j/workspaces", "unknown request", {}},
  };
  // A fresh instance per case keeps each case's actions list to its own dispatch.
  for (const auto& c : cases) {
    FakeHypr hypr;
    hypr.set_config(c.config);
    EXPECT_EQ(ask(hypr, c.request), c.reply) << c.request;
    EXPECT_EQ(hypr.actions(), c.actions) << c.request;
  }
}

// Hyprland's loop: reads of 1023 bytes, done at the first shorter one or at
// the end of the stream. A request whose length is a multiple of 1023 is
// answered only once the client ends it.
TEST(FakeHypr, ReadsARequestUntilAShortReadOrItsEnd) {
  struct Case {
    std::size_t bytes;
    bool answered_unended;
  };
  // 1023 and 2046 fill every read exactly, so the server waits for more; 1024 reads as 1023 then
  // 1; 10'000 is nine full reads plus 793 bytes, so it ends on a short read.
  const Case cases[] = {{1, true}, {1022, true}, {1023, false}, {1024, true}, {2046, false}, {10'000, true}};
  for (const auto& c : cases) {
    FakeHypr hypr;
    const std::string sent(c.bytes, 'x');
    Client client(hypr.request_socket());
    ASSERT_TRUE(client.connected() && client.write(sent));
    if (!c.answered_unended) {
      // 300ms of silence stands for "not yet answered"; shutting the write side then ends the
      // stream, so the last read returns nothing and the request is complete.
      EXPECT_EQ(client.read_to_end(300ms), std::nullopt) << c.bytes << " bytes answered before their end";
      client.shutdown_write();
    }
    EXPECT_EQ(client.read_to_end(), "unknown request") << c.bytes;
    EXPECT_EQ(hypr.requests(), std::vector<std::string>{sent}) << c.bytes;
    EXPECT_TRUE(hypr.lost_answers().empty()) << c.bytes;
  }
}

TEST(FakeHypr, TakesEachReadUpToItsFirstNul) {
  FakeHypr hypr;
  hypr.set_reply("j/workspaces", "[]");
  // The first read holds "j/work" and, past its NUL, filler; the second "spaces".
  std::string request = "j/work";
  request += '\0';
  // "j/work", its NUL and 1016 fillers make exactly 1023 bytes, so the first read is full and the
  // server reads "spaces" next; the parts before each NUL join into "j/workspaces".
  request.resize(1023, 'x');
  request += "spaces";
  Client client(hypr.request_socket());
  ASSERT_TRUE(client.connected() && client.write(request));
  EXPECT_EQ(client.read_to_end(), "[]");
  EXPECT_EQ(hypr.requests(), std::vector<std::string>{request});
}

TEST(FakeHypr, AnAnswerToAClientThatHasGoneIsLostButTheDispatchIsDone) {
  FakeHypr hypr;
  std::string request = "dispatch hl.dsp.focus({ workspace = 5 })";
  // Padding to 1023 bytes keeps the server waiting for more; the client then closes, ending the
  // stream, and the reply is written to a socket nobody holds.
  request.resize(1023, ' ');
  {
    Client client(hypr.request_socket());
    ASSERT_TRUE(client.connected() && client.write(request));
  }  // gone without ending its request
  // The request is recorded as soon as it is read, before the dispatch and the failed answer.
  ASSERT_TRUE(hypr.wait_for_requests(1, 10s));
  // Served in order: once a later request is answered, the first is settled.
  EXPECT_EQ(ask(hypr, "j/monitors"), "unknown request");
  EXPECT_EQ(hypr.actions(), std::vector<std::string>{"workspace 5"});
  EXPECT_EQ(hypr.lost_answers(), std::vector<std::string>{request});
}

// The replies and events measured on the real 0.57.0.
TEST(FakeHypr, AsHyprland057KeepsItsWorkspacesAndNamesThemByAddress) {
  FakeHypr hypr;
  hypr.set_version(HyprVersion::V0_57);
  // Under V0_57 this Classic setting is ignored, so the Lua-form dispatches below still run.
  hypr.set_config(HyprConfig::Classic);  // 0.57 reads any config as Lua
  Client events(hypr.event_socket());
  // Waiting for the server to count the client ensures the events from add_workspace below reach
  // it.
  ASSERT_TRUE(events.connected() && hypr.wait_for_event_clients(1, 10s));

  hypr.add_workspace("web");
  hypr.add_workspace("special:magic");
  EXPECT_EQ(ask(hypr, R"(j/dispatch hl.dsp.focus({ workspace = "name:web" }))"), "ok");
  EXPECT_EQ(ask(hypr, R"(j/dispatch hl.dsp.workspace.toggle_special("magic"))"), "ok");
  EXPECT_EQ(ask(hypr, "j/dispatch hl.dsp.focus({ workspace = 3 })"), "ok");
  const std::string expected =
      "createworkspace>>web\ncreateworkspacev2>>web,web\n"
      "createworkspace>>special:magic\ncreateworkspacev2>>special:magic,special:magic\n"
      "workspace>>web\nworkspacev2>>web,web\n"
      "activespecial>>special:magic,Virtual-1\nactivespecialv2>>special:magic,special:magic,Virtual-1\n"
      "createworkspace>>3\ncreateworkspacev2>>3,3\n"
      "workspace>>3\nworkspacev2>>3,3\n";
  // read_exactly, not read_to_end: the event socket stays open, so there is no end of stream to
  // wait for.
  EXPECT_EQ(events.read_exactly(expected.size()), expected);

  const std::string rest =
      R"("monitor": "Virtual-1", "monitorID": 0, "windows": 1, "hasfullscreen": false, "lastwindow": "0x0", )"
      R"("lastwindowtitle": "", "ispersistent": false})";
  // Only numbered workspaces carry "id"; in every kind "address" holds the name, as the v2 events
  // above show.
  const std::string one = R"({"address": "1", "id": 1, "type": "normal", "name": "1", )" + rest;
  const std::string web = R"({"address": "web", "type": "normal", "name": "web", )" + rest;
  const std::string magic = R"({"address": "special:magic", "type": "special", "name": "special:magic", )" + rest;
  const std::string three = R"({"address": "3", "id": 3, "type": "normal", "name": "3", )" + rest;
  // Listed in creation order: workspace 1 from set_version, then web, magic and 3.
  EXPECT_EQ(ask(hypr, "j/workspaces"), "[" + one + ", " + web + ", " + magic + ", " + three + "]");
  // Toggling the special workspace left the active one alone; focusing 3 made it active.
  EXPECT_EQ(ask(hypr, "j/activeworkspace"), three);
  EXPECT_EQ(ask(hypr, R"(j/dispatch hl.dsp.focus({ workspace = "name:web" }))"), "ok");
  EXPECT_EQ(ask(hypr, "j/activeworkspace"), web);
}

TEST(FakeHypr, HangHoldsRequestsUntilTurnedOff) {
  FakeHypr hypr;
  hypr.set_reply("j/workspaces", "[]");
  hypr.set_hang(true);

  Client c(hypr.request_socket());
  ASSERT_TRUE(c.connected());
  ASSERT_TRUE(c.write("j/workspaces"));
  // Once the request is known to be read, the silence below can only come from the hang.
  ASSERT_TRUE(hypr.wait_for_requests(1, 10s));
  EXPECT_EQ(c.read_to_end(300ms), std::nullopt) << "answered while hanging";

  hypr.set_hang(false);
  // Turning the hang off answers the held connection with the reply set earlier, then closes it.
  EXPECT_EQ(c.read_to_end(), "[]");
  EXPECT_EQ(ask(hypr, "j/workspaces"), "[]");
}

TEST(FakeHypr, SendsEventBytesVerbatimToEveryClient) {
  FakeHypr hypr;
  Client a(hypr.event_socket());
  Client b(hypr.event_socket());
  ASSERT_TRUE(a.connected() && b.connected());
  ASSERT_TRUE(hypr.wait_for_event_clients(2, 10s));

  // A complete line, then half of one: clients must see the split as sent.
  const std::string first = "workspacev2>>2,coding\n";
  const std::string partial = "focusedmon>>DP-";
  hypr.send_event(first);
  hypr.send_event(partial);
  for (Client* c : {&a, &b}) {
    // Both clients get the same bytes, with no line boundary added after the partial event.
    EXPECT_EQ(c->read_exactly(first.size() + partial.size()), first + partial);
  }

  hypr.close_event_clients();
  // The count is already zero when close_event_clients returns, and each client then sees end of
  // stream, "", not a timeout.
  EXPECT_EQ(hypr.event_clients(), 0u);
  EXPECT_EQ(a.read_to_end(), "");
  EXPECT_EQ(b.read_to_end(), "");
}

TEST(FakeHypr, DropsEventClientsThatLeave) {
  FakeHypr hypr;
  Client stays(hypr.event_socket());
  {
    Client leaves(hypr.event_socket());
    ASSERT_TRUE(hypr.wait_for_event_clients(2, 10s));
  }
  // The departure is seen on the server thread, not at once, so the count is polled against a
  // deadline.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (hypr.event_clients() != 1 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(hypr.event_clients(), 1u);
  hypr.send_event("x\n");
  EXPECT_EQ(stays.read_exactly(2), "x\n");
}

TEST(FakeHypr, PlacesItsFolderInTheRuntimeDirAndRemovesOnlyThat) {
  TempDir runtime;
  // An unrelated file in the runtime folder must survive the destructor's cleanup.
  const fs::path unrelated = runtime.write_file("keep-me", "");
  std::string folder;
  {
    ScopedEnv env("XDG_RUNTIME_DIR", runtime.str());
    FakeHypr hypr("", "sig");
    folder = runtime.str() + "/hypr/sig";
    EXPECT_EQ(hypr.runtime_dir(), runtime.str());
    EXPECT_EQ(hypr.request_socket(), folder + "/.socket.sock");
    EXPECT_EQ(hypr.event_socket(), folder + "/.socket2.sock");
    EXPECT_TRUE(fs::is_socket(hypr.request_socket()));
    EXPECT_TRUE(fs::is_socket(hypr.event_socket()));

    // apply_env must not move GTK's runtime dir away from the one it shares.
    ScopedEnv sig("HYPRLAND_INSTANCE_SIGNATURE", std::nullopt);
    hypr.apply_env();
    EXPECT_STREQ(std::getenv("HYPRLAND_INSTANCE_SIGNATURE"), "sig");
    // The runtime folder came from XDG_RUNTIME_DIR, so it is not the object's own and apply_env
    // leaves that variable alone.
    EXPECT_STREQ(std::getenv("XDG_RUNTIME_DIR"), runtime.str().c_str());
  }
  EXPECT_FALSE(fs::exists(folder));
  // hypr/ goes too, since removing hypr/sig left it empty.
  EXPECT_FALSE(fs::exists(runtime.str() + "/hypr"));
  EXPECT_TRUE(fs::exists(unrelated));
}

TEST(FakeHypr, WithoutARuntimeDirUsesAndExportsItsOwn) {
  // With both variables unset, FakeHypr falls back to a TempDir of its own and a signature it
  // picks.
  ScopedEnv env("XDG_RUNTIME_DIR", std::nullopt);
  ScopedEnv sig("HYPRLAND_INSTANCE_SIGNATURE", std::nullopt);
  std::string own;
  {
    FakeHypr hypr;
    own = hypr.runtime_dir();
    ASSERT_FALSE(own.empty());
    hypr.apply_env();
    EXPECT_STREQ(std::getenv("XDG_RUNTIME_DIR"), own.c_str());
    EXPECT_STREQ(std::getenv("HYPRLAND_INSTANCE_SIGNATURE"), hypr.signature().c_str());
    EXPECT_EQ(ask(hypr, "j/workspaces"), "unknown request");
  }
  // The object's own TempDir is removed along with it.
  EXPECT_FALSE(fs::exists(own));
}

}  // namespace
}  // namespace quorlane::test
