/*
 * Maps the program's Layer, Edge and KeyboardMode enums onto gtk4-layer-shell's and passes each
 * setter and getter through to the library on the window's GtkWindow. Small switch functions do
 * the conversions both ways, so callers never see the library's types.
 */
#include "platform/layer_shell.hpp"

#include <gtkmm/window.h>

#include <gtk4-layer-shell.h>

namespace platform::layer_shell {

namespace {

// The switch covers all four enumerators; the trailing return is reached only by a value cast from
// outside them, and gives Top.
GtkLayerShellLayer to_real(Layer l) {
  switch (l) {
    case Layer::Background: return GTK_LAYER_SHELL_LAYER_BACKGROUND;
    case Layer::Bottom: return GTK_LAYER_SHELL_LAYER_BOTTOM;
    case Layer::Top: return GTK_LAYER_SHELL_LAYER_TOP;
    case Layer::Overlay: return GTK_LAYER_SHELL_LAYER_OVERLAY;
  }
  return GTK_LAYER_SHELL_LAYER_TOP;
}

// TOP and any library layer not listed here both come back as Layer::Top.
Layer from_real(GtkLayerShellLayer l) {
  switch (l) {
    case GTK_LAYER_SHELL_LAYER_BACKGROUND: return Layer::Background;
    case GTK_LAYER_SHELL_LAYER_BOTTOM: return Layer::Bottom;
    case GTK_LAYER_SHELL_LAYER_OVERLAY: return Layer::Overlay;
    default: return Layer::Top;
  }
}

// As for layers, a value outside the four enumerators falls back to the top edge.
GtkLayerShellEdge to_real(Edge e) {
  switch (e) {
    case Edge::Left: return GTK_LAYER_SHELL_EDGE_LEFT;
    case Edge::Right: return GTK_LAYER_SHELL_EDGE_RIGHT;
    case Edge::Top: return GTK_LAYER_SHELL_EDGE_TOP;
    case Edge::Bottom: return GTK_LAYER_SHELL_EDGE_BOTTOM;
  }
  return GTK_LAYER_SHELL_EDGE_TOP;
}

}  // namespace

void init_for_window(Gtk::Window& window) { gtk_layer_init_for_window(window.gobj()); }

bool is_layer_window(Gtk::Window& window) { return gtk_layer_is_layer_window(window.gobj()); }

void set_layer(Gtk::Window& window, Layer layer) { gtk_layer_set_layer(window.gobj(), to_real(layer)); }

void set_anchor(Gtk::Window& window, Edge edge, bool anchored) {
  gtk_layer_set_anchor(window.gobj(), to_real(edge), anchored);
}

void set_margin(Gtk::Window& window, Edge edge, int pixels) {
  gtk_layer_set_margin(window.gobj(), to_real(edge), pixels);
}

// Passed through unchanged; the library gives zero, negative and positive values their meaning.
void set_exclusive_zone(Gtk::Window& window, int pixels) {
  gtk_layer_set_exclusive_zone(window.gobj(), pixels);
}

Layer get_layer(Gtk::Window& window) { return from_real(gtk_layer_get_layer(window.gobj())); }

bool get_anchor(Gtk::Window& window, Edge edge) {
  return gtk_layer_get_anchor(window.gobj(), to_real(edge));
}

int get_margin(Gtk::Window& window, Edge edge) {
  return gtk_layer_get_margin(window.gobj(), to_real(edge));
}

int get_exclusive_zone(Gtk::Window& window) { return gtk_layer_get_exclusive_zone(window.gobj()); }

// NONE and any mode not listed here come back as KeyboardMode::None.
KeyboardMode get_keyboard_mode(Gtk::Window& window) {
  switch (gtk_layer_get_keyboard_mode(window.gobj())) {
    case GTK_LAYER_SHELL_KEYBOARD_MODE_EXCLUSIVE: return KeyboardMode::Exclusive;
    case GTK_LAYER_SHELL_KEYBOARD_MODE_ON_DEMAND: return KeyboardMode::OnDemand;
    default: return KeyboardMode::None;
  }
}

bool is_supported() { return gtk_layer_is_supported(); }

}  // namespace platform::layer_shell
