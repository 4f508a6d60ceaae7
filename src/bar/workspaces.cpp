#include "bar/workspaces.hpp"

namespace bar {

runtime::Task workspaces_task(app::AppSender) { co_return; }

}  // namespace bar
