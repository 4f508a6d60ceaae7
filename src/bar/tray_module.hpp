#pragma once

#include <functional>
#include <map>
#include <string>

#include "bar/messages.hpp"

namespace Gtk {
class Box;
class Button;
}  // namespace Gtk

namespace bar {

/// The tray's buttons at the bar's end: one per item id, in the order the
/// items came, each showing the item's icon and its title as tooltip. Main
/// thread; the widgets belong to the window's tree once placed.
class TrayModule {
 public:
  /// `on_click` gets the item id of a clicked button, on the main thread,
  /// inside the click's fault boundary.
  explicit TrayModule(std::function<void(const std::string&)> on_click);
  TrayModule(const TrayModule&) = delete;
  TrayModule& operator=(const TrayModule&) = delete;

  /// Adds a button for a new id or removes the button of a known one; an id
  /// seen already keeps its first button, an unknown removal is ignored.
  void apply(TrayUpdate msg);

  Gtk::Box& widget() const { return *box_; }
  const std::map<std::string, Gtk::Button*>& buttons() const { return buttons_; }

 private:
  void add(TrayAdd add);
  void remove(const TrayRemove& remove);

  std::function<void(const std::string&)> on_click_;
  Gtk::Box* box_;
  std::map<std::string, Gtk::Button*> buttons_;
};

}  // namespace bar
