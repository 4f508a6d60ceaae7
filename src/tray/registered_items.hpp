#pragma once

#include <gio/gio.h>

#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "runtime/handles.hpp"

namespace tray {

/// The item ids that other tray hosts read as RegisteredStatusNotifierItems,
/// each listed once, in registration order, and the watcher connection that
/// announces every change of the list. Shared by the watcher object, which
/// adds, and the two tasks that take vanished items away (the name-owner task
/// and the watcher task's owner check), which remove.
///
/// Hosts read the list once and then follow the two signals, so the signals
/// must tell the list's story in order: each is emitted under the list's lock,
/// right after the change it announces. A registration and a removal of the
/// same id, or two removals, then reach peers in the order in which they
/// changed the list, and a host that reads the list after a signal never
/// finds an id that the signal took away. Emitting only queues the message
/// on the connection, so the lock is never held across a wait.
///
/// Removals come with the map's lock held (`TrayItemMap`), so the list's lock
/// is taken inside the map's and never the other way round.
class RegisteredItems {
 public:
  /// The connection that serves the watcher object; signals leave from it.
  /// Until it is set, changes are not announced (and no item can register).
  void attach(GDBusConnection* connection);

  /// Appends `id` unless it is listed, then emits StatusNotifierItemRegistered
  /// on `connection` (the one that took the registration), also for an id
  /// already listed. The emission's outcome is ignored.
  void add(GDBusConnection* connection, const std::string& id);

  /// Takes each of `ids` that is listed out of the list, keeping the order of
  /// the others, then emits StatusNotifierItemUnregistered once per id taken
  /// out, in the order of `ids`. An id that is not listed (or a repeat) is
  /// passed over without a signal.
  void remove(std::span<const std::string> ids);

  /// A copy of the list.
  std::vector<std::string> ids() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> ids_;                     // guarded by mutex_
  runtime::GObjectPtr<GDBusConnection> connection_;  // guarded by mutex_; set once by the watcher task
};

}  // namespace tray
