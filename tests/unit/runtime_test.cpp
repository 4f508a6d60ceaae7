/*
 * Checks three things about runtime tasks: they run and resume on the runtime's own worker thread;
 * a fault thrown in a task ends only that task, while a fault from an awaited Async reaches the
 * task awaiting it; and GIO async calls wrapped by runtime::gio finish either with their own error
 * or through a Deadline's cancellable. Tasks report results through variables that the test thread
 * waits on with wait_for.
 */
#include "runtime/runtime.hpp"

#include <gio/gio.h>
#include <gio/gunixinputstream.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "runtime/await.hpp"
#include "runtime/fault.hpp"
#include "runtime/task.hpp"

using namespace std::chrono_literals;

namespace {

// Waits on the test thread for a flag that runtime tasks set.
bool wait_for(const std::atomic<bool>& flag, std::chrono::milliseconds limit = 10s) {
  // Polls every millisecond; false means the limit passed first, so a task that never sets its
  // flag fails the test instead of hanging it.
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!flag.load()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

runtime::Async<int> add_later(int a, int b) {
  co_await runtime::sleep_for(5ms);
  co_return a + b;
}

runtime::Async<int> fail_later() {
  co_await runtime::sleep_for(1ms);
  throw runtime::Fault("inner");
}

TEST(Runtime, TasksRunOnTheWorkerAndResumeThere) {
  std::atomic<bool> done{false};
  std::thread::id first, after_sleep, after_async;
  GMainContext* ctx = nullptr;
  int sum = 0;
  // State is passed as parameters rather than captured: the lambda object is a temporary that is
  // gone before the coroutine finishes, while parameters are kept in the coroutine frame.
  runtime::spawn([](std::thread::id& a, std::thread::id& b, std::thread::id& c, GMainContext*& context, int& s,
                    std::atomic<bool>& d) -> runtime::Task {
    a = std::this_thread::get_id();
    context = runtime::current_context();
    co_await runtime::sleep_for(5ms);
    b = std::this_thread::get_id();
    s = co_await add_later(2, 3);
    c = std::this_thread::get_id();
    d = true;
  }(first, after_sleep, after_async, ctx, sum, done));
  ASSERT_TRUE(wait_for(done));
  // The task never ran on the test thread, and both kinds of suspension brought it back to the
  // thread it started on.
  EXPECT_NE(first, std::this_thread::get_id());
  EXPECT_EQ(first, after_sleep);
  EXPECT_EQ(first, after_async);
  EXPECT_EQ(ctx, runtime::get().context());
  EXPECT_EQ(sum, 5);
}

TEST(Runtime, AFaultEndsOnlyItsTask) {
  // The message of a fault that no one catches goes to stderr, which is captured here so it can be
  // checked.
  testing::internal::CaptureStderr();
  std::atomic<bool> reached_after_fault{false};
  std::atomic<bool> caught_inner{false};
  std::atomic<bool> other_done{false};
  runtime::spawn([](std::atomic<bool>& after) -> runtime::Task {
    co_await runtime::sleep_for(1ms);
    throw runtime::Fault("task fault for the test");
    after = true;
  }(reached_after_fault));
  runtime::spawn([](std::atomic<bool>& caught) -> runtime::Task {
    try {
      (void)co_await fail_later();
    } catch (const runtime::Fault& f) {
      caught = std::string(f.what()) == "inner";
    }
  }(caught_inner));
  runtime::spawn([](std::atomic<bool>& d) -> runtime::Task {
    // This 30ms sleep outlasts the 1ms sleeps of the other two tasks, so by the time this flag is
    // set they have had time to end, and the worker has outlived the uncaught fault.
    co_await runtime::sleep_for(30ms);
    d = true;
  }(other_done));
  ASSERT_TRUE(wait_for(other_done));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("task fault for the test"), std::string::npos);
  EXPECT_FALSE(reached_after_fault.load());
  EXPECT_TRUE(caught_inner.load());
}

TEST(Runtime, GioOperationsFinishOnTheTaskContextAndHonourADeadline) {
  std::atomic<bool> done{false};
  bool failed_fast = false;
  bool cancelled = false;
  runtime::spawn([](bool& failed, bool& cancel, std::atomic<bool>& d) -> runtime::Task {
    // Nothing listens here: the connect fails with an error, on our context.
    runtime::GObjectPtr<GSocketClient> client{g_socket_client_new()};
    runtime::GObjectPtr<GSocketAddress> addr{g_unix_socket_address_new("/nonexistent/quorlane-test.sock")};
    auto res = co_await runtime::gio([&](GCancellable* c, GAsyncReadyCallback cb, gpointer ud) {
      g_socket_client_connect_async(client.get(), G_SOCKET_CONNECTABLE(addr.get()), c, cb, ud);
    });
    GError* error = nullptr;
    runtime::GObjectPtr<GSocketConnection> conn{g_socket_client_connect_finish(client.get(), res.get(), &error)};
    failed = !conn && error;
    runtime::GErrorPtr owned{error};

    // A read from a pipe nobody writes to never ends on its own: the
    // deadline cuts it short.
    int fds[2];
    // If pipe fails, the task returns early, done is never set and wait_for fails at its limit.
    if (pipe(fds) != 0) co_return;
    // TRUE hands fds[0] to the stream to close; fds[1] is closed by hand below.
    runtime::GObjectPtr<GInputStream> in{g_unix_input_stream_new(fds[0], TRUE)};
    runtime::Deadline deadline{20ms};
    auto r2 = co_await runtime::gio(
        [&](GCancellable* c, GAsyncReadyCallback cb, gpointer ud) {
          g_input_stream_read_bytes_async(in.get(), 16, G_PRIORITY_DEFAULT, c, cb, ud);
        },
        deadline.cancellable());
    GError* e2 = nullptr;
    GBytes* bytes = g_input_stream_read_bytes_finish(in.get(), r2.get(), &e2);
    if (bytes) g_bytes_unref(bytes);
    // The read counts only if it ended as cancelled and the deadline had expired, so a cancel from
    // anywhere else would not pass.
    cancel = e2 && g_error_matches(e2, G_IO_ERROR, G_IO_ERROR_CANCELLED) && deadline.expired();
    runtime::GErrorPtr owned2{e2};
    close(fds[1]);
    d = true;
  }(failed_fast, cancelled, done));
  ASSERT_TRUE(wait_for(done));
  EXPECT_TRUE(failed_fast);
  EXPECT_TRUE(cancelled);
}

}  // namespace
