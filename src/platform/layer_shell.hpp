#pragma once

namespace Gtk {
class Window;
}

/// Our small layer over gtk4-layer-shell: turns a GTK window into a layer
/// surface, so the rest of the program never includes the library's header.
/// Call the setters before the window is first shown.
namespace platform::layer_shell {

enum class Layer { Background, Bottom, Top, Overlay };
enum class Edge { Left, Right, Top, Bottom };
enum class KeyboardMode { None, Exclusive, OnDemand };

void init_for_window(Gtk::Window& window);
/// Whether `init_for_window` was called for this window.
bool is_layer_window(Gtk::Window& window);

void set_layer(Gtk::Window& window, Layer layer);
void set_anchor(Gtk::Window& window, Edge edge, bool anchored);
void set_margin(Gtk::Window& window, Edge edge, int pixels);
void set_exclusive_zone(Gtk::Window& window, int pixels);

/// The library's own record of a window's settings.
Layer get_layer(Gtk::Window& window);
bool get_anchor(Gtk::Window& window, Edge edge);
int get_margin(Gtk::Window& window, Edge edge);
int get_exclusive_zone(Gtk::Window& window);
KeyboardMode get_keyboard_mode(Gtk::Window& window);

/// Whether the display's compositor offers the layer-shell protocol. Without
/// it the library leaves the windows as ordinary toplevels.
bool is_supported();

}  // namespace platform::layer_shell
