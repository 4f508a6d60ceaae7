#include "notifications/height_limit.hpp"

#include <algorithm>

namespace notifications {

HeightLimit::HeightLimit(Gtk::Widget& child) : Glib::ObjectBase("QuorlaneHeightLimit"), child_(&child) {
  // What lies below the maximum is not drawn, rather than drawn over
  // whatever is below the window.
  set_overflow(Gtk::Overflow::HIDDEN);
  child_->set_parent(*this);
  // A managed widget's C++ object goes only after the toolkit has finalized
  // it, which must find no child left: the child leaves when it is disposed.
  signal_destroy().connect([this] { release_child(); });
}

HeightLimit::~HeightLimit() { release_child(); }

void HeightLimit::release_child() {
  if (child_ == nullptr) return;
  child_->unparent();
  child_ = nullptr;
}

void HeightLimit::set_max_height(int height) {
  height = std::max(height, 1);
  if (height == max_height_) return;
  max_height_ = height;
  queue_resize();
}

Gtk::SizeRequestMode HeightLimit::get_request_mode_vfunc() const { return Gtk::SizeRequestMode::HEIGHT_FOR_WIDTH; }

void HeightLimit::measure_vfunc(Gtk::Orientation orientation, int for_size, int& minimum, int& natural,
                                int& minimum_baseline, int& natural_baseline) const {
  minimum_baseline = natural_baseline = -1;
  if (child_ == nullptr) {
    minimum = natural = 0;
    return;
  }
  int child_minimum_baseline = -1, child_natural_baseline = -1;
  // The child's width does not depend on the height it is cut to.
  child_->measure(orientation, orientation == Gtk::Orientation::VERTICAL ? for_size : -1, minimum, natural,
                  child_minimum_baseline, child_natural_baseline);
  if (orientation == Gtk::Orientation::VERTICAL) {
    minimum = std::min(minimum, max_height_);
    natural = std::min(natural, max_height_);
  }
}

void HeightLimit::size_allocate_vfunc(int width, int height, int) {
  if (child_ == nullptr) return;
  int minimum = 0, natural = 0, baseline = -1;
  child_->measure(Gtk::Orientation::VERTICAL, width, minimum, natural, baseline, baseline);
  child_->size_allocate(Gtk::Allocation(0, 0, width, std::max(height, natural)), -1);
  if (on_allocated_) on_allocated_(width);
}

}  // namespace notifications
