#pragma once

#include <string>

namespace ulmot {

/// Ten colour texts: background, foreground and color0..color7.
struct Palette {
  std::string background;
  std::string foreground;
  std::string color0, color1, color2, color3, color4, color5, color6, color7;
};

/// The built-in palette used when the colour-scheme file is missing or unusable.
Palette default_palette();

}  // namespace ulmot
