#pragma once

#include <memory>

#include "bar/clock_module.hpp"
#include "bar/messages.hpp"
#include "bar/sender.hpp"
#include "bar/stats_module.hpp"
#include "bar/tray_module.hpp"
#include "bar/workspaces_module.hpp"
#include "runtime/channel.hpp"
#include "runtime/handles.hpp"
#include "runtime/task.hpp"

namespace Gtk {
class CenterBox;
class Window;
}  // namespace Gtk

namespace app {

class SideClip;

/// The root component: the bar window and its modules. Lives on the main
/// thread; the modules' widgets belong to the window's tree.
class App {
 public:
  /// Builds the bar on `window`, then starts the rest of the program (see
  /// start_sources_and_services). Main thread, inside the "startup" callback.
  static std::unique_ptr<App> init(Gtk::Window& window, const bar::BarSender& sender);

  /// Builds the bar only, starting nothing: the layer surface, the modules
  /// in their places and the stylesheet.
  explicit App(Gtk::Window& window);
  App(const App&) = delete;
  App& operator=(const App&) = delete;
  ~App();

  /// Hands one message to the module it is for.
  void update(bar::BarMsg msg);
  /// Refreshes what the view binds: the clock text.
  void update_view();

  bar::WorkspacesModule& workspaces() { return workspaces_; }
  bar::ClockModule& clock() { return clock_; }
  bar::StatsModule& stats() { return stats_; }
  bar::TrayModule& tray() { return tray_; }
  Gtk::CenterBox& center_box() const { return *center_box_; }
  /// The bar's two outer sections: the workspaces, and the statistics with
  /// the tray.
  SideClip& start_section() const { return *start_clip_; }
  SideClip& end_section() const { return *end_clip_; }

 private:
  /// Has both sections measure their share again.
  void refit();

  bar::WorkspacesModule workspaces_;
  bar::ClockModule clock_;
  bar::StatsModule stats_;
  bar::TrayModule tray_;
  Gtk::CenterBox* center_box_ = nullptr;  // owned by the window
  SideClip* start_clip_ = nullptr;        // owned by the window
  SideClip* end_clip_ = nullptr;          // owned by the window
  // The display's outputs; a change of them changes the sections' shares.
  runtime::GObjectPtr<GListModel> monitors_;
  gulong monitors_changed_ = 0;
};

/// Starts everything the bar does not draw itself, in this order: the bar's
/// data sources (workspaces, clock, statistics, each sending on a clone of
/// `sender`), the tray service, the notification service with its popups and
/// the on-screen display. What the bar's first frame on `window` cannot show
/// (statistics onwards) waits for that frame, or a second at the most.
/// Main thread.
void start_sources_and_services(Gtk::Window& window, const bar::BarSender& sender);

/// Ends the App loop early: `app_loop` then returns and releases the App.
class AppLoopHandle {
 public:
  void shutdown();

 private:
  friend runtime::Task app_loop(std::unique_ptr<App>, runtime::Receiver<bar::BarMsg>, AppLoopHandle&);
  std::weak_ptr<runtime::Receiver<bar::BarMsg>> receiver_;
};

/// The App loop, a task on the main context: one message at a time, update
/// then view. A fault inside ends only this loop; the bar keeps its widgets.
runtime::Task app_loop(std::unique_ptr<App> app, runtime::Receiver<bar::BarMsg> rx, AppLoopHandle& handle);

}  // namespace app
