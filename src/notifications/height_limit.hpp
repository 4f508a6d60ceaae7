#pragma once

#include <gtkmm/widget.h>

#include <functional>

namespace notifications {

/// Holds one child and is never taller than a maximum: a child that asks
/// for more gets its full height and is cut at the bottom edge. A window
/// around it then never grows past the maximum, whatever the child holds.
/// Main thread only.
class HeightLimit : public Gtk::Widget {
 public:
  explicit HeightLimit(Gtk::Widget& child);
  ~HeightLimit() override;
  HeightLimit(const HeightLimit&) = delete;
  HeightLimit& operator=(const HeightLimit&) = delete;

  /// At least 1 pixel.
  void set_max_height(int height);
  int max_height() const { return max_height_; }

  /// Called after each allocation with the width given to the child, from
  /// within the toolkit's layout: it may queue work, not change widgets.
  void on_allocated(std::function<void(int width)> callback) { on_allocated_ = std::move(callback); }

 protected:
  Gtk::SizeRequestMode get_request_mode_vfunc() const override;
  void measure_vfunc(Gtk::Orientation orientation, int for_size, int& minimum, int& natural, int& minimum_baseline,
                     int& natural_baseline) const override;
  void size_allocate_vfunc(int width, int height, int baseline) override;

 private:
  void release_child();

  Gtk::Widget* child_;  // a child of this widget until it is disposed; then null
  int max_height_ = 1;
  std::function<void(int width)> on_allocated_;
};

}  // namespace notifications
