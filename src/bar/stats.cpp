#include "bar/stats.hpp"

namespace bar {

runtime::Task stats_task(app::AppSender) { co_return; }

}  // namespace bar
