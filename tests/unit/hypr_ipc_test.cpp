/*
 * Checks the Hyprland IPC client against a FakeHypr server: request and reply both as a coroutine
 * and as a blocking call, how the socket folder is found from the environment, the time limit on a
 * hung server, and the line-splitting event stream. The fixture's ScopedEnv members are declared
 * before hypr_, so they are built before the constructor body calls apply_env and are destroyed
 * after the fake server. Coroutines run on the fixture's own thread-default GMainContext, which
 * the tests pump until their flags are set.
 */
#include "platform/hypr_ipc.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "env_var.hpp"
#include "fake_hypr.hpp"
#include "main_loop.hpp"
#include "runtime/runtime.hpp"
#include "runtime/task.hpp"

using namespace std::chrono_literals;
using quorlane::test::FakeHypr;
using quorlane::test::ScopedEnv;

namespace {

class HyprIpcTest : public ::testing::Test {
 protected:
  HyprIpcTest() : ctx_(g_main_context_new()) {
    g_main_context_push_thread_default(ctx_);
    // apply_env runs in the constructor body, after every member has been built, so the
    // environment the tests see is the one the fake sets.
    hypr_.apply_env();
  }
  ~HyprIpcTest() override {
    g_main_context_pop_thread_default(ctx_);
    g_main_context_unref(ctx_);
  }

  // Runs `request` as a task on the test's context and waits for its answer.
  std::optional<std::string> ask(std::string request, std::chrono::milliseconds limit = 5s) {
    bool done = false;
    std::optional<std::string> reply;
    runtime::spawn_on(ctx_, [](std::string req, std::chrono::milliseconds l, std::optional<std::string>& out,
                               bool& d) -> runtime::Task {
      out = co_await platform::hypr::request(std::move(req), l);
      d = true;
    }(std::move(request), limit, reply, done));
    // The 20 s wait is far above the request's own limit, so a request that hits its limit still
    // ends with nullopt instead of failing this wait.
    EXPECT_TRUE(quorlane::test::run_main_context_until([&] { return done; }, 20s, ctx_));
    return reply;
  }

