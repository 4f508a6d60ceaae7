#pragma once

#include "app/app_sender.hpp"
#include "runtime/task.hpp"

namespace bar {

/// Collects a statistics sample, sends it, waits, forever.
runtime::Task stats_task(app::AppSender tx);

}  // namespace bar
