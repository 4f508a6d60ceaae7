#pragma once

#include <gio/gio.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bar/sender.hpp"
#include "bar/tray/item_map.hpp"
#include "bar/tray/tray_logic.hpp"
#include "runtime/channel.hpp"
#include "runtime/task.hpp"

namespace tray {

/// The object served at WATCHER_PATH: records each registered item id once,
/// announces every registration and queues the item for `run_watcher`.
/// Lives on the runtime's worker, where its connection dispatches.
class StatusNotifierWatcher {
 public:
  explicit StatusNotifierWatcher(runtime::Sender<ItemAddress> item_tx);

  /// Serves `watcher` at WATCHER_PATH on `connection`; the registration owns
  /// it from then on. 0 (with `error` set) when it cannot be served.
  static guint serve(GDBusConnection* connection, std::unique_ptr<StatusNotifierWatcher> watcher, GError** error);

  /// `RegisteredStatusNotifierItems`: a copy of the ids, in first-registration order.
  std::vector<std::string> registered_status_notifier_items() const;

  void register_status_notifier_item(GDBusConnection* connection, GDBusMethodInvocation* invocation,
                                     const char* service);
  void register_status_notifier_host(GDBusConnection* connection, GDBusMethodInvocation* invocation);

 private:
  struct Items {
    mutable std::mutex mutex;
    std::vector<std::string> ids;  // guarded by mutex; only ever grows
  };
  std::shared_ptr<Items> items_;
  // The registration queue's only sending end: releasing the object closes it.
  runtime::Sender<ItemAddress> item_tx_;
};

/// The tray watcher task: serves the watcher object on a session connection
/// of its own, claims WATCHER_BUS_NAME, then reads each queued registration,
/// records its id in `map` and sends the bar an `Add`. Faults: no usable bus
/// address, "failed to register org.kde.StatusNotifierWatcher: <error>", the
/// App loop gone, an abandoned `map`. Ends quietly when its connection is
/// lost.
runtime::Task run_watcher(runtime::Sender<ItemAddress> item_tx, runtime::Receiver<ItemAddress> item_rx,
                          std::shared_ptr<TrayItemMap> map, bar::BarSender app_tx);

}  // namespace tray
