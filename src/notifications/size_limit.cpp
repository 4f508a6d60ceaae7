#include "notifications/size_limit.hpp"

#include <algorithm>

namespace notifications {

// What lies past the maximum is cut off by the base's hidden overflow.
SizeLimit::SizeLimit(Gtk::Widget& child) : Glib::ObjectBase("QuorlaneSizeLimit"), SingleChildWidget(child) {}

void SizeLimit::set_max_size(int width, int height) {
  width = std::max(width, 1);
  height = std::max(height, 1);
  if (width == max_width_ && height == max_height_) return;
  max_width_ = width;
  max_height_ = height;
  queue_resize();
}

int SizeLimit::child_width(int width) const { return std::max(width, child_minimum_width()); }

Gtk::SizeRequestMode SizeLimit::get_request_mode_vfunc() const { return Gtk::SizeRequestMode::HEIGHT_FOR_WIDTH; }

void SizeLimit::measure_vfunc(Gtk::Orientation orientation, int for_size, int& minimum, int& natural,
                              int& minimum_baseline, int& natural_baseline) const {
  minimum_baseline = natural_baseline = -1;
  Gtk::Widget* const content = child();
  if (content == nullptr) {
    minimum = natural = 0;
    return;
  }
  int child_minimum_baseline = -1, child_natural_baseline = -1;
  if (orientation == Gtk::Orientation::VERTICAL) {
    // The child is never given less width than it needs, so its height is
    // the one it has at that width.
    content->measure(orientation, for_size < 0 ? -1 : child_width(for_size), minimum, natural, child_minimum_baseline,
                     child_natural_baseline);
    minimum = std::min(minimum, max_height_);
    natural = std::min(natural, max_height_);
    return;
  }
  // The child's width does not depend on the height it is cut to.
  content->measure(orientation, -1, minimum, natural, child_minimum_baseline, child_natural_baseline);
  minimum = std::min(minimum, max_width_);
  natural = std::min(natural, max_width_);
}

void SizeLimit::size_allocate_vfunc(int width, int height, int) {
  Gtk::Widget* const content = child();
  if (content == nullptr) return;
  const int inner = child_width(width);
  int minimum = 0, natural = 0, baseline = -1;
  content->measure(Gtk::Orientation::VERTICAL, inner, minimum, natural, baseline, baseline);
  content->size_allocate(Gtk::Allocation(0, 0, inner, std::max(height, natural)), -1);
  if (on_allocated_) on_allocated_(width);
}

}  // namespace notifications
