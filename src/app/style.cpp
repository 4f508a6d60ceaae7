#include "app/style.hpp"

namespace app {

void apply_theme() {}

runtime::Task sighup_task() { co_return; }

}  // namespace app
