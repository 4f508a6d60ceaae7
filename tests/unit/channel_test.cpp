/*
 * Checks the runtime channel: in-order delivery to a receiving coroutine, closing once every
 * sender is dropped, bounded capacity with waiting senders admitted oldest first, blocking sends
 * from a plain thread, failed sends after the receiver goes, and close ending a pending receive.
 * Each test runs its coroutines on a private GMainContext that the fixture makes thread-default,
 * and pumps that context with run_until, so everything spawned resumes on the test's own thread.
 */
#include "runtime/channel.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "main_loop.hpp"
#include "runtime/runtime.hpp"
#include "runtime/task.hpp"

using namespace std::chrono_literals;
using quorlane::test::run_main_context_until;
using runtime::Receiver;
using runtime::Sender;

namespace {

// A context of the test's own, made thread-default for the test's thread so
// coroutines spawned on it resume here.
class ChannelTest : public ::testing::Test {
 protected:
  ChannelTest() : ctx_(g_main_context_new()) { g_main_context_push_thread_default(ctx_); }
  ~ChannelTest() override {
    // The pop comes before the unref, so the context is no longer thread-default when its
    // reference is released.
    g_main_context_pop_thread_default(ctx_);
    g_main_context_unref(ctx_);
  }
  bool run_until(std::function<bool()> pred) { return run_main_context_until(std::move(pred), 10s, ctx_); }
  void spawn(runtime::Task t) { runtime::spawn_on(ctx_, std::move(t)); }

