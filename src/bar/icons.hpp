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
/// decoded. Takes the texture `prefetch_icons` decoded for this asset when
/// it was decoded in the same foreground.
Glib::RefPtr<Gdk::Texture> load_svg_icon(const assets::IconAsset& path);

/// Starts decoding every asset the bar shows on a thread of its own, so
/// that loading the SVG loader and decoding overlap the toolkit's start.
/// Call once, from the main thread, before the bar is built.
void prefetch_icons();

/// Drops what is left of the prefetched icons (none when the bar took them
/// all). Main thread.
void release_prefetched_icons();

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
