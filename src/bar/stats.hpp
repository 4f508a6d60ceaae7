#pragma once

#include "bar/sender.hpp"
#include "bar/stats_collector.hpp"
#include "runtime/task.hpp"

namespace bar {

/// Collects a statistics sample, sends it, waits STATS_INTERVAL_SECS, forever.
/// Ends (with the send's fault) once the App loop has ended.
runtime::Task stats_task(BarSender tx, StatsSources sources = {});

}  // namespace bar
