#pragma once

#include <chrono>
#include <string>

#include "runtime/task.hpp"

namespace tray {

/// How long an activation may take from connecting to the item's reply. An
/// item that never answers would otherwise keep the task and its connection
/// for the life of the process.
inline constexpr std::chrono::milliseconds kActivateLimit{5000};

/// Calls the item's Activate(0, 0) over a session connection of its own,
/// drops the answer and closes the connection. Every failure ends the task
/// quietly.
runtime::Task activate_item(std::string item_id);

}  // namespace tray
