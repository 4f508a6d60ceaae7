#include "bar/stats.hpp"

#include <utility>

#include "runtime/await.hpp"

namespace bar {

runtime::Task stats_task(BarSender tx, StatsSources sources) {
  // The one collector of the process: it carries the CPU sample, the found
  // devices and the probe caches from one collection to the next.
  StatsCollector collector{std::move(sources)};
  for (;;) {
    Stats stats = co_await collector.collect_stats();
    tx.send(StatsUpdate{std::move(stats)});
    co_await runtime::sleep_for(STATS_INTERVAL_SECS);
  }
}

}  // namespace bar
