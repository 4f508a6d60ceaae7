#pragma once

#include "runtime/task.hpp"

namespace app {

/// Generates the stylesheet from the palette and installs it, then the
/// user's stylesheet above it. Main thread.
void apply_theme();

/// Reloads both stylesheets on every SIGHUP, for the life of the process.
runtime::Task sighup_task();

}  // namespace app
