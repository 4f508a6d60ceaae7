#pragma once

#include <string>

#include "bar/sender.hpp"

namespace tray {

/// Creates the registration queue, the item map and the list of registered
/// items, then starts the watcher task and the name-owner task on the runtime.
void start_tray(const bar::BarSender& tx);

/// A tray button's click: hands the activation to the runtime and returns.
void on_tray_clicked(const std::string& item_id);

}  // namespace tray
