#include "bar/icons.hpp"

#include <gdk/gdk.h>
#include <gtkmm/image.h>

#include <map>
#include <memory>
#include <string>
#include <thread>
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

// Decoded on the prefetch thread, taken on the main thread. The thread is
// joined before anything here is read.
struct Prefetch {
  std::thread thread;
  std::string foreground;
  std::map<assets::IconAsset, GdkTexture*> textures;  // our references
};
Prefetch* prefetch = nullptr;  // main thread only

void join_prefetch() {
  if (prefetch && prefetch->thread.joinable()) prefetch->thread.join();
}

}  // namespace

void prefetch_icons() {
  if (prefetch) return;
  prefetch = new Prefetch;
  // The palette is read here, as the bar would, so a texture is only
  // taken when the bar asks for the same foreground.
  prefetch->foreground = ulmot::load_palette().foreground;
  prefetch->thread = std::thread([p = prefetch] {
    for (const auto* asset : assets::kAllIcons) {
      if (GdkTexture* texture = decode_svg(*asset, p->foreground)) p->textures.emplace(*asset, texture);
    }
  });
}

void release_prefetched_icons() {
  if (!prefetch) return;
  join_prefetch();
  for (auto& [path, texture] : prefetch->textures) g_object_unref(texture);
  prefetch->textures.clear();
}

Glib::RefPtr<Gdk::Texture> load_svg_icon(const assets::IconAsset& path) {
  const std::string foreground = ulmot::load_palette().foreground;
  if (prefetch) {
    join_prefetch();
    if (auto it = prefetch->textures.find(path); it != prefetch->textures.end()) {
      GdkTexture* texture = it->second;
      prefetch->textures.erase(it);
      if (foreground == prefetch->foreground) return Glib::wrap(texture);
      g_object_unref(texture);
    }
  }
  GdkTexture* texture = decode_svg(path, foreground);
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
