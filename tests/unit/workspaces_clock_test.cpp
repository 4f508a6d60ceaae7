#include "bar/clock.hpp"

#include <gtest/gtest.h>
#include <time.h>

#include <cctype>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "main_loop.hpp"
#include "platform/wall_clock.hpp"
#include "runtime/runtime.hpp"
#include "runtime/task.hpp"

namespace {

struct DateTimeDeleter {
  void operator()(GDateTime* t) const noexcept { g_date_time_unref(t); }
};
using DateTime = std::unique_ptr<GDateTime, DateTimeDeleter>;

// Restores the process locale at the end of the test.
class LocaleGuard {
 public:
  LocaleGuard() : saved_(std::setlocale(LC_ALL, nullptr)) {}
  ~LocaleGuard() { std::setlocale(LC_ALL, saved_.c_str()); }

 private:
  std::string saved_;
};

TEST(Clock, TheWaitEndsJustAfterTheNextMinute) {
  struct Case {
    int second;
    int wait;
  };
  for (const auto& c : std::vector<Case>{{0, 60}, {1, 59}, {30, 30}, {58, 2}, {59, 1}}) {
    EXPECT_EQ(bar::clock_wait(c.second).count(), c.wait) << c.second;
  }
}

TEST(Clock, TheAlarmIsForTheNextLocalMinuteOfTheWallClock) {
  struct Case {
    timespec now;
    std::optional<int> local_second;
    timespec at;
  };
  const std::vector<Case> cases{
      {{1'000'020, 0}, 0, {1'000'080, 0}},                // on a boundary: the next one
      {{1'000'020, 1}, 0, {1'000'080, 0}},                // just after it
      {{1'000'059, 999'999'999}, 39, {1'000'080, 0}},     // just before the next
      {{1'000'050, 500'000'000}, 30, {1'000'080, 0}},
      {{1'000'079, 200'000'000}, 59, {1'000'080, 0}},     // 14:05:59.2: a second later
      // A zone whose offset has seconds: the local minute starts mid-UTC-minute.
      {{1'000'020, 0}, 30, {1'000'050, 0}},
      {{1'000'020, 250}, std::nullopt, {1'000'080, 250}},  // no local time: a minute on
  };
  for (const auto& c : cases) {
    const timespec at = bar::next_minute_boundary(c.now, c.local_second);
    EXPECT_EQ(at.tv_sec, c.at.tv_sec) << c.now.tv_sec << "." << c.now.tv_nsec;
    EXPECT_EQ(at.tv_nsec, c.at.tv_nsec) << c.now.tv_sec << "." << c.now.tv_nsec;
  }
}

// Waits for `alarm` on a context of the test's own.
class AlarmTest : public ::testing::Test {
 protected:
  using Wake = platform::wall_clock::Alarm::Wake;

  AlarmTest() : ctx_(g_main_context_new()) { g_main_context_push_thread_default(ctx_); }
  ~AlarmTest() override {
    g_main_context_pop_thread_default(ctx_);
    g_main_context_unref(ctx_);
  }

  std::optional<Wake> wait(platform::wall_clock::Alarm& alarm) {
    std::optional<Wake> wake;
    runtime::spawn_on(ctx_, [](platform::wall_clock::Alarm& a, std::optional<Wake>& out) -> runtime::Task {
      out = co_await a.wait();
    }(alarm, wake));
    EXPECT_TRUE(quorlane::test::run_main_context_until([&] { return wake.has_value(); },
                                                       std::chrono::seconds(30), ctx_));
    return wake;
  }

  static timespec realtime_in(long seconds, long nanoseconds = 0) {
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    t.tv_sec += seconds;
    t.tv_nsec += nanoseconds;
    if (t.tv_nsec >= 1'000'000'000) {
      t.tv_sec += 1;
      t.tv_nsec -= 1'000'000'000;
    }
    return t;
  }

  static bool reached(const timespec& at) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec > at.tv_sec || (now.tv_sec == at.tv_sec && now.tv_nsec >= at.tv_nsec);
  }

