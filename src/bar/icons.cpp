#include "bar/icons.hpp"

#include <gdk/gdk.h>
#include <gtkmm/image.h>

#include <memory>
#include <string>
#include <utility>

#include "bar/icon_text.hpp"
#include "runtime/fault.hpp"
#include "ulmot/palette.hpp"
#include "ulmot/text_file.hpp"

namespace bar {

namespace {

// Null when it cannot be decoded. Any thread: GDK decodes through gdk-pixbuf
// without the display.
GdkTexture* decode_svg(const assets::IconAsset& path, const std::string& foreground) {
  // A missing file decodes as nothing.
  auto svg = std::make_unique<std::string>(rewrite_svg(ulmot::read_utf8_file(path).value_or(""), foreground));

  // The bytes hand the text itself to GDK; it is freed with them.
  std::string* text = svg.release();
  GBytes* bytes = g_bytes_new_with_free_func(text->data(), text->size(),
                                             [](gpointer p) { delete static_cast<std::string*>(p); }, text);
  GError* error = nullptr;
  GdkTexture* texture = gdk_texture_new_from_bytes(bytes, &error);
  g_bytes_unref(bytes);
  g_clear_error(&error);
  return texture;
}

}  // namespace

Glib::RefPtr<Gdk::Texture> load_svg_icon(const assets::IconAsset& path) {
  GdkTexture* texture = decode_svg(path, ulmot::load_palette().foreground);
  if (!texture) throw runtime::Fault("svg load");
  return Glib::wrap(texture);
}

IconCache load_icon_cache(std::initializer_list<const assets::IconAsset*> icons) {
  IconCache cache;
  for (const auto* asset : icons) cache[*asset] = load_svg_icon(*asset);
  return cache;
}

Gtk::Image* image_of(const Glib::RefPtr<Gdk::Texture>& texture) {
  auto* image = Gtk::make_managed<Gtk::Image>();
  if (texture) image->set(texture);
  return image;
}

void show_cached(Gtk::Image& image, const IconCache& cache, const assets::IconAsset& asset) {
  auto it = cache.find(asset);
  if (it == cache.end()) return;
  if (it->second) {
    image.set(it->second);
  } else {
    image.clear();
  }
}

}  // namespace bar
