#pragma once

#include <functional>

#include "platform/single_child.hpp"

namespace app {

/// One outer section of the bar (the workspaces, or the statistics and the
/// tray) that asks its parent for at most `limit()` pixels of width, however
/// wide its content grows: a window's least width is what its content asks
/// for, and a bar that asks for more than its output gets a surface that
/// wide, or one too wide for the toolkit to draw at all. The content is
/// laid out whole from the section's start, and what lies past the
/// section's end is cut off. Main thread.
class SideClip : public platform::SingleChildWidget {
 public:
  /// `limit` is called during layout, with the content's least width, and
  /// answers the most the section may insist on; it must not change the
  /// widget tree. Takes `child` as the section's content.
  SideClip(Gtk::Widget& child, std::function<int(int content_minimum)> limit);

  /// The content; only while the widget is not disposed.
  Gtk::Widget& content() const { return *child(); }

 protected:
  Gtk::SizeRequestMode get_request_mode_vfunc() const override;
  void measure_vfunc(Gtk::Orientation orientation, int for_size, int& minimum, int& natural, int& minimum_baseline,
                     int& natural_baseline) const override;
  void size_allocate_vfunc(int width, int height, int baseline) override;

 private:
  std::function<int(int)> limit_;
};

}  // namespace app
