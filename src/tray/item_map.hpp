#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "runtime/fault.hpp"

namespace tray {

/// The item ids recorded under each bus name, shared by the watcher task
/// (which appends) and the name-owner task (which removes whole entries).
/// Both run on the runtime's worker, but the map is reached only through
/// `with_lock`, so it stays sound if either ever moves to another thread.
///
/// A holder that faults inside `with_lock` leaves the map abandoned: its
/// contents may be half-changed and the messages that should have followed
/// were never sent, so every later attempt to take the lock is a fault of the
/// task that tries.
class TrayItemMap {
 public:
  using Map = std::unordered_map<std::string, std::vector<std::string>>;

  /// Runs `fn(map)` under the lock and returns its result. Throws Fault when
  /// an earlier holder faulted; an exception from `fn` marks the map
  /// abandoned and travels on to the caller.
  template <typename Fn>
  auto with_lock(Fn&& fn) -> std::invoke_result_t<Fn, Map&> {
    std::lock_guard lock(mutex_);
    if (abandoned_) throw runtime::Fault("lock abandoned by a task that faulted while holding it");
    try {
      return std::forward<Fn>(fn)(map_);
    } catch (...) {
      abandoned_ = true;
      throw;
    }
  }

 private:
  std::mutex mutex_;
  Map map_;                 // guarded by mutex_
  bool abandoned_ = false;  // guarded by mutex_
};

}  // namespace tray
