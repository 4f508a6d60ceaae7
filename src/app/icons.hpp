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
/// decoded.
Glib::RefPtr<Gdk::Texture> load_svg_icon(const assets::IconAsset& path);

/// A new, empty, left-aligned label for a statistic value (managed).
Gtk::Label* stat_label();

/// A new box (managed) holding the icon of `path`, then `label`.
Gtk::Box* stat_pair(const assets::IconAsset& path, Gtk::Label& label);

}  // namespace app
