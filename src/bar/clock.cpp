#include "bar/clock.hpp"

#include <glib.h>

#include <cstdio>
#include <memory>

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

runtime::Task clock_task(BarSender tx) {
  for (;;) {
    tx.send(ClockTick{});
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
