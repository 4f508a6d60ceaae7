#pragma once

#include <memory>

#include "bar/sender.hpp"
#include "bar/tray/item_map.hpp"
#include "runtime/task.hpp"

namespace tray {

/// The name-owner task: on a session connection of its own, follows the
/// bus daemon's NameOwnerChanged for every name; when a name is left
/// without an owner, takes its entry out of `map` and sends the bar one
/// `Remove` per recorded id, in order, all under the map's lock. Ends
/// quietly when the bus cannot be reached or the connection is lost; a send
/// after the App loop ended is a fault that leaves `map` abandoned.
runtime::Task watch_name_owners(std::shared_ptr<TrayItemMap> map, bar::BarSender app_tx);

}  // namespace tray
