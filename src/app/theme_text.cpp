/*
 * Fills the stylesheet template's {0} to {5} placeholders in a single left-to-right scan.
 */
#include "app/theme_text.hpp"

namespace app {

std::string fill_template(std::string_view tmpl, const std::array<std::string_view, 6>& args) {
  std::string out;
  out.reserve(tmpl.size() + 256);
  for (std::size_t i = 0; i < tmpl.size(); ++i) {
    // Any other brace, such as "{6}" or "{x}", is copied as it stands.
    if (tmpl[i] == '{' && i + 2 < tmpl.size() && tmpl[i + 1] >= '0' && tmpl[i + 1] <= '5' && tmpl[i + 2] == '}') {
      out.append(args[static_cast<std::size_t>(tmpl[i + 1] - '0')]);
      i += 2;
    } else {
      out.push_back(tmpl[i]);
    }
  }
  return out;
}

}  // namespace app
