/*
 * Reads a whole file through GLib and returns its contents only when they are valid UTF-8,
 * otherwise nothing.
 */
#include "ulmot/text_file.hpp"

#include <glib.h>

namespace ulmot {

std::optional<std::string> read_utf8_file(const std::string& path) {
  gchar* data = nullptr;
  gsize length = 0;
  // Any read failure yields nullopt; passing null discards the GLib error details.
  if (!g_file_get_contents(path.c_str(), &data, &length, nullptr)) return std::nullopt;
  std::optional<std::string> text;
  if (g_utf8_validate_len(data, length, nullptr)) text.emplace(data, length);
  // The string constructor copies the buffer, so it is freed whether or not validation passed.
  g_free(data);
  return text;
}

}  // namespace ulmot
