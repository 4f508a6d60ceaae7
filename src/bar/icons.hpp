#pragma once

#include <gdkmm/texture.h>
#include <glibmm/refptr.h>

#include <initializer_list>
#include <map>

#include "bar/assets.hpp"

namespace Gtk {
class Image;
}  // namespace Gtk

namespace bar {

/// Loads one SVG asset, recoloured with the palette's foreground and shrunk
/// to 16 pixels. Main thread. Throws Fault("svg load") when it cannot be
/// decoded.
Glib::RefPtr<Gdk::Texture> load_svg_icon(const assets::IconAsset& path);

/// Textures loaded once at start-up, keyed by the asset they came from.
using IconCache = std::map<assets::IconAsset, Glib::RefPtr<Gdk::Texture>>;

/// A cache of `icons`, each loaded with load_svg_icon.
IconCache load_icon_cache(std::initializer_list<const assets::IconAsset*> icons);

/// A new image (managed) showing `texture`, or nothing when it is null.
Gtk::Image* image_of(const Glib::RefPtr<Gdk::Texture>& texture);

/// Shows the cached texture of `asset` on `image`; an asset the cache does not
/// hold leaves the image as it is.
void show_cached(Gtk::Image& image, const IconCache& cache, const assets::IconAsset& asset);

}  // namespace bar
