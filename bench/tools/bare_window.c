// bare-window: the least a GTK 4 bar costs, to weigh quorlane's start-up and
// memory against. One window, made a layer surface of the bar's place and
// height (top edge, 32 pixels, keeps its strip), on the renderer the
// environment names; no application object, no bus. Empty by default; with
// an argument it holds one label of that text, so the floor also pays for
// what every bar that shows text pays: fonts, shaping and glyph drawing.
#include <gtk/gtk.h>
#include <gtk4-layer-shell.h>

static void quit(GtkWindow* window, gpointer loop) {
  (void)window;
  g_main_loop_quit(loop);
}

int main(int argc, char** argv) {
  if (argc > 2) {
    g_printerr("usage: bare-window [LABEL-TEXT]\n");
    return 2;
  }
  // The same link order as quorlane's: the layer-shell library must be loaded
  // before libwayland-client.
  if (!gtk_init_check()) return 1;
  GtkWidget* window = gtk_window_new();
  GtkWindow* w = GTK_WINDOW(window);
  gtk_layer_init_for_window(w);
  gtk_layer_set_layer(w, GTK_LAYER_SHELL_LAYER_TOP);
  gtk_layer_set_anchor(w, GTK_LAYER_SHELL_EDGE_TOP, TRUE);
  gtk_layer_set_anchor(w, GTK_LAYER_SHELL_EDGE_LEFT, TRUE);
  gtk_layer_set_anchor(w, GTK_LAYER_SHELL_EDGE_RIGHT, TRUE);
  gtk_layer_set_exclusive_zone(w, 32);
  gtk_window_set_title(w, "bare-window");
  gtk_window_set_default_size(w, -1, 32);
  if (argc == 2) gtk_window_set_child(w, gtk_label_new(argv[1]));
  GMainLoop* loop = g_main_loop_new(NULL, FALSE);
  g_signal_connect(window, "close-request", G_CALLBACK(quit), loop);
  gtk_window_present(w);
  g_main_loop_run(loop);
  return 0;
}
