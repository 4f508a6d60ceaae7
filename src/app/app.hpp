#pragma once

#include <gdkmm/texture.h>
#include <glibmm/refptr.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/app_sender.hpp"
#include "app/messages.hpp"
#include "runtime/channel.hpp"
#include "runtime/task.hpp"

namespace Gtk {
class Box;
class Button;
class CenterBox;
class Image;
class Label;
class Window;
}  // namespace Gtk

namespace app {

/// Textures loaded once at start-up, keyed by the asset they came from.
using IconCache = std::map<assets::IconAsset, Glib::RefPtr<Gdk::Texture>>;

/// The bar's state. Widget pointers are owned by the window's widget tree;
/// all of it lives on the main thread.
struct AppState {
  std::vector<WorkspaceInfo> workspace_list;
  std::string clock_text;
  std::int32_t active_workspace = 1;
  Gtk::Box* workspace_box = nullptr;
  std::map<std::int32_t, Gtk::Button*> workspace_buttons;
  Gtk::Label* cpu_label = nullptr;
  Gtk::Label* mem_label = nullptr;
  Gtk::Label* power_label = nullptr;
  Gtk::Label* bat_label = nullptr;
  Gtk::Image* bat_image = nullptr;
  IconCache bat_icons;
  Gtk::Image* ac_image = nullptr;
  Gtk::Image* bt_image = nullptr;
  IconCache bt_icons;
  Gtk::Label* wifi_label = nullptr;
  Gtk::Image* wifi_image = nullptr;
  IconCache wifi_icons;
  Gtk::Box* tray_box = nullptr;
  std::map<std::string, Gtk::Button*> tray_buttons;
};

/// The root component: the bar window and everything it shows.
class App {
 public:
  /// Builds the bar on `window` and starts every other task, thread and loop
  /// of the program, each with what it needs (`sender` is cloned for the
  /// data sources). Main thread, inside the "startup" callback.
  static std::unique_ptr<App> init(Gtk::Window& window, const AppSender& sender);

  /// Builds the bar only, starting nothing: the widget tree and state.
  explicit App(Gtk::Window& window);

  /// Applies one message to the state and the widgets.
  void update(AppMsg msg);
  /// Refreshes what the view binds: the clock text.
  void update_view();

  const AppState& state() const { return state_; }
  Gtk::CenterBox& center_box() const { return *center_box_; }
  Gtk::Label& clock_label() const { return *clock_label_; }

 private:
  void on_workspace_list(WorkspaceList msg);
  void on_active_workspace(ActiveWorkspace msg);
  void on_stats(const Stats& stats);
  void on_tray_add(TrayAdd add);
  void on_tray_remove(const TrayRemove& remove);

  AppState state_;
  Gtk::CenterBox* center_box_ = nullptr;
  Gtk::Label* clock_label_ = nullptr;
};

/// Asks the compositor to switch to workspace `id`. Waits at most the IPC
/// request limit; any failure is dropped.
void on_workspace_clicked(std::int32_t id);

/// Ends the App loop early: `app_loop` then returns and releases the state.
class AppLoopHandle {
 public:
  void shutdown();

 private:
  friend runtime::Task app_loop(std::unique_ptr<App>, runtime::Receiver<AppMsg>, AppLoopHandle&);
  std::weak_ptr<runtime::Receiver<AppMsg>> receiver_;
};

/// The App loop, a task on the main context: one message at a time, update
/// then view. A fault inside ends only this loop; the bar keeps its state.
runtime::Task app_loop(std::unique_ptr<App> app, runtime::Receiver<AppMsg> rx, AppLoopHandle& handle);

}  // namespace app
