/*
 * Tests workspaces_task against a fake compositor. Each test sets the replies to the JSON
 * requests, starts the task on the runtime's worker and writes event lines to it. It then compares
 * two things: the task's messages, flattened to short strings by describe, and the list of
 * requests the fake received. The fixture owns a GLib main context, and the collector runs only on
 * that context. Every wait drives that context and gives up after 20 seconds.
 */
#include "bar/workspaces.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "bar/sender.hpp"
#include "env_var.hpp"
#include "fake_hypr.hpp"
#include "main_loop.hpp"
#include "runtime/channel.hpp"
#include "runtime/runtime.hpp"
#include "runtime/task.hpp"

using namespace std::chrono_literals;
using quorlane::test::FakeHypr;
using quorlane::test::run_main_context_until;
using quorlane::test::ScopedEnv;

namespace {

// A numeric key prints as its number and a named key prints with a leading "@". So a workspace
// named "3" prints as "@3" and never equals the id 3.
std::string key_text(const bar::WorkspaceKey& key) {
  if (const auto* id = std::get_if<std::int32_t>(&key)) return std::to_string(*id);
  return "@" + std::get<std::string>(key);
}

// A short text per message, so whole sequences compare at once.
std::string describe(const bar::BarMsg& msg) {
  return std::visit(
      [](const auto& m) -> std::string {
        using M = std::decay_t<decltype(m)>;
        // Each entry ends in a space, so a three-workspace list reads "list:3=three 1=one
        // -98=special:s " with a trailing blank.
        if constexpr (std::is_same_v<M, bar::WorkspaceList>) {
          std::string out = "list:";
          for (const auto& ws : m.workspaces) out += key_text(bar::key_of(ws)) + "=" + ws.name + " ";
          return out;
        } else if constexpr (std::is_same_v<M, bar::ActiveWorkspace>) {
          return "active:" + key_text(m.key);
        } else {
          // Any other message kind collapses to "other", so a stray message still shows up in a
          // compared sequence.
          return "other";
        }
      },
      msg);
}

// The name goes into the JSON string unescaped; every other field is fixed, one window on
// HEADLESS-1.
std::string workspace_json(int id, const std::string& name) {
  return R"({"id":)" + std::to_string(id) + R"(,"name":")" + name +
         R"(","monitor":"HEADLESS-1","monitorID":0,"windows":1,"hasfullscreen":false,)"
         R"("lastwindow":"0x1","lastwindowtitle":"t","ispersistent":false})";
}

std::string list_json(const std::vector<std::pair<int, std::string>>& list) {
  std::string out = "[";
  // out.size() > 1 holds once anything follows the "[", so commas fall only between objects; an
  // empty list gives "[]".
  for (const auto& [id, name] : list) out += (out.size() > 1 ? "," : "") + workspace_json(id, name);
  return out + "]";
}

// Runs workspaces_task on the runtime's worker, as the program does, and
// collects what it sends on the test's own main context. The App sender is the
// task's only one, so the channel closes exactly when the task has ended.
class WorkspacesTaskTest : public ::testing::Test {
 protected:
  // The context stays this thread's default for the fixture's lifetime. The fake's environment is
  // applied only after xdg_ and sig_, declared earlier, have unset both variables.
  WorkspacesTaskTest() : ctx_(g_main_context_new()) {
    g_main_context_push_thread_default(ctx_);
    hypr_.apply_env();
  }
  ~WorkspacesTaskTest() override {
    // collect holds references to messages_ and ended_, so the context must run until it returns
    // before these members are destroyed.
    if (started_ && !ended_) {
      // Ends the task, so that neither coroutine outlives the test.
      hypr_.close_event_clients();
      EXPECT_TRUE(run_main_context_until([&] { return ended_; }, 20s, ctx_));
    }
    // Popped before the unref, undoing the constructor's push in reverse order.
    g_main_context_pop_thread_default(ctx_);
    g_main_context_unref(ctx_);
  }

  void start() {
    auto [tx, rx] = runtime::channel<bar::BarMsg>();
    // The collector is queued on ctx_ and runs only while a wait drives that context; the task
    // itself goes to the runtime's worker.
    runtime::spawn_on(ctx_, collect(std::move(rx), messages_, ended_));
    runtime::spawn(bar::workspaces_task(bar::BarSender(std::move(tx))));
    started_ = true;
  }

  // The loop ends when recv yields nothing, which happens once the task's sender is gone; only
  // then is ended set.
  static runtime::Task collect(runtime::Receiver<bar::BarMsg> rx, std::vector<std::string>& out, bool& ended) {
    while (auto msg = co_await rx.recv()) out.push_back(describe(*msg));
    ended = true;
  }

  // Returns false if the 20 seconds pass before n messages have arrived; the tests turn that into
  // a failed ASSERT.
  bool wait_for_messages(std::size_t n) {
    return run_main_context_until([&] { return messages_.size() >= n; }, 20s, ctx_);
  }
  // One client on the fake's event stream means the start-up requests are done and the task is
  // reading events.
  bool wait_for_event_client() {
    return run_main_context_until([&] { return hypr_.event_clients() == 1; }, 20s, ctx_);
  }
  bool wait_for_end() { return run_main_context_until([&] { return ended_; }, 20s, ctx_); }

  ScopedEnv xdg_{"XDG_RUNTIME_DIR", std::nullopt};
  ScopedEnv sig_{"HYPRLAND_INSTANCE_SIGNATURE", std::nullopt};
  FakeHypr hypr_;
  GMainContext* ctx_;
  std::vector<std::string> messages_;
  // Tells the destructor whether a task may still be running; a test that never calls start needs
  // no ending.
  bool started_ = false;
  bool ended_ = false;
};

