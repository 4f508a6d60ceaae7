#pragma once

#include <gio/gio.h>
#include <glib-object.h>

#include <memory>
#include <string>

namespace runtime {

struct GObjectDeleter {
  void operator()(gpointer p) const noexcept {
    if (p) g_object_unref(p);
  }
};
/// Owns one reference to a GObject.
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectDeleter>;

struct GErrorDeleter {
  void operator()(GError* e) const noexcept {
    if (e) g_error_free(e);
  }
};
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;

struct GVariantDeleter {
  void operator()(GVariant* v) const noexcept {
    if (v) g_variant_unref(v);
  }
};
/// Owns one (sunk) reference to a GVariant.
using GVariantPtr = std::unique_ptr<GVariant, GVariantDeleter>;

struct GFreeDeleter {
  void operator()(gpointer p) const noexcept { g_free(p); }
};
using GCharPtr = std::unique_ptr<gchar, GFreeDeleter>;

/// A GError's message, or "" for none.
inline std::string error_message(const GError* e) { return e && e->message ? e->message : ""; }

}  // namespace runtime
