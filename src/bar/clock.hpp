#pragma once

#include <glib.h>

#include <chrono>
#include <string>

#include "bar/sender.hpp"
#include "runtime/task.hpp"

namespace bar {

/// Sends ClockTick at once, then just after every minute boundary.
runtime::Task clock_task(BarSender tx);

/// The wait until just after the next minute boundary, for a time whose
/// seconds-of-minute are `second` (0..59): 60 - second, so 60 at second 0.
std::chrono::seconds clock_wait(int second);

/// The clock text for now, such as "Sat 13/12 14:05". Main thread. Throws
/// Fault("local time") or Fault("date format") when GLib cannot give them.
std::string format_clock();

/// The clock text for `time`: "%a %d/%m" in the user's locale, then the hour
/// and minute as two digits each. Throws Fault("date format") when GLib cannot
/// format the date.
std::string format_clock_at(GDateTime* time);

}  // namespace bar