TEST_F(WorkspacesTaskTest, ListThenActiveThenFollowsTheEventsUntilTheStreamCloses) {
  hypr_.set_reply("j/workspaces", list_json({{3, "three"}, {1, "one"}, {-98, "special:s"}}));
  hypr_.set_reply("j/activeworkspace", workspace_json(3, "three"));
  start();
  ASSERT_TRUE(wait_for_event_client());
  ASSERT_TRUE(wait_for_messages(2));
  EXPECT_EQ(hypr_.requests(), (std::vector<std::string>{"j/workspaces", "j/activeworkspace"}));
  EXPECT_EQ(messages_, (std::vector<std::string>{"list:3=three 1=one -98=special:s ", "active:3"}));

  // The refetch is awaited before the next line is read: the new list comes
  // before the switch written right after the create event.
  hypr_.set_reply("j/workspaces", list_json({{3, "three"}, {1, "one"}, {-98, "special:s"}, {7, "a,b"}}));
  // Rename, focusedmon, activewindow and the empty id send nothing and ask for nothing.
  // "notanumber" becomes a named key, and the create line refetches the list. The id is the text
  // before the first comma, so "7,a,b" gives key 7.
  hypr_.send_event(
      "workspacev2>>1,one\n"
      "renameworkspace>>1,uno\n"
      "focusedmon>>HEADLESS-1,1\n"
      "activewindow>>kitty,~\n"
      "workspacev2>>notanumber,x\n"
      "workspacev2>>,x\n"
      "createworkspacev2>>7,a,b\n"
      "workspacev2>>7,a,b\n");
  // Six in all: the two start-up messages plus active:1, active:@notanumber, the new list and
  // active:7.
  ASSERT_TRUE(wait_for_messages(6));
  hypr_.set_reply("j/workspaces", list_json({{7, "a,b"}, {1, "one"}}));
  // Destroying also refetches. The new list drops workspaces 3 and -98, yet the switch to -98 that
  // follows is still sent.
  hypr_.send_event("destroyworkspacev2>>3,three\nworkspacev2>>-98,special:s\n");
  ASSERT_TRUE(wait_for_messages(8));

  hypr_.close_event_clients();
  ASSERT_TRUE(wait_for_end());
  EXPECT_EQ(messages_, (std::vector<std::string>{
                           "list:3=three 1=one -98=special:s ",
                           "active:3",
                           "active:1",
                           "active:@notanumber",
                           "list:3=three 1=one -98=special:s 7=a,b ",
                           "active:7",
                           "list:7=a,b 1=one ",
                           "active:-98",
                       }));
  // Two requests at start, then one refetch each for the create and destroy lines; the rename line
  // asked for none.
  EXPECT_EQ(hypr_.requests(), (std::vector<std::string>{"j/workspaces", "j/activeworkspace", "j/workspaces",
                                                         "j/workspaces"}));
}

TEST_F(WorkspacesTaskTest, FailedOrUnreadableRepliesSendNothingAndTheTaskGoesOn) {
  // No reply set for "j/workspaces": the fake answers "unknown request".
  hypr_.set_reply("j/activeworkspace", R"({"id": 2, "monitor": "x"})");
  start();
  ASSERT_TRUE(wait_for_event_client());
  EXPECT_EQ(hypr_.requests(), (std::vector<std::string>{"j/workspaces", "j/activeworkspace"}));

  // Valid JSON followed by garbage is unreadable: the refetch is made, as the third request, but
  // no list is sent, while the switch after it still is.
  hypr_.set_reply("j/workspaces", list_json({{1, "one"}}) + "garbage");
  hypr_.send_event("createworkspacev2>>2,two\nworkspacev2>>2,two\n");
  ASSERT_TRUE(wait_for_messages(1));
  EXPECT_EQ(hypr_.requests().size(), 3u);
  hypr_.close_event_clients();
  ASSERT_TRUE(wait_for_end());
  EXPECT_EQ(messages_, (std::vector<std::string>{"active:2"}));
}

TEST_F(WorkspacesTaskTest, AListWithoutAnAnswerIsAskedForAgainWithTheNextEvent) {
  hypr_.set_reply("j/workspaces", list_json({{1, "one"}}));
  // With hanging on, neither start-up request gets an answer.
  hypr_.set_hang(true);
  start();
  // Each request runs into its time limit; only then is the stream connected.
  ASSERT_TRUE(wait_for_event_client());
  EXPECT_EQ(hypr_.requests(), (std::vector<std::string>{"j/workspaces", "j/activeworkspace"}));
  hypr_.set_hang(false);
  // Any line brings the owed list, before what the line itself says; once
  // answered, lines that are not about workspaces ask for nothing.
  hypr_.send_event("activewindow>>kitty,~\nworkspacev2>>4,four\nactivewindow>>foot,~\n");
  ASSERT_TRUE(wait_for_messages(2));
  hypr_.send_event("workspacev2>>1,one\n");
  ASSERT_TRUE(wait_for_messages(3));
  EXPECT_EQ(messages_, (std::vector<std::string>{"list:1=one ", "active:4", "active:1"}));
  EXPECT_EQ(hypr_.requests(),
            (std::vector<std::string>{"j/workspaces", "j/activeworkspace", "j/workspaces"}));
}

TEST_F(WorkspacesTaskTest, WithoutACompositorNothingIsSentAndTheTaskEnds) {
  // Overrides the signature the fake applied, so the task finds no compositor for it and ends by
  // itself without any request reaching the fake.
  ScopedEnv gone("HYPRLAND_INSTANCE_SIGNATURE", std::string("not-running"));
  start();
  ASSERT_TRUE(wait_for_end());
  EXPECT_TRUE(messages_.empty());
  EXPECT_TRUE(hypr_.requests().empty());
}

}  // namespace
