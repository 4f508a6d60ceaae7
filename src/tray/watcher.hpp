#pragma once

#include <gio/gio.h>

#include <memory>
#include <string>
#include <vector>

#include "bar/sender.hpp"
#include "runtime/channel.hpp"
#include "runtime/handles.hpp"
#include "runtime/task.hpp"
#include "tray/item_map.hpp"
#include "tray/registered_items.hpp"
#include "tray/tray_logic.hpp"

namespace tray {

/// The object served at WATCHER_PATH: records each registered item id once in
/// `items`, announces every registration and queues the item for
/// `run_watcher`. Lives on the runtime's worker, where its connection
/// dispatches.
class StatusNotifierWatcher {
 public:
  StatusNotifierWatcher(std::shared_ptr<RegisteredItems> items, runtime::Sender<ItemAddress> item_tx);

  /// Serves `watcher` at WATCHER_PATH on `connection`; the registration owns
  /// it from then on. 0 (with `error` set) when it cannot be served.
  static guint serve(GDBusConnection* connection, std::unique_ptr<StatusNotifierWatcher> watcher,
                     runtime::GErrorPtr& error);

  /// `RegisteredStatusNotifierItems`: a copy of the listed ids, in
  /// registration order; ids of items that left the bus are gone.
  std::vector<std::string> registered_status_notifier_items() const;

  void register_status_notifier_item(GDBusConnection* connection, GDBusMethodInvocation* invocation,
                                     const char* service);
  void register_status_notifier_host(GDBusConnection* connection, GDBusMethodInvocation* invocation);

 private:
  std::shared_ptr<RegisteredItems> items_;
  // The registration queue's only sending end: releasing the object closes it.
  runtime::Sender<ItemAddress> item_tx_;
};

/// The tray watcher task: serves the watcher object, with `items` as its list,
/// on a session connection of its own (from which `items` announces its
/// changes), claims WATCHER_BUS_NAME, then reads each queued registration,
/// records its id in `map` and sends the bar a `TrayAdd`; an item whose name had
/// no owner by then is taken away again at once. Faults: no usable bus
/// address, "failed to register org.kde.StatusNotifierWatcher: <error>", the
/// App loop gone, an abandoned `map`. Ends quietly when its connection is
/// lost.
runtime::Task run_watcher(runtime::Sender<ItemAddress> item_tx, runtime::Receiver<ItemAddress> item_rx,
                          std::shared_ptr<TrayItemMap> map, std::shared_ptr<RegisteredItems> items,
                          bar::BarSender app_tx);

}  // namespace tray
