#pragma once

#include <glib.h>
#include <time.h>

#include <chrono>
#include <optional>
#include <string>

#include "bar/sender.hpp"
#include "runtime/task.hpp"

namespace bar {

/// Sends ClockTick at once, then just after every minute boundary of the
/// wall clock, also when the machine slept through it, and at once when the
/// wall clock is set (the minute shown may have changed).
runtime::Task clock_task(BarSender tx);

/// The instant of the next minute boundary after `now` (a CLOCK_REALTIME
/// reading), where local time shows `local_second` (0..59) at `now`: the
/// next instant whose local second and fraction are both 0, a full minute
/// ahead when `now` is exactly on one. Without a local time, 60 seconds from
/// `now`.
timespec next_minute_boundary(const timespec& now, std::optional<int> local_second);

/// The wait until just after the next minute boundary, for a time whose
/// seconds-of-minute are `second` (0..59): 60 - second, so 60 at second 0.
/// Used where no wall-clock alarm can be had, sleeping on the monotonic clock.
std::chrono::seconds clock_wait(int second);

/// The clock text for now, such as "Sat 13/12 14:05". Main thread. Throws
/// Fault("local time") or Fault("date format") when GLib cannot give them.
std::string format_clock();

/// The clock text for `time`: "%a %d/%m" in the user's locale, then the hour
/// and minute as two digits each. Throws Fault("date format") when GLib cannot
/// format the date.
std::string format_clock_at(GDateTime* time);

}  // namespace bar
