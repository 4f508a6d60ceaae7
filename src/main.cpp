// Process entry: start-up and shutdown only.
#include <glib.h>
#include <gtk/gtk.h>
#include <gtkmm/application.h>
#include <gtkmm/applicationwindow.h>

#include <csignal>
#include <memory>
#include <optional>
#include <string>

#include "app/app.hpp"
#include "app/style.hpp"
#include "runtime/channel.hpp"
#include "runtime/fault.hpp"
#include "runtime/runtime.hpp"

namespace {

constexpr const char* kApplicationId = "dev.vintorse.quorlane";

// Ignored before anything else runs, so a write to a closed socket or pipe
// fails with an error instead of ending the process.
const bool kSigpipeIgnored = [] {
  std::signal(SIGPIPE, SIG_IGN);
  return true;
}();

// The launched component: lives from "startup" until shutdown.
struct Component {
  std::unique_ptr<Gtk::ApplicationWindow> window;
  app::AppLoopHandle loop;
};

int run(int argc, char** argv) {
  // A bar of labels and 16-pixel icons gains nothing from GL, while GTK's GL
  // renderer on software Mesa costs over 100 MiB and half a second at start.
  // A renderer the user chose is left alone. Set before any thread exists.
  g_setenv("GSK_RENDERER", "cairo", FALSE);

  runtime::get();
  runtime::spawn(app::sighup_task());

  if (!gtk_init_check()) throw runtime::Fault("failed to initialise GTK: cannot open display");

  auto application = Gtk::Application::create(kApplicationId);

  // Taken by the first "startup"; a second one finds it empty.
  std::optional<std::unique_ptr<Component>> launch_slot{std::make_unique<Component>()};
  std::unique_ptr<Component> launched;

  application->signal_startup().connect([&] {
    runtime::guard_callback([&] {
      if (!launch_slot) return;
      launched = std::move(*launch_slot);
      launch_slot.reset();

      // The application registered on GIO's shared session-bus connection,
      // which by default raises SIGTERM when the bus goes away. The bar, the
      // clock and the statistics need no bus: they must outlive it.
      if (GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(application->gobj()))) {
        g_dbus_connection_set_exit_on_close(bus, FALSE);
      }

      launched->window = std::make_unique<Gtk::ApplicationWindow>();
      auto [tx, rx] = runtime::channel<bar::BarMsg>();
      auto root = app::App::init(*launched->window, bar::BarSender{std::move(tx)});
      runtime::spawn_on(g_main_context_default(), app::app_loop(std::move(root), std::move(rx), launched->loop));
      application->add_window(*launched->window);
    });
  });

  const bool show_on_activate = true;
  application->signal_activate().connect([&] {
    runtime::guard_callback([&] {
      if (auto* window = application->get_active_window(); window && show_on_activate) window->set_visible(true);
    });
  });

  // Checked before the run, which is where the application registers.
  for (int i = 0; i < argc; ++i) {
    if (!g_utf8_validate(argv[i], -1, nullptr)) {
      throw runtime::Fault("process argument " + std::to_string(i) + " is not valid UTF-8");
    }
  }

  const int status = application->run(argc, argv);
  if (status < 0 || status > 255) throw runtime::Fault("application run returned status " + std::to_string(status));

  // Stop the component loops, then give them one turn of the main loop to
  // act on it. The idle keeps that turn from waiting forever when no loop
  // is left to wake it.
  if (launched) launched->loop.shutdown();
  g_idle_add_once([](gpointer) {}, nullptr);
  g_main_context_iteration(nullptr, TRUE);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  (void)kSigpipeIgnored;
  try {
    return run(argc, argv);
  } catch (...) {
    runtime::report_current_exception();
    return 101;
  }
}
