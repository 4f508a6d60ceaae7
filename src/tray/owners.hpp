#pragma once

#include <memory>
#include <string>

#include "bar/sender.hpp"
#include "runtime/task.hpp"
#include "tray/item_map.hpp"
#include "tray/registered_items.hpp"

namespace tray {

/// Takes away the items recorded under `bus_name`, whose owner is gone: its
/// entry leaves `map`, its ids leave `items` (each announced to other hosts)
/// and the bar gets one `TrayRemove` per recorded id, in order, all under the
/// map's lock. Nothing when the name has no entry. Throws Fault, leaving `map`
/// abandoned, when the App loop has ended or `map` already was abandoned.
void remove_vanished(TrayItemMap& map, RegisteredItems& items, const std::string& bus_name,
                     const bar::BarSender& app_tx);

/// The name-owner task: on a session connection of its own, follows the
/// bus daemon's NameOwnerChanged for every name; when a name is left
/// without an owner, takes its items away (`remove_vanished`). Ends quietly
/// when the bus cannot be reached or the connection is lost; a send after
/// the App loop ended is a fault that leaves `map` abandoned.
runtime::Task watch_name_owners(std::shared_ptr<TrayItemMap> map, std::shared_ptr<RegisteredItems> items,
                                bar::BarSender app_tx);

}  // namespace tray
