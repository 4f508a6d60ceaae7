/*
 * Wraps one bar section so the width it insists on is capped by a caller's limit, while its
 * content is still laid out no narrower than its least width. Measuring clamps only the horizontal
 * minimum; allocation starts the child at the section's left edge.
 */
#include "app/side_clip.hpp"

#include <algorithm>
#include <utility>

namespace app {

SideClip::SideClip(Gtk::Widget& child, std::function<int(int content_minimum)> limit)
    : Glib::ObjectBase("QuorlaneSideClip"), SingleChildWidget(child), limit_(std::move(limit)) {}

Gtk::SizeRequestMode SideClip::get_request_mode_vfunc() const {
  return child() ? child()->get_request_mode() : Gtk::SizeRequestMode::CONSTANT_SIZE;
}

void SideClip::measure_vfunc(Gtk::Orientation orientation, int for_size, int& minimum, int& natural,
                             int& minimum_baseline, int& natural_baseline) const {
  Gtk::Widget* const content = child();
  if (content == nullptr) {
    minimum = natural = 0;
    minimum_baseline = natural_baseline = -1;
    return;
  }
  if (orientation == Gtk::Orientation::VERTICAL) {
    // The content is never given less width than it needs, so its height
    // is the one it has at its least width.
    content->measure(orientation, for_size < 0 ? -1 : std::max(for_size, child_minimum_width()), minimum, natural,
                     minimum_baseline, natural_baseline);
    return;
  }
  content->measure(orientation, for_size, minimum, natural, minimum_baseline, natural_baseline);
  // The clamp keeps the answer between 0 and the content's minimum: content needing 300 with a
  // limit of 180 asks for 180, and with a limit of 500 it still asks for 300.
  minimum = std::clamp(limit_(minimum), 0, minimum);
}

void SideClip::size_allocate_vfunc(int width, int height, int baseline) {
  if (child() == nullptr) return;
  child()->size_allocate(Gtk::Allocation(0, 0, std::max(width, child_minimum_width()), height), baseline);
}

}  // namespace app
