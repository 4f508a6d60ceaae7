/*
 * Escapes text for XML attribute values and rewrites SVG source by literal substring replacement.
 * The escaped foreground colour replaces currentColor, then a 24-pixel width and height become 16.
 */
#include "bar/icon_text.hpp"

namespace bar {

namespace {

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  // Each search resumes just past the previous match, so matches never overlap: replacing "aa" in
  // "aaa" changes only the first two characters.
  for (std::size_t hit; (hit = text.find(from, at)) != std::string_view::npos; at = hit + from.size()) {
    out.append(text, at, hit - at);
    out.append(to);
  }
  out.append(text, at);
  return out;
}

}  // namespace

std::string escape_xml_attribute(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

std::string rewrite_svg(std::string_view svg, std::string_view foreground) {
  // Escaping first means a foreground holding a quote or an ampersand cannot end or break the
  // attribute it is written into.
  const std::string coloured = replace_all(svg, "currentColor", escape_xml_attribute(foreground));
  return replace_all(coloured, R"(width="24" height="24")", R"(width="16" height="16")");
}

}  // namespace bar
