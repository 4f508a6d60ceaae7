/*
 * Runs a callback once after a window's first painted frame, or at a time limit. A heap Pending
 * holds the callback and its hooks: a realize handler that reaches the frame clock once there is
 * one, the clock's after-paint handler and a timeout. Whichever of the last two fires first calls
 * run, which takes down every hook, frees the object and then calls the callback.
 */
#include "platform/first_frame.hpp"

#include <gdk/gdk.h>
#include <glibmm/main.h>
#include <gtkmm/window.h>

#include <utility>

#include "runtime/fault.hpp"

namespace platform {

namespace {

// Lives until it has run `fn`, then takes down every way it could run again.
struct Pending {
  std::function<void()> fn;
  sigc::connection realized;
  sigc::connection timer;
  GdkFrameClock* clock = nullptr;  // our reference while connected
  gulong painted = 0;

  static void on_after_paint(GdkFrameClock*, gpointer self) { static_cast<Pending*>(self)->run(); }

  void watch(Gtk::Window& window) {
    clock = gtk_widget_get_frame_clock(GTK_WIDGET(window.gobj()));
    if (!clock) return;
    // Held so that run can still disconnect the handler from the clock it was connected to.
    g_object_ref(clock);
    painted = g_signal_connect(clock, "after-paint", G_CALLBACK(&Pending::on_after_paint), this);
  }

  void run() {
    realized.disconnect();
    timer.disconnect();
    if (clock) {
      g_signal_handler_disconnect(clock, painted);
      g_object_unref(clock);
    }
    // Moved out before delete this, since the member goes with the object; the callback then runs
    // with nothing of Pending left to touch.
    auto f = std::move(fn);
    delete this;
    runtime::guard_callback(f);
  }
};

}  // namespace

void after_first_frame(Gtk::Window& window, std::function<void()> fn, std::chrono::milliseconds at_the_latest) {
  auto* pending = new Pending{std::move(fn), {}, {}, nullptr, 0};
  if (window.get_realized()) {
    pending->watch(window);
  } else {
    pending->realized = window.signal_realize().connect([pending, &window] {
      pending->realized.disconnect();
      pending->watch(window);
    });
  }
  pending->timer = Glib::signal_timeout().connect(
      [pending] {
        pending->run();
        // False ends the timeout source, which run has also disconnected.
        return false;
      },
      static_cast<unsigned>(at_the_latest.count()));
}

}  // namespace platform
