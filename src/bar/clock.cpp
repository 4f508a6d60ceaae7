#include "bar/clock.hpp"

#include <glib.h>

#include <cstdio>
#include <memory>

#include "platform/wall_clock.hpp"
#include "runtime/await.hpp"
#include "runtime/fault.hpp"

namespace bar {

namespace {
struct DateTimeDeleter {
  void operator()(GDateTime* t) const noexcept { g_date_time_unref(t); }
};
using DateTimePtr = std::unique_ptr<GDateTime, DateTimeDeleter>;
}  // namespace

std::chrono::seconds clock_wait(int second) { return std::chrono::seconds{60 - second}; }

timespec next_minute_boundary(const timespec& now, std::optional<int> local_second) {
  if (!local_second) return timespec{now.tv_sec + 60, now.tv_nsec};
  // Zone offsets are whole seconds, so the local minute starts on a whole
  // second of the wall clock.
  return timespec{now.tv_sec - *local_second + 60, 0};
}

namespace {

// The second of the minute that local time shows at `unix_seconds`.
std::optional<int> local_second_at(gint64 unix_seconds) {
  DateTimePtr local{g_date_time_new_from_unix_local(unix_seconds)};
  if (!local) return std::nullopt;
  return g_date_time_get_second(local.get());
}

}  // namespace

runtime::Task clock_task(BarSender tx) {
  platform::wall_clock::Alarm alarm;
  bool alarm_works = alarm.usable();
  for (;;) {
    tx.send(ClockTick{});
    if (alarm_works) {
      timespec now{};
      clock_gettime(CLOCK_REALTIME, &now);
      if (alarm.arm(next_minute_boundary(now, local_second_at(now.tv_sec))) &&
          co_await alarm.wait() != platform::wall_clock::Alarm::Wake::Failed) {
        continue;  // the boundary, or a clock that was set: tick now
      }
      alarm_works = false;
    }
    // No alarm: sleep on the monotonic clock, which is late after a suspend.
    std::chrono::seconds wait{60};
    if (DateTimePtr now{g_date_time_new_now_local()}) wait = clock_wait(g_date_time_get_second(now.get()));
    co_await runtime::sleep_for(wait);
  }
}

std::string format_clock() {
  DateTimePtr now{g_date_time_new_now_local()};
  if (!now) throw runtime::Fault("local time");
  return format_clock_at(now.get());
}

std::string format_clock_at(GDateTime* time) {
  runtime::GCharPtr date{g_date_time_format(time, "%a %d/%m")};
  if (!date) throw runtime::Fault("date format");
  char hm[8];
  std::snprintf(hm, sizeof(hm), "%02d:%02d", g_date_time_get_hour(time), g_date_time_get_minute(time));
  return std::string(date.get()) + " " + hm;
}

}  // namespace bar
