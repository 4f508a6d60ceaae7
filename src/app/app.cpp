#include "app/app.hpp"

#include <gtkmm/box.h>
#include <gtkmm/centerbox.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <type_traits>
#include <utility>
#include <variant>

#include "app/side_clip.hpp"
#include "app/side_width.hpp"
#include "app/style.hpp"
#include "bar/clock.hpp"
#include "bar/stats.hpp"
#include "bar/workspaces.hpp"
#include "notifications/notifications.hpp"
#include "osd/osd.hpp"
#include "platform/first_frame.hpp"
#include "platform/layer_shell.hpp"
#include "runtime/runtime.hpp"
#include "tray/tray.hpp"

namespace app {

namespace ls = platform::layer_shell;

namespace {

constexpr int kBarHeight = 32;

// The least and the natural width of `widget`.
std::pair<int, int> widths(const Gtk::Widget& widget) {
  int minimum = 0;
  int natural = 0;
  int unused = 0;
  widget.measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, unused, unused);
  return {minimum, natural};
}

int monitor_width(GdkMonitor* monitor) {
  GdkRectangle geometry{};
  gdk_monitor_get_geometry(monitor, &geometry);
  return geometry.width;
}

// The width of the output the bar is on. Anchored to the left and right
// edges without margins, the bar is exactly that wide. Before its surface
// is shown, the narrowest output is taken; without any output, 0.
int output_width(const Gtk::Widget& widget) {
  GdkDisplay* display = gtk_widget_get_display(const_cast<GtkWidget*>(widget.gobj()));
  if (GtkNative* native = gtk_widget_get_native(const_cast<GtkWidget*>(widget.gobj()))) {
    if (GdkSurface* surface = gtk_native_get_surface(native)) {
      if (GdkMonitor* monitor = gdk_display_get_monitor_at_surface(display, surface)) return monitor_width(monitor);
    }
  }
  GListModel* monitors = gdk_display_get_monitors(display);
  int narrowest = -1;
  for (guint i = 0, n = g_list_model_get_n_items(monitors); i < n; ++i) {
    auto* monitor = static_cast<GdkMonitor*>(g_list_model_get_item(monitors, i));
    const int width = monitor_width(monitor);
    g_object_unref(monitor);
    if (narrowest < 0 || width < narrowest) narrowest = width;
  }
  return std::max(narrowest, 0);
}

}  // namespace

App::App(Gtk::Window& window) : tray_(&tray::on_tray_clicked) {
  // A layer surface along the top edge that keeps its strip free of windows.
  ls::init_for_window(window);
  ls::set_layer(window, ls::Layer::Top);
  ls::set_anchor(window, ls::Edge::Top, true);
  ls::set_anchor(window, ls::Edge::Left, true);
  ls::set_anchor(window, ls::Edge::Right, true);
  ls::set_exclusive_zone(window, kBarHeight);

  window.add_css_class("quorlane");
  window.set_title("quorlane");
  window.property_default_height() = kBarHeight;

  center_box_ = Gtk::make_managed<Gtk::CenterBox>();
  auto* start = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 0);
  start->append(workspaces_.widget());
  // The end section carries the statistics' margin class for the whole of it,
  // tray included.
  auto* end = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 0);
  end->add_css_class("stats-box");
  stats_.append_to(*end);
  end->append(tray_.widget());

  // Each section's share depends on the other's content, the clock and the
  // output. The limits hold plain pointers into the window's tree, never
  // this App: the window and its layout outlive the App loop.
  Gtk::Widget* clock = &clock_.widget();
  Gtk::CenterBox* bar = center_box_;
  start_clip_ = Gtk::make_managed<SideClip>(*start, [bar, clock, end](int content) {
    return side_minimums(output_width(*bar), widths(*clock).second, content, widths(*end).first).start;
  });
  end_clip_ = Gtk::make_managed<SideClip>(*end, [bar, clock, start](int content) {
    return side_minimums(output_width(*bar), widths(*clock).second, widths(*start).first, content).end;
  });
  center_box_->set_start_widget(*start_clip_);
  center_box_->set_center_widget(clock_.widget());
  center_box_->set_end_widget(*end_clip_);
  window.set_child(*center_box_);

  monitors_.reset(G_LIST_MODEL(g_object_ref(gdk_display_get_monitors(window.get_display()->gobj()))));
  monitors_changed_ = g_signal_connect_swapped(monitors_.get(), "items-changed",
                                               G_CALLBACK(+[](App* self) { self->refit(); }), this);

  apply_theme();
}

std::unique_ptr<App> App::init(Gtk::Window& window, const bar::BarSender& sender) {
  auto app = std::make_unique<App>(window);
  start_sources_and_services(window, sender);
  return app;
}

void App::update(bar::BarMsg msg) {
  std::visit(
      [this](auto&& m) {
        using M = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<M, bar::WorkspaceList> || std::is_same_v<M, bar::ActiveWorkspace>) {
          workspaces_.apply(std::move(m));
        } else if constexpr (std::is_same_v<M, bar::ClockTick>) {
          clock_.apply(m);
        } else if constexpr (std::is_same_v<M, bar::StatsUpdate>) {
          stats_.apply(m);
        } else {
          static_assert(std::is_same_v<M, bar::TrayUpdate>);
          tray_.apply(std::move(m));
        }
      },
      std::move(msg));
  refit();
}

App::~App() { g_signal_handler_disconnect(monitors_.get(), monitors_changed_); }

void App::refit() {
  // A section measures the other one and the clock, which the toolkit does
  // not know: its cached measure must go whenever anything in the bar may
  // have changed size.
  start_clip_->queue_resize();
  end_clip_->queue_resize();
}

void App::update_view() { clock_.update_view(); }

void start_sources_and_services(Gtk::Window& window, const bar::BarSender& sender) {
  runtime::spawn(bar::workspaces_task(sender));
  runtime::spawn(bar::clock_task(sender));
  // Started before the first frame, their threads, bus connections and child
  // processes would compete with drawing it.
  platform::after_first_frame(
      window,
      [sender] {
        runtime::spawn(bar::stats_task(sender));
        tray::start_tray(sender);
        notifications::start_notifications();
        osd::start_osd();
      },
      std::chrono::seconds(1));
}

void AppLoopHandle::shutdown() {
  if (auto rx = receiver_.lock()) rx->close();
}

runtime::Task app_loop(std::unique_ptr<App> app, runtime::Receiver<bar::BarMsg> rx, AppLoopHandle& handle) {
  auto receiver = std::make_shared<runtime::Receiver<bar::BarMsg>>(std::move(rx));
  handle.receiver_ = receiver;
  while (auto msg = co_await receiver->recv()) {
    app->update(std::move(*msg));
    app->update_view();
  }
}

}  // namespace app