  GMainContext* ctx_;
};

TEST_F(AlarmTest, GoesOffOnceTheWallClockReachesTheInstantNeverBefore) {
  platform::wall_clock::Alarm alarm;
  ASSERT_TRUE(alarm.usable());
  const timespec soon = realtime_in(0, 300'000'000);
  ASSERT_TRUE(alarm.arm(soon));
  EXPECT_EQ(wait(alarm), Wake::Reached);
  EXPECT_TRUE(reached(soon));

  // An instant already past goes off at once.
  ASSERT_TRUE(alarm.arm(realtime_in(-5)));
  EXPECT_EQ(wait(alarm), Wake::Reached);
}

// Setting the wall clock needs CAP_SYS_TIME and steps the clock of the whole
// machine (to its own reading, so by a few microseconds): only on request.
TEST_F(AlarmTest, ASetOfTheWallClockWakesItAtOnce) {
  const char* allowed = std::getenv("QUORLANE_TEST_SET_CLOCK");
  if (!allowed || std::string(allowed) != "1") GTEST_SKIP() << "set QUORLANE_TEST_SET_CLOCK=1 to step the clock";
  platform::wall_clock::Alarm alarm;
  ASSERT_TRUE(alarm.arm(realtime_in(3600)));
  std::optional<Wake> wake;
  runtime::spawn_on(ctx_, [](platform::wall_clock::Alarm& a, std::optional<Wake>& out) -> runtime::Task {
    out = co_await a.wait();
  }(alarm, wake));
  quorlane::test::run_main_context_for(std::chrono::milliseconds(100), ctx_);
  ASSERT_FALSE(wake.has_value());
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  ASSERT_EQ(clock_settime(CLOCK_REALTIME, &now), 0) << "needs CAP_SYS_TIME";
  ASSERT_TRUE(quorlane::test::run_main_context_until([&] { return wake.has_value(); }, std::chrono::seconds(30), ctx_));
  EXPECT_EQ(wake, Wake::ClockChanged);
}

TEST(Clock, TheTextIsWeekdayDayMonthHoursMinutes) {
  LocaleGuard guard;
  struct Case {
    int year, month, day, hour, minute;
    double second;
    const char* text;
  };
  const std::vector<Case> cases{
      {2020, 3, 2, 9, 3, 0.0, "Mon 02/03 09:03"},
      {2020, 3, 2, 0, 0, 0.0, "Mon 02/03 00:00"},
      {2025, 12, 13, 14, 5, 59.9, "Sat 13/12 14:05"},
      {2025, 12, 31, 23, 59, 59.999, "Wed 31/12 23:59"},
  };
  // Only the C locales exist on the test machines; an English one is used too
  // where it is installed.
  for (const char* locale : {"C", "C.UTF-8", "en_US.UTF-8", "en_GB.UTF-8"}) {
    if (!std::setlocale(LC_ALL, locale)) continue;
    for (const auto& c : cases) {
      DateTime t{g_date_time_new_utc(c.year, c.month, c.day, c.hour, c.minute, c.second)};
      ASSERT_TRUE(t);
      EXPECT_EQ(bar::format_clock_at(t.get()), c.text) << locale;
    }
  }
}

TEST(Clock, TheTextOfNowHasTheSameForm) {
  LocaleGuard guard;
  std::setlocale(LC_ALL, "C");
  // "Www dd/mm hh:mm", checked by character class.
  const std::string text = bar::format_clock();
  const std::string form = "Aaa 00/00 00:00";
  ASSERT_EQ(text.size(), form.size()) << text;
  for (std::size_t i = 0; i < form.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const bool ok = form[i] == 'A' ? std::isupper(c) : form[i] == 'a' ? std::islower(c)
                  : form[i] == '0' ? std::isdigit(c) : text[i] == form[i];
    EXPECT_TRUE(ok) << text << " at " << i;
  }
}

}  // namespace
