#pragma once

#include <gtkmm/widget.h>

#include <string>
#include <vector>

namespace quorlane::test {

/// The direct children of `w`, first to last.
inline std::vector<Gtk::Widget*> children(Gtk::Widget& w) {
  std::vector<Gtk::Widget*> out;
  for (auto* c = w.get_first_child(); c; c = c->get_next_sibling()) out.push_back(c);
  return out;
}

/// The CSS classes the program set on `w`, in order; GTK's own orientation
/// and window classes are left out.
inline std::vector<std::string> classes(Gtk::Widget& w) {
  std::vector<std::string> out;
  for (const auto& c : w.get_css_classes()) {
    if (c != "horizontal" && c != "vertical" && c != "background") out.push_back(c);
  }
  return out;
}

}  // namespace quorlane::test