  ScopedEnv xdg_{"XDG_RUNTIME_DIR", std::nullopt};
  ScopedEnv sig_{"HYPRLAND_INSTANCE_SIGNATURE", std::nullopt};
  FakeHypr hypr_;
  GMainContext* ctx_;
};

TEST_F(HyprIpcTest, RequestsAreSentUnchangedAndRepliesReadToTheEnd) {
  std::string big(200 * 1024, 'x');  // more than one read's worth
  // requests() must list every request byte for byte and in order, including the one sent by
  // request_blocking without a main loop.
  hypr_.set_reply("j/workspaces", big);
  hypr_.set_reply("j/dispatch workspace -98", "ok");
  EXPECT_EQ(ask("j/workspaces"), big);
  EXPECT_EQ(ask("j/dispatch workspace -98"), "ok");
  EXPECT_EQ(platform::hypr::request_blocking("j/workspaces"), big);
  EXPECT_EQ(hypr_.requests(),
            (std::vector<std::string>{"j/workspaces", "j/dispatch workspace -98", "j/workspaces"}));
}

// Hyprland waits for more after a read of 1023 bytes: both ways of asking
// end the request, so a length that is a multiple of 1023 is answered at once
// rather than at the limit, with the answer lost.
TEST_F(HyprIpcTest, EveryRequestIsEndedWhateverItsLength) {
  // 1023 and 2046 are multiples of 1023; 1022 and 1024 lie on either side of the first.
  for (const std::size_t bytes : {1022u, 1023u, 1024u, 2046u}) {
    const std::string request(bytes, 'q');
    hypr_.set_reply(request, "answer " + std::to_string(bytes));
    EXPECT_EQ(ask(request), "answer " + std::to_string(bytes)) << bytes;
    EXPECT_EQ(platform::hypr::request_blocking(request), "answer " + std::to_string(bytes)) << bytes;
  }
  // The fake records each answer it could not deliver; no length may lose one on either path.
  EXPECT_TRUE(hypr_.lost_answers().empty());
}

TEST_F(HyprIpcTest, TheSocketFolderComesFromTheEnvironment) {
  // The expected folder is XDG_RUNTIME_DIR/hypr/signature, built from the values the fake set.
  EXPECT_EQ(platform::hypr::instance_dir(), hypr_.runtime_dir() + "/hypr/" + hypr_.signature());
  {
    ScopedEnv other("HYPRLAND_INSTANCE_SIGNATURE", std::string("not-running"));
    EXPECT_EQ(platform::hypr::instance_dir(), std::nullopt);
    // With no compositor behind that signature, both ways of asking give nullopt instead of
    // waiting.
    EXPECT_EQ(ask("j/workspaces"), std::nullopt);
    EXPECT_EQ(platform::hypr::request_blocking("j/workspaces"), std::nullopt);
  }
  {
    ScopedEnv unset("HYPRLAND_INSTANCE_SIGNATURE", std::nullopt);
    EXPECT_EQ(platform::hypr::instance_dir(), std::nullopt);
  }
  {
    // Without XDG_RUNTIME_DIR the folder is under /run/user/$UID.
    ScopedEnv no_xdg("XDG_RUNTIME_DIR", std::nullopt);
    ScopedEnv uid("UID", std::string("4242"));
    // No running instance is found on the fallback path either, so the lookup still gives nullopt.
    EXPECT_EQ(platform::hypr::instance_dir(), std::nullopt);
  }
  // None of these lookups or failed requests reached the fake server.
  EXPECT_TRUE(hypr_.requests().empty());
}

TEST_F(HyprIpcTest, AHungCompositorFailsTheRequestAtItsLimit) {
  // The fake takes each request but never answers, so both requests must end at their own 100 ms
  // limit; both were still received.
  hypr_.set_hang(true);
  EXPECT_EQ(ask("j/workspaces", 100ms), std::nullopt);
  EXPECT_EQ(platform::hypr::request_blocking("j/activeworkspace", 100ms), std::nullopt);
  EXPECT_EQ(hypr_.requests().size(), 2u);
}

TEST_F(HyprIpcTest, TheEventStreamYieldsWholeLinesUntilItEnds) {
  std::vector<std::string> lines;
  bool connected = false;
  bool ended = false;
  runtime::spawn_on(ctx_, [](std::vector<std::string>& out, bool& conn, bool& end) -> runtime::Task {
    auto stream = co_await platform::hypr::EventStream::connect();
    conn = stream != nullptr;
    if (!stream) co_return;
    while (auto line = co_await stream->next_line()) out.push_back(*line);
    end = true;
  }(lines, connected, ended));
  // Events are sent only once a client is connected, so none is sent before there is a client to
  // receive it.
  ASSERT_TRUE(quorlane::test::run_main_context_until([&] { return hypr_.event_clients() == 1; }, 20s, ctx_));
  // The writes split lines across reads: focusedmon>>DP-1,3 is joined from two writes, the run of
  // z is longer than kMaxEventLine, and workspacev2>>9,cut off has no line feed before the stream
  // is closed.
  hypr_.send_event("workspacev2>>2,two\nfocusedmon>>DP-1,");
  hypr_.send_event("3\n" + std::string(platform::hypr::kMaxEventLine + 10, 'z'));
  hypr_.send_event("\nactivewindow>>kitty,~\nworkspacev2>>9,cut off");
  ASSERT_TRUE(quorlane::test::run_main_context_until([&] { return lines.size() == 3; }, 20s, ctx_))
      << ::testing::PrintToString(lines);
  // Closing the clients ends next_line with an empty result, which ends the loop and sets ended.
  hypr_.close_event_clients();
  ASSERT_TRUE(quorlane::test::run_main_context_until([&] { return ended; }, 20s, ctx_));
  EXPECT_TRUE(connected);
  // The over-long line is skipped whole; the partial last line is dropped.
  EXPECT_EQ(lines, (std::vector<std::string>{"workspacev2>>2,two", "focusedmon>>DP-1,3", "activewindow>>kitty,~"}));
}

TEST_F(HyprIpcTest, NoEventStreamWithoutACompositor) {
  // A signature that names no running instance makes connect yield nullptr.
  ScopedEnv other("HYPRLAND_INSTANCE_SIGNATURE", std::string("gone"));
  bool done = false;
  // Starts true, so only a real nullptr result from connect passes the check below.
  bool got = true;
  runtime::spawn_on(ctx_, [](bool& g, bool& d) -> runtime::Task {
    g = (co_await platform::hypr::EventStream::connect()) != nullptr;
    d = true;
  }(got, done));
  ASSERT_TRUE(quorlane::test::run_main_context_until([&] { return done; }, 20s, ctx_));
  EXPECT_FALSE(got);
}

}  // namespace
