#pragma once

#include <time.h>

#include "runtime/handles.hpp"
#include "runtime/task.hpp"

namespace platform::wall_clock {

/// A one-shot alarm at an instant of the wall clock (CLOCK_REALTIME). Unlike a
/// sleep on the monotonic clock, which stops while the machine is suspended,
/// it goes off as soon as the wall clock has reached the instant, also after
/// a resume, and it reports every step of the wall clock (set by hand or by
/// NTP, and resumes), after which the instant may mean another wait.
/// Owned by one task; waits on that task's context.
class Alarm {
 public:
  enum class Wake {
    Reached,       // the wall clock is at or past the armed instant
    ClockChanged,  // the wall clock was set; the alarm must be armed again
    Failed,        // the kernel's timer broke; it will not go off
  };

  /// A timerfd on CLOCK_REALTIME; see usable().
  Alarm();
  Alarm(const Alarm&) = delete;
  Alarm& operator=(const Alarm&) = delete;

  /// False when the kernel gave no timer (then nothing else works).
  bool usable() const { return fd_.get() >= 0; }

  /// Arms the alarm for `at` (replacing an earlier instant); an instant
  /// already past goes off at once. False when the kernel refuses.
  bool arm(const timespec& at);

  /// Waits, without blocking the calling task's context, until the alarm
  /// goes off or the wall clock is set.
  runtime::Async<Wake> wait();

 private:
  runtime::UniqueFd fd_;
};

}  // namespace platform::wall_clock
