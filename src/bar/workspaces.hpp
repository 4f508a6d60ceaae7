#pragma once

#include "app/app_sender.hpp"
#include "runtime/task.hpp"

namespace bar {

/// Tells the bar which compositor workspaces exist and which is active.
runtime::Task workspaces_task(app::AppSender tx);

}  // namespace bar
