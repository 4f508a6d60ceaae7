#pragma once

namespace Gtk {
class Window;
}

/// Our small layer over the layer-shell protocol: turns a GTK window into a
/// layer surface. With gtk4-layer-shell available at build time it calls the
/// real library; without it (Debian 12 ships none) the settings are only
/// recorded on the window, so the program builds, runs and can be tested.
/// Call the setters before the window is first shown.
namespace platform::layer_shell {

enum class Layer { Background, Bottom, Top, Overlay };
enum class Edge { Left, Right, Top, Bottom };

void init_for_window(Gtk::Window& window);
/// Whether `init_for_window` was called for this window.
bool is_layer_window(Gtk::Window& window);

void set_layer(Gtk::Window& window, Layer layer);
void set_anchor(Gtk::Window& window, Edge edge, bool anchored);
void set_margin(Gtk::Window& window, Edge edge, int pixels);
void set_exclusive_zone(Gtk::Window& window, int pixels);

Layer get_layer(Gtk::Window& window);
bool get_anchor(Gtk::Window& window, Edge edge);
int get_margin(Gtk::Window& window, Edge edge);
int get_exclusive_zone(Gtk::Window& window);

/// True when the real library is linked in.
bool is_real();

}  // namespace platform::layer_shell
