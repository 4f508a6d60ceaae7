/*
 * Starts the tray's two long-lived tasks on the runtime's worker, sharing one item map and one
 * registered-items list, and a fresh activation task per click.
 */
#include "tray/tray.hpp"

#include <memory>
#include <utility>

#include "runtime/channel.hpp"
#include "runtime/runtime.hpp"
#include "tray/activate.hpp"
#include "tray/item_map.hpp"
#include "tray/owners.hpp"
#include "tray/registered_items.hpp"
#include "tray/watcher.hpp"

namespace tray {

void start_tray(const bar::BarSender& tx) {
  auto [item_tx, item_rx] = runtime::channel<ItemAddress>();
  auto map = std::make_shared<TrayItemMap>();
  auto items = std::make_shared<RegisteredItems>();
  runtime::spawn(run_watcher(std::move(item_tx), std::move(item_rx), map, items, tx));
  runtime::spawn(watch_name_owners(std::move(map), std::move(items), tx));
}

// The id is copied into the task, which outlives the caller's string.
void on_tray_clicked(const std::string& item_id) { runtime::spawn(activate_item(item_id)); }

}  // namespace tray
