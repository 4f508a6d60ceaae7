#include "platform/wall_clock.hpp"

#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "runtime/await.hpp"

namespace platform::wall_clock {

Alarm::Alarm() : fd_(timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC)) {}

bool Alarm::arm(const timespec& at) {
  if (!usable()) return false;
  itimerspec spec{};
  spec.it_value = at;
  // Absolute, so that the instant is the wall clock's and not a duration;
  // cancelled on a step of the clock, so that a set clock is seen at once.
  return timerfd_settime(fd_.get(), TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &spec, nullptr) == 0;
}

runtime::Async<Alarm::Wake> Alarm::wait() {
  if (!usable()) co_return Wake::Failed;
  for (;;) {
    co_await runtime::readable(fd_.get());
    std::uint64_t expirations = 0;
    const ssize_t n = ::read(fd_.get(), &expirations, sizeof(expirations));
    if (n == static_cast<ssize_t>(sizeof(expirations))) co_return Wake::Reached;
    if (n < 0 && errno == ECANCELED) co_return Wake::ClockChanged;
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    co_return Wake::Failed;
  }
}

}  // namespace platform::wall_clock
