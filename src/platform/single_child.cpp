#include "platform/single_child.hpp"

namespace platform {

SingleChildWidget::SingleChildWidget(Gtk::Widget& child) : child_(&child) {
  // What lies past the allocation is not drawn, rather than drawn over
  // whatever is beside the widget.
  set_overflow(Gtk::Overflow::HIDDEN);
  child_->set_parent(*this);
  // A managed widget's C++ object goes only after the toolkit has finalized
  // it, which must find no child left: the child leaves when it is disposed.
  signal_destroy().connect([this] { release_child(); });
}

SingleChildWidget::~SingleChildWidget() { release_child(); }

void SingleChildWidget::release_child() {
  if (child_ == nullptr) return;
  child_->unparent();
  child_ = nullptr;
}

int SingleChildWidget::child_minimum_width() const {
  if (child_ == nullptr) return 0;
  int minimum = 0;
  int natural = 0;
  int unused = 0;
  child_->measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, unused, unused);
  return minimum;
}

}  // namespace platform