  GMainContext* ctx_;
};

// Appends each received value until recv yields an empty optional, which these tests take as the
// channel being closed, and only then sets closed.
runtime::Task collect(Receiver<int> rx, std::vector<int>& out, bool& closed) {
  while (auto v = co_await rx.recv()) out.push_back(*v);
  closed = true;
}

// Logs name:sent or name:failed for each send, so the log shows both the order in which waiting
// senders were let in and which sends met a closed channel.
runtime::Task send_all(Sender<int> tx, std::vector<int> values, std::vector<std::string>& log, std::string name) {
  for (int v : values) {
    bool ok = co_await tx.send(v);
    log.push_back(name + (ok ? ":sent" : ":failed"));
  }
}

TEST_F(ChannelTest, DeliversInOrderAndClosesAfterTheLastSender) {
  auto [tx, rx] = runtime::channel<int>();
  std::vector<int> got;
  bool closed = false;
  spawn(collect(std::move(rx), got, closed));
  {
    auto tx2 = tx;  // a second sender: the channel stays open until both are gone
    for (int i = 0; i < 50; ++i) ASSERT_EQ(tx.try_send(i), runtime::TrySend::Sent);
    { auto drop = std::move(tx); }
    ASSERT_TRUE(run_until([&] { return got.size() == 50; }));
    EXPECT_FALSE(closed);
    int last = 50;
    EXPECT_EQ(tx2.try_send(last), runtime::TrySend::Sent);
  }
  ASSERT_TRUE(run_until([&] { return closed; }));
  // 0 to 50: the 50 values sent through tx plus the one sent through tx2.
  std::vector<int> want(51);
  std::iota(want.begin(), want.end(), 0);
  EXPECT_EQ(got, want);
}

TEST_F(ChannelTest, BoundedSendersWaitAndAreLetInOldestFirst) {
  // With capacity 1, a takes the only place, and b and c must wait on the full queue until collect
  // starts receiving.
  auto [tx, rx] = runtime::channel<int>(1);
  std::vector<std::string> log;
  spawn(send_all(tx, {1}, log, "a"));
  spawn(send_all(tx, {2}, log, "b"));
  spawn(send_all(tx, {3}, log, "c"));
  ASSERT_TRUE(run_until([&] { return log.size() == 1; }));
  // Let any wrongly-admitted sender show itself.
  run_main_context_until([] { return false; }, 50ms, ctx_);
  EXPECT_EQ(log, std::vector<std::string>{"a:sent"});

  std::vector<int> got;
  bool closed = false;
  { auto drop = std::move(tx); }
  spawn(collect(std::move(rx), got, closed));
  ASSERT_TRUE(run_until([&] { return closed; }));
  EXPECT_EQ(got, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(log, (std::vector<std::string>{"a:sent", "b:sent", "c:sent"}));
}

TEST_F(ChannelTest, BlockingSendFromAPlainThreadWaitsForRoom) {
  auto [tx, rx] = runtime::channel<int>(2);
  std::atomic<int> sent{0};
  // The thread captures its own copy of the sender, and the test drops its copy next, so the
  // channel closes only when the producer's copy is gone.
  std::thread producer([&sent, tx = tx] {
    for (int i = 0; i < 20; ++i) {
      if (tx.send_blocking(i)) ++sent;
    }
  });
  { auto drop = std::move(tx); }
  // With nobody receiving, the producer fills the two places and blocks.
  while (sent.load() < 2) std::this_thread::sleep_for(1ms);
  // The extra wait gives a send_blocking that wrongly got past the full queue time to raise the
  // count above 2.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(sent.load(), 2);

  std::vector<int> got;
  bool closed = false;
  spawn(collect(std::move(rx), got, closed));
  ASSERT_TRUE(run_until([&] { return closed; }));
  producer.join();
  // Once collect drains the queue, all 20 blocking sends succeed, and the values arrive in send
  // order.
  EXPECT_EQ(sent.load(), 20);
  ASSERT_EQ(got.size(), 20u);
  for (std::size_t i = 0; i < 20; ++i) EXPECT_EQ(got[i], static_cast<int>(i));
}

TEST_F(ChannelTest, SendsFailOnceTheReceiverIsGone) {
  auto [tx, rx] = runtime::channel<int>(1);
  std::vector<std::string> log;
  spawn(send_all(tx, {1, 2}, log, "w"));  // the second send waits: the queue is full
  ASSERT_TRUE(run_until([&] { return log.size() == 1; }));

  // Starts true, so only a send_blocking that really returned false passes the check below.
  std::atomic<bool> blocked_result{true};
  std::atomic<bool> blocked_done{false};
  std::thread blocked([&, tx = tx] {
    blocked_result = tx.send_blocking(9);
    blocked_done = true;
  });
  // Gives the thread time to reach send_blocking and wait on the full queue before the receiver is
  // dropped; nothing signals that it has got there.
  std::this_thread::sleep_for(20ms);

  { auto drop = std::move(rx); }  // the waiting senders are released with a failure
  ASSERT_TRUE(run_until([&] { return log.size() == 2 && blocked_done.load(); }));
  blocked.join();
  EXPECT_EQ(log, (std::vector<std::string>{"w:sent", "w:failed"}));
  EXPECT_FALSE(blocked_result.load());

  // After the receiver is gone, try_send and send_blocking both report failure at once, and
  // receiver_alive is false.
  int v = 3;
  EXPECT_EQ(tx.try_send(v), runtime::TrySend::Closed);
  EXPECT_FALSE(tx.send_blocking(4));
  EXPECT_FALSE(tx.receiver_alive());
}

TEST_F(ChannelTest, CloseEndsAWaitingReceive) {
  auto [tx, rx] = runtime::channel<int>();
  // The receiver is shared so that the test can still call close on it while the spawned task is
  // suspended in recv.
  auto shared = std::make_shared<Receiver<int>>(std::move(rx));
  bool ended = false;
  spawn([](std::shared_ptr<Receiver<int>> r, bool& done) -> runtime::Task {
    auto v = co_await r->recv();
    EXPECT_FALSE(v.has_value());
    done = true;
  }(shared, ended));
  // With nothing sent, the receive must still be pending after 20 ms.
  run_main_context_until([] { return false; }, 20ms, ctx_);
  EXPECT_FALSE(ended);
  // close ends the pending recv with an empty optional even though tx is still alive; afterwards
  // try_send reports Closed.
  shared->close();
  ASSERT_TRUE(run_until([&] { return ended; }));
  int v = 1;
  EXPECT_EQ(tx.try_send(v), runtime::TrySend::Closed);
}

}  // namespace
