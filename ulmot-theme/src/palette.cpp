#include "ulmot/palette.hpp"

namespace ulmot {

Palette default_palette() {
  return Palette{"#1e1e2e", "#cdd6f4", "#45475a", "#f38ba8", "#a6e3a1", "#f9e2af",
                 "#89b4fa", "#f5c2e7", "#94e2d5", "#bac2de"};
}

}  // namespace ulmot
