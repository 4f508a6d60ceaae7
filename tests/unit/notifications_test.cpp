#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "main_loop.hpp"
#include "notifications/choice.hpp"
#include "notifications/popup_msg.hpp"
#include "runtime/runtime.hpp"
#include "runtime/task.hpp"

using namespace std::chrono_literals;
using notifications::choose_id;
using notifications::choose_timeout_ms;
using quorlane::test::run_main_context_for;
using quorlane::test::run_main_context_until;

namespace {

constexpr std::uint32_t kMaxId = std::numeric_limits<std::uint32_t>::max();
constexpr std::int32_t kMinI32 = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMaxI32 = std::numeric_limits<std::int32_t>::max();

TEST(NotificationIds, ReplacementKeepsItsIdAndLeavesTheCounterAlone) {
  struct Case {
    std::uint32_t counter, replaces_id, id, counter_after;
  };
  const Case cases[] = {
      {1, 0, 1, 2},
      {2, 0, 2, 3},
      {3, 5, 5, 3},           // never handed out: still used as is
      {3, kMaxId, kMaxId, 3},
      {kMaxId - 1, 0, kMaxId - 1, kMaxId},
      {kMaxId, 0, kMaxId, 0},
      {0, 0, 1, 2},           // the wrapped counter skips the reserved 0
  };
  for (const auto& c : cases) {
    std::atomic<std::uint32_t> counter{c.counter};
    EXPECT_EQ(choose_id(counter, c.replaces_id), c.id) << c.counter << " " << c.replaces_id;
    EXPECT_EQ(counter.load(), c.counter_after) << c.counter << " " << c.replaces_id;
  }
}

TEST(NotificationIds, TheWrapGoesFromTheLargestIdToOne) {
  std::atomic<std::uint32_t> counter{kMaxId};
  EXPECT_EQ(choose_id(counter, 0), kMaxId);
  EXPECT_EQ(choose_id(counter, 0), 1u);
  EXPECT_EQ(choose_id(counter, 0), 2u);
}

TEST(NotificationLifetime, OnlyPositiveTimeoutsAreKept) {
  const std::pair<std::int32_t, std::int32_t> cases[] = {
      {1, 1}, {0, 5000}, {-1, 5000}, {kMinI32, 5000}, {kMaxI32, kMaxI32}, {4999, 4999},
  };
  for (auto [expire, lifetime] : cases) EXPECT_EQ(choose_timeout_ms(expire), lifetime) << expire;
}

runtime::Task send_one(runtime::Sender<notifications::PopupMsg> tx, bool& sent) {
  sent = co_await tx.send(notifications::PopupMsg{notifications::Close{33}});
}

runtime::Task receive_one(runtime::Receiver<notifications::PopupMsg>& rx,
                          std::optional<notifications::PopupMsg>& out) {
  out = co_await rx.recv();
}

TEST(NotificationQueue, HoldsThirtyTwoAndTheNextSenderWaitsForRoom) {
  auto [tx, rx] = notifications::make_notification_queue();
  for (std::uint32_t i = 0; i < 32; ++i) {
    notifications::PopupMsg msg{notifications::Close{i}};
    ASSERT_EQ(tx.try_send(msg), runtime::TrySend::Sent) << i;
  }
  notifications::PopupMsg extra{notifications::Close{99}};
  EXPECT_EQ(tx.try_send(extra), runtime::TrySend::Full);

  bool sent = false;
  runtime::spawn_on(g_main_context_default(), send_one(tx, sent));
  run_main_context_for(200ms);
  EXPECT_FALSE(sent);

  std::optional<notifications::PopupMsg> first;
  runtime::spawn_on(g_main_context_default(), receive_one(rx, first));
  ASSERT_TRUE(run_main_context_until([&] { return sent; }));
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(std::get<notifications::Close>(*first).id, 0u);
}

}  // namespace
