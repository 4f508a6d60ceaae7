#pragma once

#include <gtkmm/widget.h>

/// Thin layers over the toolkit.
namespace platform {

/// A widget of our own that lays out one child, which it takes at
/// construction. It owns the child's place in the tree, not the child: the
/// child leaves when this widget is disposed. Main thread only.
class SingleChildWidget : public Gtk::Widget {
 public:
  SingleChildWidget(const SingleChildWidget&) = delete;
  SingleChildWidget& operator=(const SingleChildWidget&) = delete;
  ~SingleChildWidget() override;

 protected:
  /// A derived class names its own type first (Glib::ObjectBase), then this.
  explicit SingleChildWidget(Gtk::Widget& child);

  /// The child; null once this widget is disposed.
  Gtk::Widget* child() const { return child_; }
  /// The least width the child asks for; 0 without a child.
  int child_minimum_width() const;

 private:
  void release_child();

  Gtk::Widget* child_;  // a child of this widget until it is disposed; then null
};

}  // namespace platform
