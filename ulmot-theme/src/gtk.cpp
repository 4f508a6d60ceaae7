#include "ulmot/gtk.hpp"

#include <gtk/gtk.h>

#include "ulmot/text_file.hpp"

namespace ulmot {

namespace {

GdkDisplay* default_display() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) throw Fault("no display");
  return display;
}

// Replaces the whole content of `provider`. Errors in the CSS are GTK's to
// report: nothing is connected to the provider's "parsing-error".
void load(GtkCssProvider* provider, std::string_view css) {
  // Deprecated from GTK 4.12 on, which has a string loader instead; 4.8 has only this.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_css_provider_load_from_data(provider, css.data(), static_cast<gssize>(css.size()));
  G_GNUC_END_IGNORE_DEPRECATIONS
}

void fill(GtkCssProvider*& slot, GdkDisplay* display, std::string_view css, unsigned priority) {
  if (slot) {
    load(slot, css);
    return;
  }
  GtkCssProvider* provider = gtk_css_provider_new();
  load(provider, css);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_style_context_add_provider_for_display(display, GTK_STYLE_PROVIDER(provider), priority);
  G_GNUC_END_IGNORE_DEPRECATIONS
  slot = provider;
}

}  // namespace

ProviderSlot::~ProviderSlot() {
  // The display keeps its own reference: the rules stay in force.
  if (provider_) g_object_unref(provider_);
}

void apply_css(std::string_view css, ProviderSlot& slot) {
  fill(slot.provider_, default_display(), css, kApplicationPriority);
}

void apply_user_css(const std::string& path, ProviderSlot& slot) {
  GdkDisplay* display = default_display();
  if (const auto text = read_utf8_file(path)) {
    fill(slot.provider_, display, *text, kUserPriority);
  } else if (slot.provider_) {
    load(slot.provider_, "");
  }
}

}  // namespace ulmot
