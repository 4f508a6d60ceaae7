/*
 * Builds the statistic widgets: load_svg_icon reads an SVG asset, recolours it with the palette's
 * foreground and decodes it into a texture, and stat_pair puts that icon before a stat_label label
 * in a horizontal box. Every widget is made managed, so the container it is added to owns it.
 */
#include "app/icons.hpp"

#include <gdk/gdk.h>
#include <gtkmm/box.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>

#include <memory>

#include "app/theme_text.hpp"
#include "runtime/fault.hpp"
#include "ulmot/palette.hpp"
#include "ulmot/text_file.hpp"

namespace app {

Glib::RefPtr<Gdk::Texture> load_svg_icon(const assets::IconAsset& path) {
  const std::string foreground = ulmot::load_palette().foreground;
  // A missing file decodes as nothing, which is the fault below.
  auto svg = std::make_unique<std::string>(rewrite_svg(ulmot::read_utf8_file(path).value_or(""), foreground));

  // The bytes hand the text itself to GDK; it is freed with them.
  std::string* text = svg.release();
  // The string leaves the unique_ptr only to become the bytes' free data: GDK reads its buffer in
  // place, and the lambda deletes it when the last reference to the bytes goes.
  GBytes* bytes = g_bytes_new_with_free_func(text->data(), text->size(),
                                             [](gpointer p) { delete static_cast<std::string*>(p); }, text);
  GError* error = nullptr;
  GdkTexture* texture = gdk_texture_new_from_bytes(bytes, &error);
  g_bytes_unref(bytes);
  if (!texture) {
    g_clear_error(&error);
    throw runtime::Fault("svg load");
  }
  return Glib::wrap(texture);
}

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
