#pragma once

#include <gdkmm/texture.h>
#include <glibmm/refptr.h>

#include "app/assets.hpp"

namespace Gtk {
class Box;
class Label;
}  // namespace Gtk

namespace app {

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

/// A new, empty, left-aligned label for a statistic value (managed).
Gtk::Label* stat_label();

/// A new box (managed) holding the icon of `path`, then `label`.
Gtk::Box* stat_pair(const assets::IconAsset& path, Gtk::Label& label);

}  // namespace app
