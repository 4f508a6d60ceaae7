#include "app/app.hpp"

#include <gtkmm/box.h>
#include <gtkmm/centerbox.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>

#include <type_traits>
#include <utility>
#include <variant>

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
  center_box_->set_start_widget(*start);
  center_box_->set_center_widget(clock_.widget());
  // The end section carries the statistics' margin class for the whole of it,
  // tray included.
  auto* end = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 0);
  end->add_css_class("stats-box");
  stats_.append_to(*end);
  end->append(tray_.widget());
  center_box_->set_end_widget(*end);
  window.set_child(*center_box_);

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
