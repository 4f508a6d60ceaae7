#include "app/icons.hpp"

#include <gtkmm/box.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>

namespace app {

// Icons are drawn by the theme work; until then images start empty.
Glib::RefPtr<Gdk::Texture> load_svg_icon(const assets::IconAsset&) { return {}; }

Gtk::Label* stat_label() {
  auto* label = Gtk::make_managed<Gtk::Label>();
  label->add_css_class("stat-label");
  label->set_xalign(0.0f);
  return label;
}

Gtk::Box* stat_pair(const assets::IconAsset& path, Gtk::Label& label) {
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 0);
  box->add_css_class("stat-pair");
  auto* image = Gtk::make_managed<Gtk::Image>(load_svg_icon(path));
  image->add_css_class("stat-icon");
  box->append(*image);
  box->append(label);
  return box;
}

}  // namespace app
