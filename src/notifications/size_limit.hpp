#pragma once

#include <functional>

#include "platform/single_child.hpp"

namespace notifications {

/// Holds one child and never asks for more than a maximum size: a child
/// that needs more gets all it needs and is cut at the bottom and right
/// edges. A window around it then never grows past the maximum, whatever
/// the child holds. Main thread only.
class SizeLimit : public platform::SingleChildWidget {
 public:
  explicit SizeLimit(Gtk::Widget& child);

  /// Each at least 1 pixel.
  void set_max_size(int width, int height);
  int max_width() const { return max_width_; }
  int max_height() const { return max_height_; }

  /// The width the child gets when this widget gets `width`: never less
  /// than the child needs.
  int child_width(int width) const;

  /// Called after each allocation with the width this widget got, from
  /// within the toolkit's layout: it may queue work, not change widgets.
  void on_allocated(std::function<void(int width)> callback) { on_allocated_ = std::move(callback); }

 protected:
  Gtk::SizeRequestMode get_request_mode_vfunc() const override;
  void measure_vfunc(Gtk::Orientation orientation, int for_size, int& minimum, int& natural, int& minimum_baseline,
                     int& natural_baseline) const override;
  void size_allocate_vfunc(int width, int height, int baseline) override;

 private:
  int max_width_ = 1;
  int max_height_ = 1;
  std::function<void(int width)> on_allocated_;
};

}  // namespace notifications
