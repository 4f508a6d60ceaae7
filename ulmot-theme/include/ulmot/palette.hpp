#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace ulmot {

/// Ten colour texts: background, foreground and color0..color7. A value taken
/// from the palette file is kept exactly as written there (it need not be a
/// colour); a default is "#" and six lower-case hexadecimal digits.
struct Palette {
  std::string background;
  std::string foreground;
  std::string color0, color1, color2, color3, color4, color5, color6, color7;

  bool operator==(const Palette&) const = default;
};

/// The "special" member of the palette file; a null counts as absent.
struct WalSpecial {
  std::optional<std::string> background;
  std::optional<std::string> foreground;
};

/// The palette file as read: every "colors" member, and "special" when given.
struct WalColors {
  std::map<std::string, std::string, std::less<>> colors;
  std::optional<WalSpecial> special;
};

/// The built-in palette used when the colour-scheme file is missing or unusable.
Palette default_palette();

/// A copy of `colors[name]` (exact, case-sensitive), or of `fallback` when
/// there is no such entry.
std::string color_or_default(const std::map<std::string, std::string, std::less<>>& colors, std::string_view name,
                             std::string_view fallback);

/// Reads the text of a palette file strictly: one JSON object (or the
/// two-element array form) with only whitespace around it, no repeated
/// "colors"/"special"/"background"/"foreground", strings (or null where null
/// is allowed) where strings belong. nullopt when the text is unusable.
std::optional<WalColors> parse_wal_colors(std::string_view text);

/// The palette that `colors` gives, with a default for every colour it lacks.
Palette palette_from(const WalColors& colors);

/// The palette file's path: "wal/colors.json" in XDG_CACHE_HOME when that is
/// absolute, else in the home folder's ".cache" (HOME, then the password
/// database), else in the literal relative "~/.cache". Reads the environment.
std::string palette_file_path();

/// Reads and parses the palette file anew. Never fails: a missing, unreadable
/// or unusable file gives `default_palette()`. Any thread; blocks on the read.
Palette load_palette();

}  // namespace ulmot
