#pragma once

#include <chrono>
#include <functional>

namespace Gtk {
class Window;
}

namespace platform {

/// Runs `fn` once on the main thread, right after `window` has drawn its
/// first frame, or when `at_the_latest` has passed without one (a compositor
/// that never maps the window must not hold back what waits for it). An
/// exception that leaves `fn` is reported as any toolkit callback's is.
void after_first_frame(Gtk::Window& window, std::function<void()> fn, std::chrono::milliseconds at_the_latest);

}  // namespace platform
