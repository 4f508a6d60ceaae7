#pragma once

#include <gio/gio.h>
#include <glib-object.h>
#include <unistd.h>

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

struct GBytesDeleter {
  void operator()(GBytes* b) const noexcept {
    if (b) g_bytes_unref(b);
  }
};
using GBytesPtr = std::unique_ptr<GBytes, GBytesDeleter>;

/// The bytes' contents as a string, or "" for none.
inline std::string bytes_to_string(GBytes* bytes) {
  if (!bytes) return {};
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  return data ? std::string(data, size) : std::string();
}

/// Owns one file descriptor; -1 for none.
class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

/// A GError's message, or "" for none.
inline std::string error_message(const GError* e) { return e && e->message ? e->message : ""; }

}  // namespace runtime
