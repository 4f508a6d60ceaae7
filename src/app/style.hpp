#pragma once

#include <string>

#include "app/theme_text.hpp"
#include "runtime/task.hpp"

namespace ulmot {
struct Palette;
}

namespace app {

/// The generated stylesheet for `palette`: CSS_TEMPLATE filled with its colours.
std::string theme_css(const ulmot::Palette& palette);

/// Where the user's stylesheet is: HOME + "/.config/quorlane/style.css", with
/// an empty HOME when it is unset or not UTF-8. Reads the environment.
std::string user_stylesheet_path();

/// Generates the stylesheet from the palette and installs it, then the
/// user's stylesheet above it. Main thread. Throws ulmot::Fault("no display").
void apply_theme();

/// One queued reload: runs apply_theme on the main thread, then its source
/// is removed. A GSourceFunc; aborts with the message if the reload faults.
int reload_theme(void* unused);

/// Reloads both stylesheets on every SIGHUP, for the life of the process.
/// Runs on the runtime's worker; until it has registered, SIGHUP keeps its
/// default action. Ends with the fault "SIGHUP handler" if it cannot register.
runtime::Task sighup_task();

}  // namespace app
