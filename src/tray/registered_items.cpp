/*
 * Keeps the shared list of registered item ids and emits the watcher's Registered and Unregistered
 * signals while holding the same lock as the list change they announce.
 */
#include "tray/registered_items.hpp"

#include <algorithm>

#include "tray/tray_logic.hpp"

namespace tray {

namespace {

void announce(GDBusConnection* connection, const char* member, const std::string& id) {
  // Before attach the stored connection is null, so removals go unannounced.
  if (!connection) return;
  (void)g_dbus_connection_emit_signal(connection, nullptr, WATCHER_PATH, WATCHER_BUS_NAME, member,
                                      g_variant_new("(s)", id.c_str()), nullptr);
}

}  // namespace

void RegisteredItems::attach(GDBusConnection* connection) {
  std::lock_guard lock(mutex_);
  connection_.reset(G_DBUS_CONNECTION(g_object_ref(connection)));
}

void RegisteredItems::add(GDBusConnection* connection, const std::string& id) {
  std::lock_guard lock(mutex_);
  // A duplicate keeps its first position, yet the signal is still emitted.
  if (std::find(ids_.begin(), ids_.end(), id) == ids_.end()) ids_.push_back(id);
  announce(connection, "StatusNotifierItemRegistered", id);
}

void RegisteredItems::remove(std::span<const std::string> ids) {
  std::lock_guard lock(mutex_);
  std::vector<const std::string*> taken;
  for (const auto& id : ids) {
    auto it = std::find(ids_.begin(), ids_.end(), id);
    if (it == ids_.end()) continue;
    ids_.erase(it);
    // A repeated id in the span finds its entry already erased and gets no second signal.
    taken.push_back(&id);
  }
  for (const auto* id : taken) announce(connection_.get(), "StatusNotifierItemUnregistered", *id);
}

std::vector<std::string> RegisteredItems::ids() const {
  std::lock_guard lock(mutex_);
  return ids_;
}

}  // namespace tray
