#include "app/side_clip.hpp"

#include <algorithm>
#include <utility>

namespace app {

SideClip::SideClip(Gtk::Widget& child, std::function<int(int content_minimum)> limit)
    : Glib::ObjectBase("QuorlaneSideClip"), child_(&child), limit_(std::move(limit)) {
  set_overflow(Gtk::Overflow::HIDDEN);
  child_->set_parent(*this);
  // A managed widget's C++ object goes only after the toolkit has finalized
  // it, which must find no child left: the child leaves when it is disposed.
  signal_destroy().connect([this] { release_child(); });
}

SideClip::~SideClip() { release_child(); }

void SideClip::release_child() {
  if (child_ == nullptr) return;
  child_->unparent();
  child_ = nullptr;
}

Gtk::SizeRequestMode SideClip::get_request_mode_vfunc() const {
  return child_ ? child_->get_request_mode() : Gtk::SizeRequestMode::CONSTANT_SIZE;
}

void SideClip::measure_vfunc(Gtk::Orientation orientation, int for_size, int& minimum, int& natural,
                             int& minimum_baseline, int& natural_baseline) const {
  if (child_ == nullptr) {
    minimum = natural = 0;
    minimum_baseline = natural_baseline = -1;
    return;
  }
  if (orientation == Gtk::Orientation::VERTICAL) {
    // The content is never given less width than it needs, so its height
    // is the one it has at its least width.
    child_->measure(orientation, for_size < 0 ? -1 : std::max(for_size, content_minimum()), minimum, natural,
                    minimum_baseline, natural_baseline);
    return;
  }
  child_->measure(orientation, for_size, minimum, natural, minimum_baseline, natural_baseline);
  minimum = std::clamp(limit_(minimum), 0, minimum);
}

void SideClip::size_allocate_vfunc(int width, int height, int baseline) {
  if (child_ == nullptr) return;
  child_->size_allocate(Gtk::Allocation(0, 0, std::max(width, content_minimum()), height), baseline);
}

int SideClip::content_minimum() const {
  int minimum = 0;
  int natural = 0;
  int unused = 0;
  child_->measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, unused, unused);
  return minimum;
}

}  // namespace app
