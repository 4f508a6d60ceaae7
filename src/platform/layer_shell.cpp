#include "platform/layer_shell.hpp"

#include <gtkmm/window.h>

#include <array>

#ifdef QUORLANE_HAVE_LAYER_SHELL
#include <gtk4-layer-shell.h>
#endif

namespace platform::layer_shell {

namespace {

// What was asked of a window, kept on the window itself so that it lives and
// dies with it. With the real library present it is kept too, so the getters
// answer the same either way.
struct Settings {
  Layer layer = Layer::Top;
  std::array<bool, 4> anchors{};
  std::array<int, 4> margins{};
  int exclusive_zone = 0;
};

constexpr const char* kKey = "quorlane-layer-shell";

Settings* find(Gtk::Window& window) {
  return static_cast<Settings*>(g_object_get_data(G_OBJECT(window.gobj()), kKey));
}

Settings& settings(Gtk::Window& window) {
  if (Settings* s = find(window)) return *s;
  auto owned = std::make_unique<Settings>();
  Settings* s = owned.get();
  g_object_set_data_full(G_OBJECT(window.gobj()), kKey, owned.release(),
                         [](gpointer p) { std::unique_ptr<Settings>{static_cast<Settings*>(p)}; });
  return *s;
}

std::size_t index(Edge e) { return static_cast<std::size_t>(e); }

#ifdef QUORLANE_HAVE_LAYER_SHELL
GtkLayerShellLayer to_real(Layer l) {
  switch (l) {
    case Layer::Background: return GTK_LAYER_SHELL_LAYER_BACKGROUND;
    case Layer::Bottom: return GTK_LAYER_SHELL_LAYER_BOTTOM;
    case Layer::Top: return GTK_LAYER_SHELL_LAYER_TOP;
    case Layer::Overlay: return GTK_LAYER_SHELL_LAYER_OVERLAY;
  }
  return GTK_LAYER_SHELL_LAYER_TOP;
}
GtkLayerShellEdge to_real(Edge e) {
  switch (e) {
    case Edge::Left: return GTK_LAYER_SHELL_EDGE_LEFT;
    case Edge::Right: return GTK_LAYER_SHELL_EDGE_RIGHT;
    case Edge::Top: return GTK_LAYER_SHELL_EDGE_TOP;
    case Edge::Bottom: return GTK_LAYER_SHELL_EDGE_BOTTOM;
  }
  return GTK_LAYER_SHELL_EDGE_TOP;
}
#endif

}  // namespace

bool is_real() {
#ifdef QUORLANE_HAVE_LAYER_SHELL
  return true;
#else
  return false;
#endif
}

void init_for_window(Gtk::Window& window) {
  settings(window);
#ifdef QUORLANE_HAVE_LAYER_SHELL
  gtk_layer_init_for_window(window.gobj());
#endif
}

bool is_layer_window(Gtk::Window& window) { return find(window) != nullptr; }

void set_layer(Gtk::Window& window, Layer layer) {
  settings(window).layer = layer;
#ifdef QUORLANE_HAVE_LAYER_SHELL
  gtk_layer_set_layer(window.gobj(), to_real(layer));
#endif
}

void set_anchor(Gtk::Window& window, Edge edge, bool anchored) {
  settings(window).anchors[index(edge)] = anchored;
#ifdef QUORLANE_HAVE_LAYER_SHELL
  gtk_layer_set_anchor(window.gobj(), to_real(edge), anchored);
#endif
}

void set_margin(Gtk::Window& window, Edge edge, int pixels) {
  settings(window).margins[index(edge)] = pixels;
#ifdef QUORLANE_HAVE_LAYER_SHELL
  gtk_layer_set_margin(window.gobj(), to_real(edge), pixels);
#endif
}

void set_exclusive_zone(Gtk::Window& window, int pixels) {
  settings(window).exclusive_zone = pixels;
#ifdef QUORLANE_HAVE_LAYER_SHELL
  gtk_layer_set_exclusive_zone(window.gobj(), pixels);
#endif
}

Layer get_layer(Gtk::Window& window) { return settings(window).layer; }
bool get_anchor(Gtk::Window& window, Edge edge) { return settings(window).anchors[index(edge)]; }
int get_margin(Gtk::Window& window, Edge edge) { return settings(window).margins[index(edge)]; }
int get_exclusive_zone(Gtk::Window& window) { return settings(window).exclusive_zone; }

}  // namespace platform::layer_shell
