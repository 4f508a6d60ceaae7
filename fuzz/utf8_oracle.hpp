#pragma once

#include <glib.h>

#include <string_view>

namespace fuzz {

/// GLib's reading of valid UTF-8, with NUL as a character like any other
/// (GLib's own check refuses it): the independent judge of our decoders.
inline bool glib_valid_utf8(std::string_view s) {
  for (;;) {
    const auto nul = s.find('\0');
    const auto piece = s.substr(0, nul);
    if (!g_utf8_validate_len(piece.data(), piece.size(), nullptr)) return false;
    if (nul == std::string_view::npos) return true;
    s.remove_prefix(nul + 1);
  }
}

}  // namespace fuzz
