#pragma once

#include <stdexcept>
#include <string>

namespace runtime {

/// Raised where the system faults. Where it is caught decides what ends:
/// main (exit 101), a toolkit callback (abort), a task or loop (that task),
/// a watcher thread (that thread). The message always reaches stderr first.
class Fault : public std::runtime_error {
 public:
  explicit Fault(const std::string& message) : std::runtime_error(message) {}
};

/// Writes the message of the exception in flight to standard error.
/// Call only inside a catch block.
void report_current_exception() noexcept;

/// The boundary for toolkit callbacks: runs `fn`, and on any exception writes
/// its message and aborts, so no exception ever unwinds through C code.
template <typename Fn>
void guard_callback(Fn&& fn) noexcept {
  try {
    fn();
  } catch (...) {
    report_current_exception();
    std::abort();
  }
}

}  // namespace runtime
